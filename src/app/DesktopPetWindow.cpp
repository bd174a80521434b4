#include "app/DesktopPetWindow.h"

#include "app/core/PluginProcessor.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StripLayoutSettings.h"
#include "editor/PointerSample.h"
#include "editor/StandaloneLumoEditor.h"
#include "platform/DesktopFeatures.h"
#include "platform/DesktopWindowOrder.h"
#include "platform/DesktopWorkArea.h"
#include "platform/DiagnosticLine.h"
#include "platform/FrameworkEventQueue.h"
#include "platform/ShadowlessWindow.h"
#include "platform/WindowFrame.h"
#include "platform/WindowInputShape.h"
#include "platform/WindowRedrawClock.h"
#include "ui/Band3Component.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <utility>

namespace orbantis
{
namespace
{
void printDiagnostic (const juce::String& line)
{
    writeDiagnosticLine ("DesktopPetWindow: " + line);
}

// A window's start coordinate moved so that its `size` lies inside [start, end): `start`
// when it begins before it, else no farther than end - size.
int clampStart (int position, int size, int start, int end)
{
    return position < start ? start : juce::jmin (position, end - size);
}
} // namespace

DesktopPetWindow::DesktopPetWindow (std::unique_ptr<juce::StandalonePluginHolder> holderToOwn,
                                    juce::PropertiesFile* settings)
    : FrameTimer (this),
      holder (std::move (holderToOwn)),
      transparentBackground (platform::DesktopFeatures::hasCompositor())
{
    // Without a compositor the window paints every pixel itself. Its name is the title that
    // taskbars and window lists show.
    setName ("ORBANTIS");
    setOpaque (! transparentBackground);
    setBounds (getX(), getY(), initialWidth, initialHeight);
    setInterceptsMouseClicks (false, true);

    // The processor's library lies below the editor's: tell it how to make its editor.
    ORBANTISAudioProcessor::setEditorMaker ([] (ORBANTISAudioProcessor& processor) -> juce::AudioProcessorEditor*
    {
        return new StandaloneLumoEditor (processor);
    });

    if (holder != nullptr && holder->processor != nullptr)
    {
        editor.reset (holder->processor->createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->setOpaque (false);
            addAndMakeVisible (editor.get());
        }
    }

    if (auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get()))
    {
        lumoEditor->propertiesFile = settings;

        // Restores the trim, the routing masks and the source, and starts the input.
        if (lumoEditor->settingsPanel != nullptr)
            lumoEditor->settingsPanel->audioRouting.setContext (&holder->deviceManager, settings);

        restoreViewSettings (*lumoEditor, settings);
    }

    if (editor != nullptr)
        setSize (editor->getWidth(), editor->getHeight());

    // The X window's stacking hint is fixed when the window is created, so "always on top"
    // is set before the window goes on the desktop (setting it later re-creates the window).
    // No title bar, drop shadow, resize frame or window buttons. X has no frame constraint
    // of its own to lift; where a window manager keeps windows on screen, it only does what
    // ensureVisibleOnCurrentDisplays does anyway.
    setAlwaysOnTop (true);
    platform::DesktopWorkArea::applyToFrameworkDisplays();  // before the window takes its refresh rate

    // Placed before it is shown, so that the window manager takes it with its place.
    startPlace = findStartPlace();

    if (startPlace.has_value())
        setTopLeftPosition (*startPlace);

    startPlaceLookMs = juce::Time::getMillisecondCounter();
    startPlaceUntilMs = startPlaceLookMs + startPlaceKeptMilliseconds;

    addToDesktop (getDesktopStyleFlags());
    setVisible (true);

    // The mascot and the cards draw their own outline: no compositor shadow around the window.
    shadowless = std::make_unique<platform::ShadowlessWindow> (*this);
    startTimer (timerIntervalMilliseconds);
}

DesktopPetWindow::~DesktopPetWindow()
{
    stopTimer();
    platform::FrameworkEventQueue::restKeeping (false);
    shadowless = nullptr;
    inputShape = nullptr;

    if (editor != nullptr)
    {
        if (holder != nullptr && holder->processor != nullptr)
            holder->processor->editorBeingDeleted (editor.get());

        editor = nullptr;
    }

    // Deletes the processor and the device manager; the holder saves the device state.
    holder = nullptr;
}

