/*
 * Builds the standalone editor's mascot, meter cards, settings panel and strip controls, and
 * places them and their window according to the current mode. Child components report through
 * callbacks to editor methods, with cards identified by an index that also selects their stowed,
 * floating and group entries. Placement helpers turn the mascot's screen position and the
 * displays' work areas into window rectangles, while resized() turns window size and mode into
 * child bounds. setWindowBounds() holds resized() back, so a caller that wants the children laid
 * out afresh calls resized() afterwards. Changes made in the settings panel are applied here and
 * then written to the settings file.
 */
#include "editor/StandaloneLumoEditor.h"

#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "app/skills/SkillPersistence.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/PointerSample.h"
#include "platform/DesktopWorkArea.h"
#include "platform/WindowFrame.h"
#include "ui/Band3Component.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <algorithm>

namespace orbantis
{
namespace
{
// A window's start coordinate kept inside [start, end): `start` when it begins before it,
// else no farther than end - size.
int clampStart (int position, int size, int start, int end)
{
    // With an area from 0 to 1000 and a size of 300, a position of 900 becomes 700, -50 becomes 0
    // and 400 is kept.
    return position < start ? start : juce::jmin (position, end - size);
}
} // namespace

// Edges have no direction and only direct ones count. With the edges 5-2 and 2-3, links (2, 5) is
// true but links (5, 3) is false, although all three cards hang together.
bool StandaloneLumoEditor::SnapGroup::links (int a, int b) const
{
    return std::any_of (edges.begin(), edges.end(), [a, b] (const SnapEdge& edge)
    {
        return (edge.first == a && edge.second == b) || (edge.first == b && edge.second == a);
    });
}

//==============================================================================
StandaloneLumoEditor::StandaloneLumoEditor (ORBANTISAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      FrameTimer (this),
      audioProcessor (processorToEdit)
{
    lookAndFeel.refreshStandardColours();
    // Defaults for the per-module arrays: every module is on, columns share the strip equally, and
    // -1 means a card belongs to no snap group, since group ids are tested with >= 0.
    moduleVisibility.fill (true);
    columnWidthWeights.fill (1.0f);
    cardGroupId.fill (-1);

    pointerSource.getScreenPosition = [] { return PointerSample::getScreenPosition(); };
    pointerSource.isAnyButtonDown = [] { return PointerSample::isAnyButtonDown(); };
    pointerSource.askAgain = [] { PointerSample::askAgain(); };
    // The layout code asks for displays through this member, so whatever is put here decides the
    // work areas that windows are fitted to.
    displaySource = [] { return platform::DesktopWorkArea::getDisplays(); };

    setLookAndFeel (&lookAndFeel);
    setOpaque (false);

    // Must come before the settings panel, which is built from references to the meters:
    // createCards() sets the typed pointers that are dereferenced there.
    createCards();

    settingsPanel = std::make_unique<MeterStripSettingsPanel> (audioProcessor, *levelsMeter, *vuMeter, *band3Meter,
                                                               *spectrumAnalyzer, *phaseMeter, *stereoImage,
                                                               *spectrogram, *spectralTerrain, *psrMeter,
                                                               *spatialImpression);
    settingsPanel->onSettingsChanged = [this] { saveMinimalMeterDisplaySettings(); };
    settingsPanel->onModuleVisibilityChanged = [this] (const MeterStripSettingsPanel::ColumnFlags& visible)
    {
        // The panel only passes on the wanted set. moduleVisibilityChanged() may amend it, and
        // then sends the result back to the panel's toggles.
        moduleVisibilityChanged (visible);
    };
    settingsPanel->onDesktopThemeChanged = [this] (int theme)
    {
        // Applied first, then saved, because the save writes the editor's current theme index and
        // not the argument of this callback.
        applyMinimalDesktopTheme (theme);
        saveMinimalMeterDisplaySettings();
    };
    settingsPanel->onDataColourMapChanged = [this] (int map)
    {
        applyMinimalDataColourMap (map);
        saveMinimalMeterDisplaySettings();
    };
    addChildComponent (*settingsPanel);

    mascot = std::make_unique<HoloLumoComponent> (audioProcessor);
    addAndMakeVisible (*mascot);

    stripResizeHandle = std::make_unique<MinimalStripResizeHandle>();
    stripResizeHandle->setOpaque (false);
    stripResizeHandle->setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    stripResizeHandle->setInterceptsMouseClicks (true, false);
    stripResizeHandle->onDragStart = [this] (juce::Point<int> screen) { stripResizeStarted (screen); };
    stripResizeHandle->onDrag = [this] (juce::Point<int> screen) { stripResizeDragged (screen); };
    stripResizeHandle->onDragEnd = [this] { stripResizeEnded(); };
    addChildComponent (*stripResizeHandle);

    // Each divider captures its own index by value, so a drag still names the right boundary after
    // the loop has ended. They are added hidden, like the resize handle above.
    for (int i = 0; i < kNumDividers; ++i)
    {
        auto divider = std::make_unique<MinimalStripDivider>();
        divider->setOpaque (false);
        divider->setInterceptsMouseClicks (true, false);
        divider->setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        divider->onDragStart = [this, i] (juce::Point<int> screen) { dividerDragStarted (i, screen); };
        divider->onDrag = [this, i] (juce::Point<int> screen) { dividerDragged (i, screen); };
        divider->onDragEnd = [this, i] { dividerDragEnded (i); };
        addChildComponent (*divider);
        stripDividers[(size_t) i] = std::move (divider);
    }

    // Hooks are installed once the mascot and the cards exist, since both installers dereference
    // them, and before setSize() causes the first layout.
    installMascotHooks();

    for (int i = 0; i < kNumModules; ++i)
        if (cards[(size_t) i] != nullptr)
            installCardHooks (i);

    // Lays the mascot over the whole editor (Idle).
    setSize (kMascotWidth, kMascotHeight);

    setResizable (false, false);
    setInterceptsMouseClicks (true, true);
    // JUCE then no longer clips the graphics context to this component before painting it, so the
    // painting code has to keep within the bounds itself.
    setPaintingIsUnclipped (true);

    readSkillLoadout();
    // Started last, so that the first tick finds the children, the hooks and the skill loadout in
    // place.
    startTimer (kTickIntervalMs);
}

StandaloneLumoEditor::~StandaloneLumoEditor()
{
    // Stopped first, so that no tick runs while the members are being torn down.
    stopTimer();
    // JUCE requires a component to let go of a look-and-feel before that object is destroyed, and
    // this one is a member of the editor.
    setLookAndFeel (nullptr);
}

// Makes one card per module, at the index equal to the module's enum value. The view is handed on
// to its card, and the editor keeps a plain typed pointer beside it for the settings panel and for
// saving. Such a pointer owns nothing and holds only as long as the card keeps that view.
void StandaloneLumoEditor::createCards()
{
    for (int i = 0; i < kNumModules; ++i)
    {
        const auto module = static_cast<MeterModule> (i);
        const auto style = getMeterCardStyle (module);
        auto card = std::make_unique<MeterCardComponent> (style.title, style.accent);
        card->defaultContentHeight = style.defaultContentHeight;
        card->pointerPosition = [] { return PointerSample::getScreenPosition(); };
        // The hover buttons are drawn over the cards: a press on one is the button's.
        card->isCoveredAt = [this, owner = card.get()] (juce::Point<int> point)
        {
            // The point arrives in the card's coordinates and the buttons are tested in the
            // editor's, so the card's position is added; this relies on the card being a direct
            // child of the editor. The captured plain pointer stays good when the unique_ptr moves
            // into the array, since the card itself does not move in memory.
            return getPressedHoverButtonAt ((point + owner->getPosition()).toFloat()) >= 0;
        };

        std::unique_ptr<juce::Component> view;

        switch (module)
        {
            case MeterModule::levels:
            {
                auto levels = std::make_unique<LevelsMeterComponent>();
                // Stored before the callback below is installed, because that callback reads the
                // target's name through this pointer.
                levelsMeter = levels.get();
                loudnessTargetLabel.setJustificationType (juce::Justification::centredRight);
                loudnessTargetLabel.setFont (juce::Font (10.0f, juce::Font::bold));
                loudnessTargetLabel.setColour (juce::Label::textColourId, OrbantisLookAndFeel::textMain);
                loudnessTargetLabel.setInterceptsMouseClicks (false, false);
                levels->onTargetChanged = [this]
                {
                    loudnessTargetLabel.setText (levelsMeter->getTargetName(), juce::dontSendNotification);
                };
                // Fills the label once by hand, so that it has a text before the callback first
                // runs.
                loudnessTargetLabel.setText (levels->getTargetName(), juce::dontSendNotification);
                view = std::move (levels);
                break;
            }
            case MeterModule::vuMeter:
                view = std::make_unique<VUMeterComponent>();
                vuMeter = static_cast<VUMeterComponent*> (view.get());
                break;
            case MeterModule::threeBand:
                view = std::make_unique<Band3Component> (audioProcessor);
                band3Meter = static_cast<Band3Component*> (view.get());
                break;
            case MeterModule::spectrum:
                view = std::make_unique<SpectrumAnalyzerComponent> (audioProcessor);
                spectrumAnalyzer = static_cast<SpectrumAnalyzerComponent*> (view.get());
                break;
            case MeterModule::phase:
                view = std::make_unique<PhaseCorrelationComponent>();
                phaseMeter = static_cast<PhaseCorrelationComponent*> (view.get());
                break;
            case MeterModule::stereo:
                view = std::make_unique<StereoImageComponent> (audioProcessor);
                stereoImage = static_cast<StereoImageComponent*> (view.get());
                break;
            case MeterModule::spectrogram:
                view = std::make_unique<SpectrogramComponent> (audioProcessor);
                spectrogram = static_cast<SpectrogramComponent*> (view.get());
                break;
            case MeterModule::terrain:
            {
                auto terrain = std::make_unique<SpectralTerrainComponent> (audioProcessor);
                terrain->setDesktopRendering (true);
                spectralTerrain = terrain.get();
                view = std::move (terrain);
                break;
            }
            case MeterModule::psr:
                view = std::make_unique<PsrMeterComponent> (audioProcessor);
                psrMeter = static_cast<PsrMeterComponent*> (view.get());
                break;
            case MeterModule::spatial:
            {
                auto spatial = std::make_unique<SpatialImpressionComponent> (audioProcessor);
                spatial->setDesktopRendering (true);
                spatialImpression = spatial.get();
                view = std::move (spatial);
                break;
            }
        }

        card->setContentComponent (std::move (view));

        // The label is a member of the editor and is passed by plain pointer; it appears in the
        // levels card's header but is not handed over.
        if (module == MeterModule::levels)
            card->setHeaderAccessory (&loudnessTargetLabel);

        // Added without being made visible. JUCE's child list does not own the card, so the array
        // entry below is what keeps it alive.
        addChildComponent (*card);
        cards[(size_t) i] = std::move (card);
    }
}

void StandaloneLumoEditor::installMascotHooks()
{
    mascot->onSingleClick = [this]
    {
        // The action comes first because it may change what the editor is doing, and the tick pace
        // is then chosen for the new state.
        mascotAction();
        updateTickPace();
    };
    mascot->onVisualStateChanged = [this] { repaint(); };
    mascot->onResultsBubbleShown = [this] { resultsBubbleShown(); };
    mascot->onResultsBubbleClosed = [this] { resultsBubbleClosed(); };
    mascot->onDragStateChanged = [this] (bool dragging) { mascotDragInProgress = dragging; };
    mascot->onBodyHoverEnter = [this]
    {
        // Only states 0 and 3 start the buttons' appearance from zero. In any other state,
        // entering the body again leaves progress and scales alone, so an appearance under way
        // does not jump back to its beginning.
        if (hoverButtonsState == 0 || hoverButtonsState == 3)
        {
            hoverButtonsState = 1;
            hoverButtonsProgress = 0.0f;
            hoverButtonScale.fill (0.0f);
            updateTickPace();
        }
    };
    // The two arguments are ignored: mascotDragMoved() reads the mascot's position and works out
    // the step itself.
    mascot->onDragMoved = [this] (int, int) { mascotDragMoved(); };
    // The hover buttons are drawn over the mascot (over its face where the screen's edge moved
    // them up): a press on one is the button's.
    mascot->isCoveredAt = [this] (juce::Point<int> point)
    {
        return getPressedHoverButtonAt ((point + mascot->getPosition()).toFloat()) >= 0;
    };
}

// Binds a card's callbacks to its index instead of its pointer, because the editor's per-card
// state is kept in arrays with that same index. The card must already exist.
void StandaloneLumoEditor::installCardHooks (int i)
{
    auto& card = *cards[(size_t) i];
    card.onDragStart = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { cardDragStarted (i, e); };
    card.onDrag = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { cardDragged (i, e); };
    card.onDragEnd = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { cardDragEnded (i, e); };
    card.onStripMouseDown = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { stripCardPressed (i, e); };
    card.onStripDrag = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { stripCardDragged (i, e); };
    card.onStripMouseUp = [this, i] (MeterCardComponent*, const juce::MouseEvent& e) { stripCardReleased (i, e); };
    card.onDetachFromGroup = [this, i] (MeterCardComponent*) { detachCardFromGroup (i); };
    card.onLayoutChanged = [this, i] { cardHeightChanged (i); };
    card.onResizeConstrain = [this, i] (MeterCardComponent*, int width, int height)
    {
        // Unlike the other hooks this one returns a value: the card proposes a size and gets back
        // the one it is allowed.
        return constrainCardSize (i, width, height);
    };
    card.onResizeEnd = [this, i] (MeterCardComponent*, int width, int height) { cardResizeEnded (i, width, height); };
    card.onResizing = [this, i] (MeterCardComponent*, int width, int height) { cardResizing (i, width, height); };
}

void StandaloneLumoEditor::readSkillLoadout()
{
    // The settings file as the application's settings object reads it, without ever writing it
    // (the main window hands the editor the application's own object only after construction).
    auto options = SettingsFile::makeOptions();
    // A PropertiesFile saves pending changes when it is destroyed, and this one dies at the end of
    // the method; the option keeps it from writing over a file that another object manages.
    options.doNotSave = true;
    const juce::PropertiesFile settings (SkillPersistence::getSettingsFile(), options);
    skillLoadout = SkillPersistence::readLoadout (&settings);
}

//==============================================================================
// Layout by mode

juce::Component& StandaloneLumoEditor::getWindow()
{
    // A component without a parent is its own top-level component, so the reference is valid even
    // before the editor has been put into a window.
    return *getTopLevelComponent();
}

// Moves and sizes the window without laying out the children: resized() returns at once while the
// flag is set, and the setter restores the flag's former value on leaving. Callers can thus place
// children by hand, or call resized() themselves afterwards.
void StandaloneLumoEditor::setWindowBounds (juce::Rectangle<int> screenBounds)
{
    const juce::ScopedValueSetter<bool> suppress (suppressResizedLayout, true);
    auto& window = getWindow();

    // The framework asks the server nothing for bounds it believes the window has already; it may
    // hold them only for a moment, while the window manager is yet to make a change asked since.
    const bool askedElsewhere = window.getScreenBounds() == screenBounds && windowBoundsSet.has_value() && *windowBoundsSet != screenBounds;
    // Overwritten only after the comparison above, which needs the previous request. Suppose B was
    // asked for last while the framework still reports A: a request for A would look already
    // fulfilled to setBounds(), so it is sent to the window system directly below.
    windowBoundsSet = screenBounds;
    window.setBounds (screenBounds);

    if (askedElsewhere && window.isOnDesktop())
        platform::WindowFrame::place (window, screenBounds);
}

// Only the sizes are compared. If they differ, the last request is taken to be still on its way
// and is returned whole; if they agree, the reported bounds win, so a move made since by the user
// is kept.
juce::Rectangle<int> StandaloneLumoEditor::getWindowBoundsAsSet()
{
    const auto current = getWindow().getScreenBounds();
    return windowBoundsSet.has_value() && windowBoundsSet->withZeroOrigin() != current.withZeroOrigin() ? *windowBoundsSet : current;
}

int StandaloneLumoEditor::countUnstowedCards() const
{
    return (int) std::count (cardStowed.begin(), cardStowed.end(), false);
}

// Lays out the children for the current mode. It does nothing until the mascot exists or while
// setWindowBounds() is changing the window.
void StandaloneLumoEditor::resized()
{
    if (mascot == nullptr || suppressResizedLayout)
        return;

    const int width = getWidth();
    const int height = getHeight();

    switch (mode)
    {
        // When the editor sits inside another window, the requested window size is used and not
        // the editor's own, so the mascot is right even while the new size has yet to arrive.
        case EditorMode::Idle:
            // The window as it was set, less the room it may be grown by for the skill buttons.
            mascot->setBounds (hoverButtonsRoom.subtractedFrom (&getWindow() == this ? getLocalBounds() : getWindowBoundsAsSet().withZeroOrigin()));
            break;

        case EditorMode::DockedColumn:
        {
            const int n = countUnstowedCards();
            // Settling placed the mascot where it stood on the screen, the column beside it.
            const auto* placed = dockedPlacement.has_value() && dockedPlacement->window.getWidth() == width
                                         && dockedPlacement->window.getHeight() == height
                                     ? &*dockedPlacement
                                     : nullptr;
            // The stored placement counts only if its window has exactly the present width and
            // height. Otherwise the mascot is centred vertically, and also horizontally when there
            // is no column.
            const auto mascotAt = placed != nullptr ? placed->mascot
                                                    : juce::Point<int> (n > 0 ? kMascotXBesideColumn : (width - kMascotWidth) / 2,
                                                                        (height - kMascotHeight) / 2);
            mascot->setBounds (mascotAt.x, mascotAt.y, kMascotWidth, kMascotHeight);

            const int columnX = placed != nullptr ? placed->columnX : kDockedCardX;
            // Centres n cards with 4 px gaps between them. Three cards give height - 3 * card
            // height - 8, halved; with no cards the gap terms cancel to 0.
            const int firstY = placed != nullptr ? placed->columnTop : (height - kDockedCardHeight * n - 4 * juce::jmax (n, 1) + 4) / 2;
            // Counts placed cards, not modules, so a stowed card leaves no hole in the column.
            int slot = 0;

            for (int i = 0; i < kNumModules; ++i)
            {
                auto* card = cards[(size_t) i].get();

                if (card == nullptr)
                    continue;

                if (cardStowed[(size_t) i])
                {
                    card->setVisible (false);
                    continue;
                }

                // JUCE applies a component's transform on top of its bounds, so one left from
                // before would shift or scale the docked card.
                card->setTransform ({});
                card->setBounds (columnX, firstY + kDockedCardPitch * slot++, kDockedCardWidth, kDockedCardHeight);
            }
            break;
        }

        case EditorMode::MinimalStrip:
            layoutMinimalStrip();
            break;

        case EditorMode::Floating:
        case EditorMode::Recall:
            layoutFloating();
            break;

        // In these modes only the mascot is placed here; the cards' bounds are left untouched. A
        // window of any other size than the intro's falls back to the standard mascot position.
        case EditorMode::OrbSpawn:
        case EditorMode::OrbHold:
        case EditorMode::Spiral:
        case EditorMode::FadeIn:
        case EditorMode::Settle:
        {
            // Where the mascot stood when the intro began, in the window made for it.
            const bool introWindow = introWindowSize == juce::Point<int> (width, height);
            mascot->setBounds (juce::Rectangle<int> (kMascotWidth, kMascotHeight)
                                   .withPosition (introWindow ? introMascotPosition : juce::Point<int> (kIntroMascotX, kIntroMascotY)));
            break;
        }
    }
}

namespace
{
// A window start on one axis: `wanted`, moved within [areaStart, areaEnd) where the window's
// `size` fits there (else to areaStart), then moved as little as it takes to hold the mascot's
// span [mascotStart, mascotStart + mascotSize) inside the window.
int placeAround (int wanted, int size, int areaStart, int areaEnd, int mascotStart, int mascotSize)
{
    // An area of no extent means the displays are unknown, and the wanted start is then kept. With
    // an area from 0 to 1000 and a size of 300, a wanted start of 900 becomes 700.
    if (areaEnd > areaStart)
        wanted = wanted < areaStart ? areaStart : juce::jmax (areaStart, juce::jmin (wanted, areaEnd - size));

    // Holding the mascot outranks staying in the area. In the same example, a 100 px mascot at 950
    // needs a start between 750 and 950, so 700 becomes 750 and the window reaches 50 px past the
    // edge. The size must be at least the mascot's, or the limits would be the wrong way round.
    return juce::jlimit (mascotStart + mascotSize - size, mascotStart, wanted);
}
} // namespace

// Works out the docked window around a mascot that must not move on the screen. On both axes the
// window's position plus placement.mascot equals mascotOnScreen, and any change to the window
// below has to keep that true. The column's position in the result is relative to the window.
StandaloneLumoEditor::DockedColumnPlacement StandaloneLumoEditor::placeDockedColumn (juce::Point<int> mascotOnScreen, int unstowed,
                                                                                     juce::Rectangle<int> displays)
{
    const int n = juce::jmax (unstowed, 0);
    // n cards have n - 1 gaps of 4 px, and the inner jmax keeps that at zero gaps for no cards.
    // The mascot's height is the least, so a short column does not cut it off.
    const int columnHeight = juce::jmax (n * kDockedCardHeight + 4 * (juce::jmax (n, 1) - 1), kMascotHeight);
    const int height = columnHeight + 20;
    const int width = n > 0 ? 540 : 300;
    const int mascotBesideColumnOnRight = kDockedCardX;                                   // 10
    // Mirrors the default arrangement: the cards keep the same 10 px margin, now from the window's
    // right edge.
    const int columnXOnRight = width - kDockedCardX - kDockedCardWidth;                   // 310
    DockedColumnPlacement placement;

    if (n > 0)
    {
        // Left of the mascot (as the column comes by default) when there is room, else right;
        // on a display too narrow for either, where there is more room.
        const bool roomLeft = displays.isEmpty() || mascotOnScreen.x - kMascotXBesideColumn >= displays.getX();
        // The whole 540 px window has to fit, not just the column: with the displays ending at
        // 1920, the right side has room up to a mascot x of 1390, as 1390 - 10 + 540 = 1920.
        const bool roomRight = ! displays.isEmpty() && mascotOnScreen.x - mascotBesideColumnOnRight + width <= displays.getRight();
        // The left side wins whenever it fits, even if the right does too. When neither fits,
        // equal room on both sides also leaves the column on the left.
        const bool onRight = ! roomLeft
                             && (roomRight
                                 || displays.getRight() - (mascotOnScreen.x + kMascotWidth) > mascotOnScreen.x - displays.getX());
        placement.mascot.x = onRight ? mascotBesideColumnOnRight : kMascotXBesideColumn;
        placement.columnX = onRight ? columnXOnRight : kDockedCardX;
        placement.window.setX (mascotOnScreen.x - placement.mascot.x);
    }
    else
    {
        // Without a column the window can slide around the mascot. With displays starting at 0 and
        // the mascot at -20, the wanted -30 is first raised to 0 and then brought back to -20,
        // which puts the mascot at 0 inside the window.
        placement.window.setX (placeAround (mascotOnScreen.x - 10, width, displays.getX(), displays.getRight(), mascotOnScreen.x,
                                            kMascotWidth));
        placement.mascot.x = mascotOnScreen.x - placement.window.getX();
    }

    // The window's bottom 20 px below the column; the mascot centred beside it where it can be.
    const int y = placeAround (mascotOnScreen.y - (columnHeight - 340) / 2, height, displays.getY(),
                               displays.isEmpty() ? displays.getY() : displays.getBottom(), mascotOnScreen.y, kMascotHeight);
    placement.window = { placement.window.getX(), y, width, height };
    // Has to match the fallback formula in resized(). When the cards are taller than the mascot
    // the result is 10, half of the 20 px added to the height.
    placement.columnTop = (height - kDockedCardHeight * n - 4 * juce::jmax (n, 1) + 4) / 2;

    // A column that would reach past the displays' top or bottom beside a mascot near it moves
    // in (when it fits), and the window grows to hold it.
    if (n > 0 && ! displays.isEmpty())
    {
        // The pitch includes the gap after a card, and the last card has none, hence the 4 px
        // taken off.
        const int cardsHeight = kDockedCardPitch * n - 4;
        int top = y + placement.columnTop;

        // The check also keeps jlimit's lower bound from passing its upper one. On displays from 0
        // to 1080, cards 600 px high that would start at 700 are moved up to 480.
        if (cardsHeight <= displays.getHeight())
            top = juce::jlimit (displays.getY(), displays.getBottom() - cardsHeight, top);

        // The added rectangle has the window's own x and width, so the union grows only vertically
        // and the horizontal placement above stays valid.
        const auto grown = placement.window.getUnion ({ placement.window.getX(), top, width, cardsHeight });
        // Taken again from the window's new top: if the window began at 500 and the column was
        // moved to 480, the window now begins at 480 and the column at 0 inside it.
        placement.columnTop = top - grown.getY();
        placement.window = grown;
    }

    // Set only now, because the window's top may have moved up when it grew.
    placement.mascot.y = mascotOnScreen.y - placement.window.getY();
    return placement;
}

// Gives the intro its full window where the displays allow, with the mascot staying where it is on
// the screen.
juce::Rectangle<int> StandaloneLumoEditor::placeIntroWindow (juce::Point<int> mascotOnScreen, juce::Rectangle<int> displays)
{
    // Shrinks to the displays but not below the mascot's own size, which placeAround() needs for
    // its limits to be in order.
    const int width = displays.isEmpty() ? kIntroWindowSize : juce::jlimit (kMascotWidth, kIntroWindowSize, displays.getWidth());
    const int height = displays.isEmpty() ? kIntroWindowSize : juce::jlimit (kMascotHeight, kIntroWindowSize, displays.getHeight());
    const int x = placeAround (mascotOnScreen.x - kIntroMascotX, width, displays.getX(),
                               displays.isEmpty() ? displays.getX() : displays.getRight(), mascotOnScreen.x, kMascotWidth);
    const int y = placeAround (mascotOnScreen.y - kIntroMascotY, height, displays.getY(),
                               displays.isEmpty() ? displays.getY() : displays.getBottom(), mascotOnScreen.y, kMascotHeight);
    return { x, y, width, height };
}

juce::Rectangle<int> StandaloneLumoEditor::getAllDisplaysBounds() const
{
    return getAllDisplaysBounds (displaySource());
}

// Returns the rectangle enclosing all work areas. Where displays differ in size or are offset, it
// also covers places that no display shows, so lying inside it does not mean being visible.
juce::Rectangle<int> StandaloneLumoEditor::getAllDisplaysBounds (const juce::Array<juce::Displays::Display>& displays)
{
    juce::Rectangle<int> all;

    for (const auto& display : displays)
    {
        const auto area = display.userArea;

        // An area without extent is replaced, not joined, so the first real one starts the union.
        // Areas 0 to 1920 and 1920 to 3840 side by side give 0 to 3840; later empty areas are
        // skipped.
        if (all.getWidth() < 1 || all.getHeight() < 1)
            all = area;
        else if (! area.isEmpty())
            all = all.getUnion (area);
    }

    if (! all.isEmpty())
        return all;

    // Reached only when no display reported a usable work area. The main display's is then
    // returned although it is empty, so callers must still check isEmpty().
    for (const auto& display : displays)
        if (display.isMain)
            return display.userArea;

    return all;
}

// Tests the point against work areas and falls back to the main display for one outside them all;
// the result is null if there is no main display either. It points into the array passed in, so
// the caller has to keep that array alive while using it.
const juce::Displays::Display* StandaloneLumoEditor::findDisplayContaining (
    const juce::Array<juce::Displays::Display>& displays, juce::Point<int> point) const
{
    for (const auto& display : displays)
        if (display.userArea.contains (point))
            return &display;

    for (const auto& display : displays)
        if (display.isMain)
            return &display;

    return nullptr;
}

// Gives the bursts a margin around the window without anything appearing to move: the window's
// origin goes up and left by kShatterMargin while its contents go down and right by as much. The
// flag keeps a second call from adding the margin twice.
void StandaloneLumoEditor::expandWindowForShatter()
{
    if (windowExpandedForShatter)
        return;

    windowExpandedForShatter = true;
    const auto window = getWindow().getScreenBounds();

    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent (i))
            child->setTopLeftPosition (child->getPosition() + juce::Point<int> (kShatterMargin, kShatterMargin));

    // Burst centres are in the editor's coordinates, so they need the same shift as the children.
    for (auto& burst : shatterBursts)
        if (burst.active)
            burst.centre += juce::Point<float> ((float) kShatterMargin, (float) kShatterMargin);

    // Works only because setWindowBounds() holds back resized(), which would otherwise lay the
    // children out anew and undo the shift.
    setWindowBounds (window.expanded (kShatterMargin));
}

// Takes the margin off again, and does nothing unless expandWindowForShatter() added it. Children
// are moved back by the same offset, so they too stay put on the screen.
void StandaloneLumoEditor::shrinkWindowAfterShatter()
{
    if (! windowExpandedForShatter)
        return;

    windowExpandedForShatter = false;
    const auto window = getWindow().getScreenBounds();

    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* child = getChildComponent (i))
            child->setTopLeftPosition (child->getPosition() - juce::Point<int> (kShatterMargin, kShatterMargin));

