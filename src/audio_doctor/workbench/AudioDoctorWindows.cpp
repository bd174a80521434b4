// The workbench's windows: the tool windows' common frame, a plug-in's editor with its preview
// bar, and the confirmation shown before a plug-in is loaded into an insert.
#include "audio_doctor/workbench/AudioDoctorWindows.h"

#include "platform/DesktopWindowOrder.h"
#include "platform/DesktopWorkArea.h"
#include "platform/FrameworkEventQueue.h"
#include "platform/WindowFrame.h"
#include "ui/FittedText.h"

#include <cmath>
#include <utility>

namespace
{
using orbantis::OrbantisLookAndFeel;

// How often, and how many times, a new window looks whether the window manager has framed it
// yet (10 s).
constexpr int kFrameCheckMilliseconds = 50;
constexpr int kFrameChecks = 200;
// How often a window is put where it goes again while the manager has it elsewhere: a manager
// that keeps it elsewhere (or a user who moves it at once) has the last word.
constexpr int kPlaceAsks = 5;

const char* const kConfirmTitle = "\xe7\xa1\xae\xe8\xae\xa4\xe8\xbd\xbd\xe5\x85\xa5\xe6\x8f\x92\xe4\xbb\xb6 / Confirm Plugin Load";
const char* const kConfirmNote =
    "Audio Doctor \xe5\xb0\x86\xe6\x8a\x8a\xe8\xbf\x99\xe4\xb8\xaa\xe6\x8f\x92\xe4\xbb\xb6\xe8\xbd\xbd\xe5\x85\xa5\xe5\xbd\x93"
    "\xe5\x89\x8d\xe6\xa7\xbd\xe4\xbd\x8d\xef\xbc\x9b\xe5\xb7\xb2\xe6\x9c\x89\xe6\x8f\x92\xe4\xbb\xb6\xe4\xbc\x9a\xe8\xa2\xab"
    "\xe6\x9b\xbf\xe6\x8d\xa2\xef\xbc\x8c\xe5\xb7\xb2\xe6\xb8\xb2\xe6\x9f\x93\xe7\x9a\x84\xe9\x9f\xb3\xe9\xa2\x91\xe7\xb4\xa0"
    "\xe6\x9d\x90\xe4\xb8\x8d\xe4\xbc\x9a\xe8\x87\xaa\xe5\x8a\xa8\xe5\x88\xa0\xe9\x99\xa4\xe3\x80\x82";

juce::Font monospaced (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font sansSerif (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Colour chromeInk (bool light)
{
    return juce::Colour (light ? 0xff17202du : 0xfff3eee4u);
}

} // namespace

//==============================================================================
AudioDoctorTools::ToolWindow::ToolWindow (const juce::String& title, juce::Colour background)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::closeButton, false)
{
}

void AudioDoctorTools::ToolWindow::showPlaced (juce::Point<int> size, Placement place)
{
    setBounds (place (size));

    // The desktop window is made once its title bar, size and place are known: made earlier,
    // the switch to the native title bar makes it again, and the window manager sometimes
    // answers the first window's placement with the second one's size (128 x 128). It stays on
    // top while the workbench does, or it would open behind it and the floating cards.
    setAlwaysOnTop (orbantis::platform::DesktopWindowOrder::isAnyWindowOnTop());
    addToDesktop();
    setVisible (true);
    toFront (true);

    // A plug-in's editor inside learns of its own window, and the windows below learn what it
    // uncovers, only through events the framework may leave waiting.
    orbantis::platform::FrameworkEventQueue::keepHandled();
    pendingPlacement = std::move (place);
    frameChecks = 0;
    placeAsks = 0;
    startTimer (kFrameCheckMilliseconds);
}

void AudioDoctorTools::ToolWindow::showCentredOnDisplay (int width, int height)
{
    // Where the framework centres a window of its own: in the main display's user area.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>();
    showPlaced ({ width, height }, [area] (juce::Point<int> size)
                { return juce::Rectangle<int> (area.getCentreX() - size.x / 2, area.getCentreY() - size.y / 2, size.x, size.y); });
}

void AudioDoctorTools::ToolWindow::showClearOfToolbar (juce::Point<int> size, std::optional<WorkbenchPlace> workbench)
{
    if (! workbench.has_value())
    {
        showCentredOnDisplay (size.x, size.y);
        return;
    }

    showPlaced (size, [place = *workbench, frame = getAssumedFrame()] (juce::Point<int> sized)
                { return placeClearOfToolbar (sized, place.window, place.toolbar, place.userArea, frame); });
}

juce::BorderSize<int> AudioDoctorTools::ToolWindow::getAssumedFrame() const
{
    return isUsingNativeTitleBar() ? kAssumedFrame : juce::BorderSize<int>();
}

void AudioDoctorTools::ToolWindow::timerCallback()
{
    // The window manager's answers to a new window (its mapping, framing and place) may wait
    // unhandled in the framework's queue, read there by a question the framework or a plug-in's
    // editor put to the server: until they are handled, the framework takes the window for
    // unplaced and a plug-in's own editor inside it stays unshown (black, on a busy machine for
    // as long as nothing else arrives on the framework's connection).
    orbantis::platform::FrameworkEventQueue::handleWaitingEvents();

    // A manager that has not framed the window by now never will: the window stays as it is.
    if (++frameChecks > kFrameChecks)
    {
        pendingPlacement = nullptr;
        stopTimer();
        return;
    }

    const auto placed = orbantis::platform::WindowFrame::findPlaced (*this);

    if (pendingPlacement == nullptr || ! placed.has_value())
        return;

    const auto wanted = pendingPlacement ({ getWidth(), getHeight() }).getTopLeft();
    // The framework has the window where the server has it: it has read where the manager put it.
    const auto heard = getScreenPosition() == placed->window.getTopLeft();

    if (placed->frame.getTopLeft() == wanted || ! heard)
    {
        // Done once the server and the framework both have it there.
        if (heard)
        {
            pendingPlacement = nullptr;
            stopTimer();
            framedInPlace();
        }

        return;
    }

    // Asked for once more, now that the framework knows where it stands: asked before, when the
    // framework still took the window to stand where it first asked, the ask would change
    // nothing (openbox's corner stayed once). The framework asks for the frame's top-left at the
    // window's less the frame it knows of.
    if (++placeAsks > kPlaceAsks)
    {
        pendingPlacement = nullptr;
        stopTimer();
        return;
    }

    const auto* peer = getPeer();
    const auto known = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    const auto border = known ? *known : juce::BorderSize<int>();
    setTopLeftPosition (wanted + juce::Point<int> (border.getLeft(), border.getTop()));
}

AudioDoctorTools::ToolWindow::~ToolWindow()
{
    onClose = nullptr;
}

void AudioDoctorTools::ToolWindow::closeButtonPressed()
{
    if (onClose)
        juce::MessageManager::callAsync (onClose);
}

void AudioDoctorTools::ToolWindow::showCentred (juce::Component* content, int width, int height, bool resizable,
                                                std::optional<WorkbenchPlace> workbench)
{
    setUsingNativeTitleBar (true);
    setResizable (resizable, resizable);
    setContentOwned (content, ! resizable);
    showClearOfToolbar ({ width, height }, workbench);
}

std::optional<juce::Rectangle<int>> AudioDoctorTools::ToolWindow::findUserAreaShowing (juce::Rectangle<int> area)
{
    std::optional<juce::Rectangle<int>> found;
    juce::int64 mostShown = 0;

    for (const auto& display : orbantis::platform::DesktopWorkArea::getDisplays())
    {
        const auto shown = display.totalArea.getIntersection (area);

        if (const auto pixels = (juce::int64) shown.getWidth() * shown.getHeight(); pixels > mostShown)
        {
            mostShown = pixels;
            found = display.userArea;
        }
    }

    return found;
}

juce::Rectangle<int> AudioDoctorTools::ToolWindow::placeClearOfToolbar (juce::Point<int> size, juce::Rectangle<int> workbench,
                                                                        juce::Rectangle<int> toolbar,
                                                                        juce::Rectangle<int> userArea,
                                                                        juce::BorderSize<int> frame)
{
    const auto width = size.x + frame.getLeftAndRight();
    const auto height = size.y + frame.getTopAndBottom();
    // Its top-left on the display, as a window larger than it goes.
    const juce::Rectangle<int> centred (juce::jmax (userArea.getX(), userArea.getCentreX() - width / 2),
                                        juce::jmax (userArea.getY(), userArea.getCentreY() - height / 2), width, height);

    if (! centred.intersects (toolbar))
        return centred.withSize (size.x, size.y);

    return placeBesideWorkbench (size, workbench, toolbar, userArea, frame);
}

juce::Rectangle<int> AudioDoctorTools::ToolWindow::placeBesideWorkbench (juce::Point<int> size,
                                                                         juce::Rectangle<int> workbench,
                                                                         juce::Rectangle<int> toolbar,
                                                                         juce::Rectangle<int> userArea,
                                                                         juce::BorderSize<int> frame)
{
    // Worked out for the window with its frame.
    const auto width = size.x + frame.getLeftAndRight();
    const auto height = size.y + frame.getTopAndBottom();
    const auto keptInside = [&] (int start, int extent, int areaStart, int areaExtent)
    {
        return juce::jmax (areaStart, juce::jmin (start, areaStart + areaExtent - extent));
    };
    const auto insideX = [&] (int x) { return keptInside (x, width, userArea.getX(), userArea.getWidth()); };
    const auto insideY = [&] (int y) { return keptInside (y, height, userArea.getY(), userArea.getHeight()); };
    const auto centredX = insideX (workbench.getCentreX() - width / 2);

    const juce::Rectangle<int> roomy[] = {
        { workbench.getRight() + kGapPixels, insideY (workbench.getY()), width, height },
        { workbench.getX() - kGapPixels - width, insideY (workbench.getY()), width, height },
        { centredX, toolbar.getBottom() + kGapPixels, width, height },
        { centredX, workbench.getY() - kGapPixels - height, width, height },
    };

    const auto asked = [&size] (juce::Rectangle<int> place) { return place.withSize (size.x, size.y); };

    for (const auto& place : roomy)
        if (userArea.contains (place))
            return asked (place);

    const auto low = insideY (toolbar.getBottom() + kGapPixels);
    const juce::Rectangle<int> atRightEdge (insideX (userArea.getRight() - width), low, width, height);
    const juce::Rectangle<int> atLeftEdge (userArea.getX(), low, width, height);
    const auto covered = [&toolbar] (juce::Rectangle<int> place)
    {
        const auto common = place.getIntersection (toolbar);
        return (juce::int64) common.getWidth() * common.getHeight();
    };

    return asked (covered (atLeftEdge) < covered (atRightEdge) ? atLeftEdge : atRightEdge);
}

void AudioDoctorTools::PluginEditorWindow::framedInPlace()
{
    if (auto* chrome = dynamic_cast<PluginEditorChromeComponent*> (getContentComponent()))
        chrome->fitWindowToEditor();
}

void AudioDoctorTools::PluginEditorWindow::showBesideWorkbench (juce::Point<int> size, const WorkbenchPlace& workbench)
{
    showPlaced (size, [workbench, frame = getAssumedFrame()] (juce::Point<int> sized)
                { return placeBesideWorkbench (sized, workbench.window, workbench.toolbar, workbench.userArea, frame); });
}

//==============================================================================
AudioDoctorTools::PluginEditorChromeComponent::PluginEditorChromeComponent (
    std::unique_ptr<juce::AudioProcessorEditor> editorToShow, bool light, double gain, bool livePreviewPlaying,
    std::function<void (double)> gainHandler, std::function<bool()> livePreviewHandler, std::function<void()> renderHandler)
    : editor (std::move (editorToShow)), lightTheme (light),
      gainDb (std::isfinite (gain) ? juce::jlimit (-kMaxOutputGainDb, kMaxOutputGainDb, gain) : 0.0),
      onOutputGainChanged (std::move (gainHandler)), onToggleLivePreview (std::move (livePreviewHandler)),
      onRender (std::move (renderHandler))
{
    ownEditorSize = { editor->getWidth(), editor->getHeight() };
    editorView.setWantsKeyboardFocus (false);
    editorView.setViewedComponent (editor.get(), false);
    editorView.onVisibleAreaChanged = [this] { clipEmbeddedViews(); };
    addAndMakeVisible (editorView);
    editor->addComponentListener (this);

    speakerButton.onClick = [this] { return onToggleLivePreview ? onToggleLivePreview() : false; };
    speakerButton.setPlaying (livePreviewPlaying);
    addAndMakeVisible (speakerButton);

    renderButton.setButtonText ("Render");
    renderButton.onClick = [this]
    {
        if (onRender)
            onRender();
    };
    OrbantisLookAndFeel::markAsIOSEnglishMono (renderButton);
    addAndMakeVisible (renderButton);

    const auto ink = chromeInk (lightTheme);
    speakerButton.iconColour = ink;
    renderButton.setColour (juce::TextButton::textColourOffId, ink);
    renderButton.setColour (juce::TextButton::textColourOnId, ink);
    renderButton.setColour (juce::TextButton::buttonColourId, juce::Colour (lightTheme ? 0xffe9edf3u : 0xff101720u));
    renderButton.setColour (juce::TextButton::buttonOnColourId,
                            OrbantisLookAndFeel::accentBlue.withAlpha ((juce::uint8) (lightTheme ? 0x38 : 0x59)));
}

AudioDoctorTools::PluginEditorChromeComponent::~PluginEditorChromeComponent()
{
    editorView.onVisibleAreaChanged = nullptr;

    if (editor != nullptr)
        editor->removeComponentListener (this);
}

void AudioDoctorTools::PluginEditorChromeComponent::EditorView::visibleAreaChanged (const juce::Rectangle<int>&)
{
    if (onVisibleAreaChanged)
        onVisibleAreaChanged();
}

void AudioDoctorTools::PluginEditorChromeComponent::embedEditorAgain()
{
    editorView.setViewedComponent (nullptr, false);
    editorView.setViewedComponent (editor.get(), false);
    resized();
}

void AudioDoctorTools::PluginEditorChromeComponent::fitWindowToEditor()
{
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();

    if (window != nullptr && window->isOnDesktop() && ownEditorSize.x > kUnsizedEditorPixels
        && ownEditorSize.y > kUnsizedEditorPixels)
        fitWindowOnDisplay (*window, { ownEditorSize.x, ownEditorSize.y + kBarHeight });
}

void AudioDoctorTools::PluginEditorChromeComponent::clipEmbeddedViews()
{
    if (editor != nullptr)
        embeddedClip.update (*editor, editorView.getViewArea());
}

juce::Point<int> AudioDoctorTools::PluginEditorChromeComponent::layEditorOut (juce::Point<int> viewSize) const
{
    if (ownEditorSize.x <= kUnsizedEditorPixels || ownEditorSize.y <= kUnsizedEditorPixels)
        return viewSize;

    // A scroll bar in one direction takes room from the other, which may then need one too.
    const auto thickness = editorView.getScrollBarThickness();
    auto shown = viewSize;
    auto across = ownEditorSize.x > shown.x;
    shown.y -= across ? thickness : 0;

    if (ownEditorSize.y > shown.y)
    {
        shown.x -= thickness;

        if (! across && ownEditorSize.x > shown.x)
            shown.y -= thickness;
    }

    return { juce::jmax (shown.x, ownEditorSize.x), juce::jmax (shown.y, ownEditorSize.y) };
}

void AudioDoctorTools::PluginEditorChromeComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto bar = juce::jmin (h, kBarHeight);