void DesktopPetWindow::restoreViewSettings (StandaloneLumoEditor& lumoEditor, juce::PropertiesFile* settings)
{
    if (settings == nullptr)
    {
        lumoEditor.minimalModeEnabled = true;
        return;
    }

    const auto layout = StripLayoutSettings::read (*settings);
    StripLayoutSettings::writeMigrations (*settings, layout);

    lumoEditor.minimalModeEnabled = layout.minimalModeEnabled;
    lumoEditor.minimalStripWidth = layout.stripWidth;
    lumoEditor.minimalStripHeight = layout.stripHeight;
    lumoEditor.columnWidthWeights = layout.cardWidthWeights;
    lumoEditor.minimalStripX = layout.stripX;
    lumoEditor.minimalStripY = layout.stripY;
    lumoEditor.hasSavedStripPosition = layout.hasSavedStripPosition;
    lumoEditor.savedStripScreenX = layout.savedStripScreenX;
    lumoEditor.savedStripScreenY = layout.savedStripScreenY;
    lumoEditor.moduleVisibility = layout.moduleVisible;

    if (auto* panel = lumoEditor.settingsPanel.get())
    {
        panel->setColumnWidthWeights (layout.cardWidthWeights);
        panel->moduleToggleGrid.setToggleStates (layout.moduleVisible);
        panel->moduleToggleGrid.repaint();
        panel->updateMeterColumnVisibility();
        panel->resized();
        panel->repaint();
    }

    restoreMeterViews (lumoEditor, *settings);

    if (lumoEditor.settingsPanel != nullptr)
        lumoEditor.settingsPanel->syncFromMeters();

    // With everything restored: the strip (when it shows) and the colours.
    lumoEditor.layoutMinimalStrip();
    lumoEditor.applyMinimalDesktopTheme (layout.desktopTheme);
    lumoEditor.applyMinimalDataColourMap (layout.dataColourMap);

    SettingsFile::saveIfNeeded (*settings);
}

void DesktopPetWindow::restoreMeterViews (StandaloneLumoEditor& lumoEditor, const juce::PropertySet& stored)
{
    using namespace settings;
    const auto readFloat = [&stored] (const DoubleSetting& key) { return (float) read (stored, key); };

    if (auto* spectrum = lumoEditor.spectrumAnalyzer)
    {
        const bool left = read (stored, minimalSpectrumShowLeft);
        const bool right = read (stored, minimalSpectrumShowRight);
        spectrum->setChannelsShown (left || ! right, right);
        spectrum->setShowPeakHold (read (stored, minimalSpectrumShowPeakHold));
        spectrum->setPeakHoldSeconds (readFloat (minimalSpectrumPeakHoldSeconds));
        spectrum->setRenderStyle (read (stored, minimalSpectrumRenderStyle));
        spectrum->setFftSize (read (stored, minimalSpectrumFftSize));
        spectrum->setSmoothing (readFloat (minimalSpectrumSmoothing));
        spectrum->setTiltDbPerOctave (readFloat (minimalSpectrumTiltDbPerOctave));
        spectrum->setDetailMode (read (stored, minimalSpectrumDetailMode));
        spectrum->setFrequencyScale (read (stored, minimalSpectrumFrequencyScale));
        spectrum->setDisplayRange (readFloat (minimalSpectrumRangeDb), readFloat (minimalSpectrumCentreDb));
    }

    if (auto* levels = lumoEditor.levelsMeter)
        levels->setTargetId (read (stored, minimalLevelsTarget));

    if (auto* vu = lumoEditor.vuMeter)
        vu->setReferenceDbfs (readFloat (minimalVuReferenceDbfs));

    if (auto* band3 = lumoEditor.band3Meter)
    {
        band3->setResponse (readFloat (minimalBandResponse));
        band3->setVesselSet (read (stored, minimalBandVesselSet));
    }

    if (auto* phase = lumoEditor.phaseMeter)
        phase->setResponse (readFloat (minimalPhaseResponse));

    if (auto* stereo = lumoEditor.stereoImage)
        stereo->setResponse (readFloat (minimalStereoResponse));

    if (auto* spectrogram = lumoEditor.spectrogram)
    {
        spectrogram->setOrientation (read (stored, minimalSpectrogramOrientation));
        spectrogram->setSpeed (readFloat (minimalSpectrogramSpeed));
        spectrogram->setHistoryLoopEnabled (read (stored, minimalSpectrogramLoop));
        spectrogram->setFade (readFloat (minimalSpectrogramFade));
        spectrogram->setRangeDb (readFloat (minimalSpectrogramRangeDb));
        spectrogram->setFftSize (read (stored, minimalSpectrogramFftSize));
        spectrogram->setFrequencyScale (read (stored, minimalSpectrogramFrequencyScale));
        spectrogram->setRenderMode (read (stored, minimalSpectrogramRenderMode));
        spectrogram->setTiltDbPerOctave (readFloat (minimalSpectrogramTiltDbPerOctave));
    }

    if (auto* terrain = lumoEditor.spectralTerrain)
    {
        terrain->setCameraYaw (readFloat (minimalTerrainCameraYaw));
        terrain->setHighDetail (read (stored, minimalTerrainDetail) > 1);
    }

    if (auto* spatial = lumoEditor.spatialImpression)
        spatial->setColourMode (read (stored, minimalSpatialColourMode));

    if (auto* psr = lumoEditor.psrMeter)
        psr->setDangerThresholdDb (readFloat (minimalPsrDangerThreshold));
}