    setWindowBounds (window.reduced (kShatterMargin));
}

void StandaloneLumoEditor::saveMinimalMeterDisplaySettings()
{
    // Until a settings file has been handed over, changes take effect in the editor but are not
    // stored.
    if (propertiesFile == nullptr || spectrumAnalyzer == nullptr)
        return;

    using namespace settings;
    auto& file = *propertiesFile;
    // Bit i stands for module i: with only modules 0 and 2 shown the mask is 1 + 4 = 5. Changing
    // the order of the modules would therefore change what a stored mask means.
    int mask = 0;

    for (int i = 0; i < kNumModules; ++i)
        if (moduleVisibility[(size_t) i])
            mask |= 1 << i;

    file.setValue (minimalModuleVisibilityMask.name, mask);
    file.setValue (minimalDesktopTheme.name, desktopThemeIndex);
    file.setValue (minimalDataColourMap.name, dataColourMapIndex);

    const auto& spectrum = *spectrumAnalyzer;
    file.setValue (minimalSpectrumShowLeft.name, spectrum.isLeftShown());
    file.setValue (minimalSpectrumShowRight.name, spectrum.isRightShown());
    file.setValue (minimalSpectrumShowPeakHold.name, spectrum.isPeakHoldShown());
    file.setValue (minimalSpectrumPeakHoldSeconds.name, (double) spectrum.getPeakHoldSeconds());
    file.setValue (minimalSpectrumRenderStyle.name, spectrum.getRenderStyle());
    // When the analyzer draws from the processor's transform, the processor's size is stored in
    // place of the analyzer's own setting.
    file.setValue (minimalSpectrumFftSize.name, spectrum.isUsingProcessorFft() ? ORBANTISAudioProcessor::fftSize
                                                                                : spectrum.getFftSize());
    file.setValue (minimalSpectrumSmoothing.name, (double) spectrum.getSmoothing());
    file.setValue (minimalSpectrumTiltDbPerOctave.name, (double) spectrum.getTiltDbPerOctave());
    file.setValue (minimalSpectrumDetailMode.name, spectrum.getDetailMode());
    file.setValue (minimalSpectrumFrequencyScale.name, spectrum.getFrequencyScale());
    file.setValue (minimalSpectrumRangeDb.name, (double) spectrum.getRangeDb());
    file.setValue (minimalSpectrumCentreDb.name, (double) spectrum.getCentreDb());

    if (levelsMeter != nullptr)
        file.setValue (minimalLevelsTarget.name, levelsMeter->getTargetId());

    if (vuMeter != nullptr)
        file.setValue (minimalVuReferenceDbfs.name, (double) vuMeter->getReferenceDbfs());

    if (band3Meter != nullptr)
    {
        file.setValue (minimalBandResponse.name, (double) band3Meter->getResponse());
        file.setValue (minimalBandVesselSet.name, band3Meter->getVesselSet());
    }

    if (phaseMeter != nullptr)
        file.setValue (minimalPhaseResponse.name, (double) phaseMeter->getResponse());

    if (stereoImage != nullptr)
        file.setValue (minimalStereoResponse.name, (double) stereoImage->getResponse());

    if (spectrogram != nullptr)
    {
        file.setValue (minimalSpectrogramOrientation.name, spectrogram->getOrientation());
        file.setValue (minimalSpectrogramSpeed.name, (double) spectrogram->getSpeed());
        file.setValue (minimalSpectrogramLoop.name, spectrogram->isHistoryLoopEnabled());
        file.setValue (minimalSpectrogramFade.name, (double) spectrogram->getFade());
        file.setValue (minimalSpectrogramRangeDb.name, (double) spectrogram->getRangeDb());
        file.setValue (minimalSpectrogramFftSize.name, spectrogram->getFftSize());
        file.setValue (minimalSpectrogramFrequencyScale.name, spectrogram->getFrequencyScale());
        file.setValue (minimalSpectrogramRenderMode.name, spectrogram->getRenderMode());
        file.setValue (minimalSpectrogramTiltDbPerOctave.name, (double) spectrogram->getTiltDbPerOctave());
    }

    if (spectralTerrain != nullptr)
    {
        file.setValue (minimalTerrainCameraYaw.name, (double) spectralTerrain->getCameraYaw());
        file.setValue (minimalTerrainDetail.name, spectralTerrain->isHighDetail() ? 2 : 1);
    }

    if (psrMeter != nullptr)
        file.setValue (minimalPsrDangerThreshold.name, (double) psrMeter->getDangerThresholdDb());

    if (spatialImpression != nullptr)
        file.setValue (minimalSpatialColourMode.name, spatialImpression->getColourMode());

    // Saved once, after all the values have been set, so one call covers the whole group.
    SettingsFile::saveIfNeeded (file);
}