    {
        const juce::ScopedValueSetter<bool> ownLayout (layingOut, true);
        const auto size = layEditorOut ({ w, h - bar });

        if (editor != nullptr)
            editor->setSize (size.x, size.y);

        editorView.setBounds (0, 0, w, h - bar);
    }

    auto barArea = juce::Rectangle<int> (0, h - bar, w, bar);
    const auto left = barArea.removeFromLeft (juce::jmin (w, 76));
    speakerButton.setBounds (left.reduced (12, 6).withSizeKeepingCentre (34, 34));
    renderButton.setBounds (barArea.removeFromRight (juce::jmin (barArea.getWidth(), 118)).reduced (10, 7));
    clipEmbeddedViews();
}

void AudioDoctorTools::PluginEditorChromeComponent::componentMovedOrResized (juce::Component& component, bool,
                                                                              bool wasResized)
{
    if (wasResized && ! layingOut && &component == editor.get())
        editorAskedForSize ({ editor->getWidth(), editor->getHeight() });
}

void AudioDoctorTools::PluginEditorChromeComponent::componentChildrenChanged (juce::Component&)
{
    // A view the editor made again lies in the window, not yet in the clip.
    clipEmbeddedViews();
}

void AudioDoctorTools::PluginEditorChromeComponent::editorAskedForSize (juce::Point<int> asked)
{
    repeatedSizeRequests = asked == ownEditorSize ? repeatedSizeRequests + 1 : 0;
    ownEditorSize = asked;

    if (asked.x == getWidth() && asked.y + kBarHeight == getHeight())
        return;

    if (repeatedSizeRequests >= kMaxRepeatedSizeRequests)
        return;

    // An editor that sets itself to no size fills its window again; the window keeps its size.
    if (asked.x <= kUnsizedEditorPixels || asked.y <= kUnsizedEditorPixels)
    {
        resized();
        return;
    }

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
    {
        if (window->isOnDesktop())
            fitWindowOnDisplay (*window, { asked.x, asked.y + kBarHeight });
        else
            window->setContentComponentSize (asked.x, asked.y + kBarHeight);
    }
    else
        setSize (asked.x, asked.y + kBarHeight);

    // Where the window did not take the size, the editor keeps it and scrolls above the bar.
    resized();
}