void DesktopPetWindow::ensureVisibleOnCurrentDisplays()
{
    juce::Array<juce::Rectangle<int>> userAreas;

    for (const auto& display : platform::DesktopWorkArea::getDisplays())
        userAreas.add (display.userArea);

    if (const auto placed = placeOnDisplays (getBounds(), userAreas))
        setBounds (*placed);
}

std::optional<juce::Rectangle<int>> DesktopPetWindow::placeOnDisplays (juce::Rectangle<int> bounds,
                                                                       const juce::Array<juce::Rectangle<int>>& userAreas)
{
    std::optional<juce::Rectangle<int>> all;

    for (const auto& area : userAreas)
        if (! area.isEmpty())
            all = all.has_value() ? all->getUnion (area) : area;

    if (! all.has_value() || all->isEmpty())
        return std::nullopt;

    const auto u = *all;
    const auto width = juce::jmin (bounds.getWidth(), u.getWidth());
    const auto height = juce::jmin (bounds.getHeight(), u.getHeight());
    const bool shrunk = bounds.getWidth() > u.getWidth() || bounds.getHeight() > u.getHeight();

    // Keep the old centre when shrinking.
    auto x = bounds.getX() + (bounds.getWidth() - width) / 2;
    auto y = bounds.getY() + (bounds.getHeight() - height) / 2;

    const auto visible = juce::Rectangle<int> (x, y, width, height).getIntersection (u);

    if (visible.getWidth() < juce::jmin (width, minimumVisibleWidthPixels)
        || visible.getHeight() < juce::jmin (height, minimumVisibleHeightPixels)
        || shrunk)
    {
        x = clampStart (x, width, u.getX(), u.getRight());
        y = clampStart (y, height, u.getY(), u.getBottom());
    }

    if (shrunk || x != bounds.getX() || y != bounds.getY())
        return juce::Rectangle<int> (x, y, width, height);

    return std::nullopt;
}

void DesktopPetWindow::timerCallback()
{
    // The cut is taken on the frame that paints what it cuts; here a frame is only asked for
    // when the picture behind the cut is out of date.
    if (auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get());
        lumoEditor != nullptr && ! transparentBackground && ! lumoEditor->isMascotOutlineCurrent())
        repaint (0, 0, 1, 1);

    updateInputRegion();
    updateClickThrough();
    keepStartPlace();

    if (const auto now = juce::Time::getMillisecondCounter(); now - lastDisplayCheckMs >= displayCheckIntervalMilliseconds)
    {
        lastDisplayCheckMs = now;
        followCompositor();
        platform::DesktopWorkArea::applyToFrameworkDisplays();
        ensureVisibleOnCurrentDisplays();
    }

    const auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get());
    const int interval = lumoEditor != nullptr && lumoEditor->isResting()
                             ? juce::jlimit (timerIntervalMilliseconds, restingTimerIntervalMilliseconds,
                                             pointerDistance / pointerPixelsPerMillisecond / 16 * 16)
                             : timerIntervalMilliseconds;

    if (getTimerInterval() != interval)
        startTimer (interval);

    // While the resting mascot is all there is to see, the windows' redraw clocks keep its pace,
    // and the window events left waiting are handled on this tick alone.
    const bool resting = interval >= restingTimerIntervalMilliseconds && isTheOnlyWindowShown();
    platform::WindowRedrawClock::rest (resting ? 1000.0 / interval : 0.0);
    platform::FrameworkEventQueue::restKeeping (resting);

    // Window events the framework read while the windows animated (this tick's questions to the
    // server included) wait for no further event.
    platform::FrameworkEventQueue::handleWaitingEvents();
}

std::optional<juce::Point<int>> DesktopPetWindow::findStartPlace() const
{
    for (const auto& display : platform::DesktopWorkArea::getDisplays())
        if (display.isMain)
            return juce::Point<int> (display.userArea.getRight() - cornerMarginPixels - getWidth(),
                                     display.userArea.getBottom() - cornerMarginPixels - getHeight());

    return std::nullopt;
}