//==============================================================================
// Hook bodies

void StandaloneLumoEditor::moduleVisibilityChanged (const MeterStripSettingsPanel::ColumnFlags& requested)
{
    auto visible = requested;

    // At least one module always stays on.
    if (std::none_of (visible.begin(), visible.end(), [] (bool on) { return on; }))
        visible[0] = true;

    // Stored before the steps below, since saving reads this member and not the local copy.
    moduleVisibility = visible;

    if (settingsPanel != nullptr)
    {
        // The toggles receive the amended set, so a module that was forced back on is also shown
        // as on.
        settingsPanel->moduleToggleGrid.setToggleStates (visible);
        settingsPanel->moduleToggleGrid.repaint();
        settingsPanel->updateMeterColumnVisibility();
        settingsPanel->resized();
        settingsPanel->repaint();
    }

    if (mode == EditorMode::MinimalStrip)
        layoutMinimalStrip();

    saveMinimalMeterDisplaySettings();
}

// Widens the idle window to one side so that the results fit beside the mascot, and notes where
// the mascot stood so that resultsBubbleClosed() can put it back. Nothing happens outside Idle or
// when the window is already widened.
void StandaloneLumoEditor::resultsBubbleShown()
{
    if (bubbleWindowExpanded || mode != EditorMode::Idle || mascot == nullptr)
        return;

    const auto mascotOnScreen = getWindow().getLocalArea (mascot.get(), mascot->getLocalBounds()) + getWindowBoundsAsSet().getPosition();
    const auto displays = displaySource();
    // Chosen by the mascot's centre, so a mascot straddling two displays belongs to the one
    // holding its middle.
    const auto* display = findDisplayContaining (displays, { mascotOnScreen.getX() + mascotOnScreen.getWidth() / 2,
                                                             mascotOnScreen.getY() + mascotOnScreen.getHeight() / 2 });

    if (display == nullptr)
        return;

    const int mx = mascotOnScreen.getX();
    const int my = mascotOnScreen.getY();
    const auto user = display->userArea;

    // Towards the side with at least as much room as the other.
    bubbleExpandsRight = (user.getRight() - mx - kMascotWidth) >= (mx - user.getX());

    if (user.getWidth() < kBubbleMinimumDisplayWidth)
        return;

    const int width = juce::jmin (user.getWidth(), kBubbleWindowMaxWidth);
    // Opening to the right, the window starts at the mascot's left edge. Opening to the left, it
    // starts at mx - (width - kMascotWidth), so that its right edge meets the mascot's. Keeping
    // the window in the work area can then shift the mascot along with it.
    const int x = clampStart (bubbleExpandsRight ? mx : mx - (width - kMascotWidth), width, user.getX(), user.getRight());
    const int y = clampStart (my, kMascotHeight, user.getY(), user.getBottom());

    mascot->resultsOnRight = bubbleExpandsRight;
    mascot->repaint();

    // Set before the window changes, together with the two positions: where the mascot was parked,
    // and where it stands now after any shift. The closing code compares against the second and
    // returns to the first.
    bubbleWindowExpanded = true;
    mascotParkedBeforeBubble = mascotOnScreen.getPosition();
    mascotBesideBubble = { bubbleExpandsRight ? x : x + width - kMascotWidth, y };
    setWindowBounds ({ x, y, width, kMascotHeight });
    // Needed because setWindowBounds() kept the layout from running.
    resized();
    repaint();
}