juce::Point<int> AudioDoctorTools::PluginEditorChromeComponent::fitContentSize (juce::Point<int> contentSize,
                                                                                juce::Point<int> largest) const
{
    const auto thickness = editorView.getScrollBarThickness();
    auto size = contentSize;

    if (size.x > largest.x)
        size.y += thickness;

    if (size.y > largest.y)
        size.x += thickness;

    return { juce::jmin (size.x, largest.x), juce::jmin (size.y, largest.y) };
}

void AudioDoctorTools::PluginEditorChromeComponent::fitWindowOnDisplay (juce::ResizableWindow& window,
                                                                         juce::Point<int> contentSize)
{
    // Worked out for the window with its frame: the one the manager put around it, else the one
    // it is taken to get.
    const auto* peer = window.getPeer();
    const auto known = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    const auto* toolWindow = dynamic_cast<const ToolWindow*> (&window);
    const auto frame = known ? *known : toolWindow != nullptr ? toolWindow->getAssumedFrame() : juce::BorderSize<int>();
    const auto framed = frame.addedTo (window.getScreenBounds());
    const auto area = ToolWindow::findUserAreaShowing (framed);

    if (! area.has_value())
    {
        window.setContentComponentSize (contentSize.x, contentSize.y);
        return;
    }

    // Where it stands is its place, unless it stands where its editor's sizes last moved it.
    if (! homeFrameTopLeft.has_value() || framed.getTopLeft() != movedFrameTopLeft)
        homeFrameTopLeft = framed.getTopLeft();

    // No larger than the user area with the frame and the window's own edges around it; a
    // direction in which the editor scrolls has room for its scroll bar beside it.
    const auto size = fitContentSize (contentSize, { area->getWidth() - (framed.getWidth() - getWidth()),
                                                     area->getHeight() - (framed.getHeight() - getHeight()) });
    window.setContentComponentSize (size.x, size.y);

    // Back at its place as far as it fits there, its top-left (the title bar) inside.
    const auto sized = frame.addedTo (window.getScreenBounds());
    const auto x = juce::jmax (area->getX(), juce::jmin (homeFrameTopLeft->x, area->getRight() - sized.getWidth()));
    const auto y = juce::jmax (area->getY(), juce::jmin (homeFrameTopLeft->y, area->getBottom() - sized.getHeight()));

    if (x != sized.getX() || y != sized.getY())
        window.setTopLeftPosition (window.getX() + x - sized.getX(), window.getY() + y - sized.getY());

    movedFrameTopLeft = { x, y };
}