void DesktopPetWindow::keepStartPlace()
{
    if (! startPlaceKept)
        return;

    // Until it stands there, unless the user moves it first: a drag, another layout or the results
    // bubble hand its place to the user and the editor. The skill buttons that a pointer on the
    // face shows widen the window, and a press may start a drag: meanwhile the window stays where
    // it is, and that time does not count towards the keeping's startPlaceKeptMilliseconds (a
    // desktop that never frames the window ends it then).
    auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get());
    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceLastLook = now - std::exchange (startPlaceLookMs, now);

    if (lumoEditor == nullptr || lumoEditor->mode != EditorMode::Idle || lumoEditor->bubbleWindowExpanded
        || (lumoEditor->mascot != nullptr && lumoEditor->mascot->isDragging)
        || (std::int32_t) (now - startPlaceUntilMs) >= 0)
    {
        startPlaceKept = false;
        return;
    }

    if (lumoEditor->hoverButtonsState != 0 || ! lumoEditor->hoverButtonsRoom.isEmpty() || PointerSample::isAnyButtonDown())
    {
        startPlaceUntilMs += sinceLastLook;
        return;
    }

    // The displays may not have been known yet when the window was made.
    if (! startPlace.has_value())
        startPlace = findStartPlace();

    const auto frame = platform::WindowFrame::find (*this);

    if (! startPlace.has_value() || ! frame.has_value())
        return;

    // Once the server and the framework have it there, it is the user's. A manager that framed
    // the window before its place reached it puts it where it likes (openbox: the screen's
    // top-left corner or its middle): the window goes to its place once more. The framework
    // may not have heard of that frame yet and still have the window at its place, and would
    // then ask nothing: the manager is asked directly.
    if (frame->getTopLeft() == *startPlace && getScreenPosition() == *startPlace)
        startPlaceKept = false;
    else if (getScreenPosition() != *startPlace)
        setTopLeftPosition (*startPlace);
    else
        platform::WindowFrame::moveTo (*this, *startPlace);
}

bool DesktopPetWindow::isTheOnlyWindowShown() const
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && &peer->getComponent() != this && peer->getComponent().isVisible())
            return false;

    return isVisible();
}

int DesktopPetWindow::getDesktopStyleFlags() const
{
    return juce::ComponentPeer::windowAppearsOnTaskbar
           | (transparentBackground ? juce::ComponentPeer::windowIsSemiTransparent : 0);
}

void DesktopPetWindow::followCompositor()
{
    if (platform::DesktopFeatures::hasCompositor() != transparentBackground)
        compositorRemake.request();
}

void DesktopPetWindow::remakeForCompositor()
{
    const bool composited = platform::DesktopFeatures::hasCompositor();

    if (composited == transparentBackground)
        return;

    // A compositor came or went: the window is made again, see-through or painting every
    // pixel itself (and then cut to what it shows). The new window takes every click until the
    // pointer says otherwise.
    transparentBackground = composited;
    setOpaque (! transparentBackground);
    addToDesktop (getDesktopStyleFlags());
    clickThrough = false;
    updateInputRegion();
    repaint();
}

void DesktopPetWindow::updateClickThrough()
{
    // The pointer as it is now; the editor's and the mascot's ticks of this frame see the same.
    PointerSample::forget();

    // A drag that started on the editor keeps its events wherever the pointer goes.
    if (! clickThrough && PointerSample::isAnyButtonDown())
        return;

    const auto local = getLocalPoint (nullptr, PointerSample::getScreenPosition().roundToInt());
    pointerDistance = juce::roundToInt (getLocalBounds().getConstrainedPoint (local).getDistanceFrom (local));
    const bool hit = getLocalBounds().contains (local) && isEditorHitAt (local);

    if (hit == clickThrough)
    {
        // The main editor's input region stays what it draws wherever the pointer is.
        if (dynamic_cast<StandaloneLumoEditor*> (editor.get()) == nullptr)
            setPlatformIgnoresMouseClicks (! hit);

        clickThrough = ! hit;

        // Where the window lets clicks through, the framework must not hand the press the X
        // server gave another window of ours to it.
        platform::DesktopWindowOrder::followServer();
    }
}

bool DesktopPetWindow::isEditorHitAt (juce::Point<int> localPoint)
{
    if (editor == nullptr || ! editor->getBounds().contains (localPoint))
        return false;

    const auto inEditor = editor->getLocalPoint (this, localPoint);
    return editor->hitTest (inEditor.x, inEditor.y);
}