void StandaloneLumoEditor::resultsBubbleClosed()
{
    if (! bubbleWindowExpanded)
        return;

    // Read while bubbleWindowExpanded is still true, because getMascotWindowPosition() uses that
    // flag to find the mascot's end of the widened window.
    auto position = getMascotWindowPosition();
    const auto displays = displaySource();

    // The results moved it from where it was parked (its face on the panel, its window reaching
    // past the work area) to show them on the screen: unless it was moved since, it goes back
    // there, as the user left it.
    if (position == mascotBesideBubble)
    {
        position = mascotParkedBeforeBubble;
    }
    else if (const auto* display = findDisplayContaining (displays, position + juce::Point<int> (kMascotWidth / 2, kMascotHeight / 2)))
    {
        const auto user = display->userArea;
        // The mascot was moved while the results were open, so its new place is kept and only
        // fitted into that display's work area. If no display is found, the position is used as it
        // is.
        position = { clampStart (position.x, kMascotWidth, user.getX(), user.getRight()),
                     clampStart (position.y, kMascotHeight, user.getY(), user.getBottom()) };
    }

    bubbleWindowExpanded = false;
    setWindowBounds ({ position.x, position.y, kMascotWidth, kMascotHeight });
    resized();
    repaint();
}

// Returns the screen position that a window of just the mascot's size would have.
juce::Point<int> StandaloneLumoEditor::getMascotWindowPosition()
{
    // In the widened window Idle gives the mascot component the whole width, so its own position
    // would be the wrong one when the results open to the left.
    if (bubbleWindowExpanded)
    {
        // The mascot's side of the widened window stays put (without the room it may have grown
        // by for the skill buttons).
        const auto window = hoverButtonsRoom.subtractedFrom (getWindowBoundsAsSet());
        return { bubbleExpandsRight ? window.getX() : window.getRight() - kMascotWidth,
                 window.getY() + (window.getHeight() - kMascotHeight) / 2 };
    }

    // In every other layout the mascot has the size of its own window.
    return mascot != nullptr ? mascot->getScreenPosition() : getWindow().getScreenPosition();
}