void AudioDoctorTools::PluginEditorChromeComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto bar = juce::jmin (h, kBarHeight);
    g.setColour (juce::Colour (lightTheme ? 0xfff5f7fau : 0xff080d14u));
    g.fillRect (0, h - bar, w, bar);

    if (w >= 1)
    {
        g.setColour (lightTheme ? juce::Colour (0x2417202du) : juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (0, h - bar, w, 1);
    }
}


//==============================================================================
AudioDoctorTools::PluginLoadConfirmWindow::PluginLoadConfirmWindow()
    : ToolWindow ("AUDIO DOCTOR PLUGIN LOAD", juce::Colour (0xff080d14))
{
}

//==============================================================================
AudioDoctorTools::PluginLoadConfirmComponent::PluginLoadConfirmComponent (juce::String label, juce::File file,
                                                                            juce::String name, juce::Image image,
                                                                            bool light,
                                                                            std::function<void (bool)> decision)
    : slotLabel (std::move (label)), bundle (std::move (file)), pluginName (std::move (name)), picture (std::move (image)),
      lightTheme (light), onDecision (std::move (decision))
{
    for (auto* button : { &loadButton, &cancelButton })
    {
        OrbantisLookAndFeel::markAsIOSEnglishMono (*button);
        addAndMakeVisible (*button);
    }

    loadButton.onClick = [this] { decide (true); };
    cancelButton.onClick = [this] { decide (false); };

    loadButton.setColour (juce::TextButton::buttonColourId, OrbantisLookAndFeel::accentBlue.withAlpha ((juce::uint8) 0x6b));
    loadButton.setColour (juce::TextButton::buttonOnColourId, OrbantisLookAndFeel::accentBlue);
    loadButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff4f8fb));
    loadButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xeb111a24));
    cancelButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff182332));
    cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe8eef6));
    cancelButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