platform::WindowInputShape* DesktopPetWindow::getWindowShape()
{
    auto* peer = getPeer();

    if (peer == nullptr)
        return nullptr;

    // A peer can be re-created (the framework does so for some style changes); follow it.
    auto* handle = peer->getNativeHandle();

    if (inputShape == nullptr || inputShapeHandle != handle)
    {
        inputShape = std::make_unique<platform::WindowInputShape> (handle);
        inputShapeHandle = handle;
        shownRegion.reset(); // a new window shows all of itself
        inputRegion.reset(); // and takes every press
    }

    return inputShape.get();
}

void DesktopPetWindow::setPlatformIgnoresMouseClicks (bool shouldIgnore)
{
    auto* shape = getWindowShape();

    if (shape == nullptr)
        return;

    juce::String error;

    if (! shape->setIgnoresMouseClicks (shouldIgnore, error) && ! inputShapeFailureReported)
    {
        inputShapeFailureReported = true;
        printDiagnostic ("clicks cannot fall through the window: " + error);
    }
}

void DesktopPetWindow::updateInputRegion()
{
    auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get());
    auto* shape = lumoEditor != nullptr ? getWindowShape() : nullptr;

    if (shape == nullptr)
        return;

    // Presses land where the editor takes them, from the frame that draws it there on, and fall
    // through everywhere else, without waiting for the pointer to move.
    auto region = lumoEditor->getHitRegion();
    region.offsetAll (lumoEditor->getPosition());
    region.clipTo (getLocalBounds());
    std::vector<juce::Rectangle<int>> wanted (region.begin(), region.end());

    if (inputRegion == wanted)
        return;

    juce::String error;

    if (shape->setInputRegion (region, error))
    {
        inputRegion = std::move (wanted);
    }
    else if (! inputShapeFailureReported)
    {
        inputShapeFailureReported = true;
        printDiagnostic ("clicks cannot fall through the window: " + error);
    }
}

void DesktopPetWindow::paintOverChildren (juce::Graphics&)
{
    // The frame is painted and goes to the screen next: the window's cut and the presses it
    // takes follow it now, so that the screen never shows a frame under another's shape.
    updateShownRegion();
    updateInputRegion();
}

void DesktopPetWindow::updateShownRegion()
{
    // A compositor shows the desktop through the transparent parts by itself.
    if (transparentBackground)
        return;

    auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get());
    auto* shape = getWindowShape();

    if (lumoEditor == nullptr || shape == nullptr)
        return;

    // In every layout the window shows what the editor draws, so the desktop shows around the
    // mascot, the cards and the bubble.
    lumoEditor->updateMascotOutline();
    auto drawn = lumoEditor->getDrawnRegion();
    drawn.offsetAll (lumoEditor->getPosition());

    // Parts smaller in sum than the window cannot cover it (asked first: it is cheap).
    juce::int64 drawnArea = 0;

    for (const auto& r : drawn)
        drawnArea += (juce::int64) r.getWidth() * r.getHeight();

    const bool whole = drawnArea >= (juce::int64) getWidth() * getHeight() && drawn.containsRectangle (getLocalBounds());
    std::optional<std::vector<juce::Rectangle<int>>> wanted;

    if (! whole)
        wanted.emplace (drawn.begin(), drawn.end());

    if (wanted == shownRegion)
        return;

    juce::String error;

    if (shape->setShownRegion (whole ? std::nullopt : std::optional<juce::RectangleList<int>> (drawn), error))
    {
        shownRegion = std::move (wanted);
    }
    else if (! inputShapeFailureReported)
    {
        inputShapeFailureReported = true;
        printDiagnostic ("the window cannot be cut to what it shows: " + error);
    }
}

bool DesktopPetWindow::isClearOfShadows() const
{
    return shadowless != nullptr && shadowless->isSettled();
}

void DesktopPetWindow::userTriedToCloseWindow()
{
    // The window shows the mascot and, over it, the results or the meter cards, which have no
    // window of their own: the close puts those away, and only the mascot's own close quits.
    if (auto* lumoEditor = dynamic_cast<StandaloneLumoEditor*> (editor.get()); lumoEditor != nullptr && lumoEditor->putAwayOnClose())
        return;

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void DesktopPetWindow::broughtToFront()
{
    // The framework has put the window ahead of the program's others; the X server may not have.
    platform::DesktopWindowOrder::followServer();
}

bool DesktopPetWindow::hitTest (int x, int y)
{
    return isEditorHitAt ({ x, y });
}

void DesktopPetWindow::paint (juce::Graphics& g)
{
    g.fillAll (transparentBackground ? juce::Colours::transparentBlack : OrbantisLookAndFeel::bgMain);
}

void DesktopPetWindow::resized()
{
    if (editor != nullptr)
        editor->setBounds (getLocalBounds());
}
} // namespace orbantis