void StandaloneLumoEditor::mascotDragMoved()
{
    if (mascot == nullptr)
        return;

    const auto position = mascot->getPosition();

    if (mode == EditorMode::Floating)
    {
        // The step since the last call, not since the drag began, so each call moves the cards by
        // just the new part. From (100, 50) to (104, 50) the cards move 4 px to the right.
        const auto delta = position - lastMascotPosition;
        lastMascotPosition = position;

        if (delta.isOrigin())
            return;

        // Cards the user has pulled away stay where they are.
        for (int i = 0; i < kNumModules; ++i)
            if (auto* card = cards[(size_t) i].get(); card != nullptr && ! cardFloating[(size_t) i] && ! cardStowed[(size_t) i])
                card->setTopLeftPosition (card->getPosition() + delta);
    }
    else if (mode == EditorMode::MinimalStrip)
    {
        // Nothing follows the mascot in the strip; only the reference for the next step is kept up
        // to date.
        lastMascotPosition = position;
    }
}

// Runs when a card's layout changes in Floating mode. It first shortens the card if it runs into a
// floating card below, then rearranges its group and settles what still collides. The suppress
// flag lets other code change card heights without setting this off.
void StandaloneLumoEditor::cardHeightChanged (int index)
{
    if (mode != EditorMode::Floating || suppressCardHeightRelayout)
        return;

    if (index >= 0 && index < kNumModules)
    {
        auto* card = cards[(size_t) index].get();

        if (card != nullptr && card->isVisible() && card->isExpanded() && card->getWidth() > kCardInset
            && card->getHeight() > kCardInset)
        {
            const auto box = card->getBounds();
            // Starts at the card's own bottom and is only ever lowered, so this step can shorten
            // the card but not lengthen it.
            int limit = box.getBottom();

            // The card's bottom stays clear of the floating cards below it that it is not linked to.
            for (int j = 0; j < kNumModules; ++j)
            {
                const auto* other = cards[(size_t) j].get();

                if (j == index || other == nullptr || cardStowed[(size_t) j] || ! cardFloating[(size_t) j]
                    || ! other->isVisible())
                    continue;

                // Sharing a group is not enough: only cards joined by a direct edge are passed
                // over here. Two cards at opposite ends of a group still keep clear of each other.
                const int group = cardGroupId[(size_t) j];
                const bool linked = group >= 0 && group == cardGroupId[(size_t) index]
                                    && std::any_of (snapGroups.begin(), snapGroups.end(), [group, index, j] (const SnapGroup& g)
                                                    {
                                                        return g.id == group && g.links (index, j);
                                                    });

                if (linked)
                    continue;

                const auto otherInset = other->getBounds().reduced (kCardInset);

                if (otherInset.isEmpty())
                    continue;

                const int otherTop = otherInset.getY();
                // The other card counts as below if its inset top lies under this card's inset top
                // but above its bottom. A card from 100 to 500 with another beginning at 400 gets
                // the limit 400, leaving it 300 px.
                const bool below = otherTop > box.getY() + kCardInset && box.getBottom() > otherTop;
                // A strict comparison, so cards whose inset edges merely touch side by side do not
                // count as overlapping.
                const bool overlapsHorizontally = juce::jmin (box.getRight() - kCardInset, otherInset.getRight())
                                                  > juce::jmax (box.getX() + kCardInset, otherInset.getX());

                if (below && overlapsHorizontally)
                    limit = juce::jmin (limit, otherTop);
            }

            const int available = limit - box.getY();

            if (available < box.getHeight())
            {
                const int header = card->getHeaderHeight();
                const int frame = card->compactHeader ? kCompactCardFrameHeight : kCardFrameHeight;

                // The card is shortened only if the space exceeds its header and leaves at least 9
                // px beyond the frame. Otherwise it keeps its height, and the overlap is left to
                // the collision pass below.
                if (available > header && available - frame >= 9)
                {
                    // The content height is set along with the bounds, so the card's own record of
                    // its height agrees with the shorter box when it lays itself out.
                    card->userContentHeight = available - frame - kCardInset;
                    card->setBounds (box.withHeight (available));
                    card->resized();
                }
            }
        }
    }

    // These steps run whether or not the card was shortened, because any change of height can
    // shift its group. The group is arranged first, collisions across all cards come next, and the
    // alignments are checked on the final positions.
    std::array<bool, kNumModules> visited {};
    relayoutGroupForCardImpl (index, visited);
    resolveGlobalCollisions();
    validateGroupAlignments();
}
} // namespace orbantis