juce::String AudioDoctorTools::PluginLoadConfirmComponent::getPluginLine() const
{
    return pluginName.isNotEmpty() ? pluginName : bundle.getFileName();
}

juce::String AudioDoctorTools::PluginLoadConfirmComponent::getSourceLine() const
{
    return (pluginName.isNotEmpty() ? "from " + bundle.getFileName() + " in " : juce::String ("in "))
           + bundle.getParentDirectory().getFullPathName();
}

void AudioDoctorTools::PluginLoadConfirmComponent::decide (bool decision)
{
    if (! onDecision)
        return;

    auto handler = std::move (onDecision);
    onDecision = nullptr;
    juce::MessageManager::callAsync ([handler = std::move (handler), decision] { handler (decision); });
}

void AudioDoctorTools::PluginLoadConfirmComponent::resized()
{
    auto row = getLocalBounds().reduced (34).removeFromBottom (48).reduced (0, 4);
    loadButton.setBounds (row.removeFromRight (116));
    row.removeFromRight (10);
    cancelButton.setBounds (row.removeFromRight (116));
}

void AudioDoctorTools::PluginLoadConfirmComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (picture.isValid())
    {
        const auto scale = juce::jmax (w / (float) picture.getWidth(), h / (float) picture.getHeight());
        const auto drawnWidth = (float) picture.getWidth() * scale;
        const auto drawnHeight = (float) picture.getHeight() * scale;
        g.drawImageTransformed (picture, juce::AffineTransform::scale (scale).translated ((w - drawnWidth) * 0.5f,
                                                                                           (h - drawnHeight) * 0.5f));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff061014), 0.0f, 0.0f, juce::Colour (0xff0d111b), w, h, false));
        g.fillAll();
    }

    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) (lightTheme ? 0x8f : 0xad)));

    const auto blue = OrbantisLookAndFeel::accentBlue;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x1f), 1.5f, 1.5f,
                                             blue.withAlpha ((juce::uint8) 0x1f), w - 1.5f, h - 1.5f, false));
    g.fillRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 22.0f);
    g.setColour (juce::Colour (0xb8071017));
    g.fillRoundedRectangle (3.0f, 3.0f, w - 6.0f, h - 6.0f, 20.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 4.0f, 22.0f, 1.1f);
    g.setColour (blue.withAlpha ((juce::uint8) 0x6b));
    g.drawRoundedRectangle (6.5f, 6.5f, w - 13.0f, h - 13.0f, 17.0f, 1.0f);

    // The text column, each line taking what is still available.
    const auto x = 33.5f;
    const auto width = juce::jmax (w - 67.0f, 0.0f);
    auto y = 29.5f;
    auto available = juce::jmax (h - 59.0f, 0.0f);
    const auto nextBox = [&] (float gap, float height)
    {
        const auto g0 = juce::jmin (available, gap);
        y += g0;
        available -= g0;
        const auto taken = juce::jmin (available, height);
        const juce::Rectangle<float> box (x, y, width, taken);
        y += taken;
        available -= taken;
        return box;
    };

    g.setColour (blue);
    g.setFont (monospaced (15.0f, true));
    g.drawText ("PLUGIN " + slotLabel, nextBox (0.0f, 22.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xfff4f8fb));
    g.setFont (sansSerif (30.0f, true));
    g.drawText (juce::String::fromUTF8 (kConfirmTitle), nextBox (8.0f, 42.0f), juce::Justification::centredLeft, true);

    // The plug-in (whole: smaller, then narrower, never cut), then its bundle and folder.
    g.setColour (juce::Colour (0xfffdfbf3));
    g.setFont (monospaced (23.0f, true));
    orbantis::drawFittingText (g, getPluginLine(), nextBox (8.0f, 34.0f), juce::Justification::centredLeft);

    g.setColour (juce::Colour (0xd1d3dde8));
    g.setFont (sansSerif (13.5f, false));
    g.drawFittedText (getSourceLine(), nextBox (0.0f, 44.0f).toNearestInt(), juce::Justification::centredLeft, 2);

    const auto note = nextBox (10.0f, 78.0f);
    g.setColour (juce::Colour (0xb80c1720));
    g.fillRoundedRectangle (note, 12.0f);
    g.setColour (OrbantisLookAndFeel::accentYellow.withAlpha ((juce::uint8) 0xd1));
    g.fillRoundedRectangle (note.withWidth (juce::jmin (4.0f, note.getWidth())), 2.0f);
    g.setColour (juce::Colour (0xffe8eef6));
    g.setFont (sansSerif (15.5f, true));
    g.drawFittedText (juce::String::fromUTF8 (kConfirmNote), note.reduced (18.0f, 10.0f).toNearestInt(),
                      juce::Justification::centredLeft, 2);
}
