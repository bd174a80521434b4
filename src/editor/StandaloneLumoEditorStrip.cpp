// The minimal strip: the visible meter cards side by side as expanded columns in a window of
// their own, with draggable dividers between them, a resize grip, the settings panel below on
// request and a hover toolbar. The main window shrinks to the mascot alone meanwhile. Entering,
// laying out, moving, resizing, re-weighting and leaving, and the settings each step writes.
#include "editor/StandaloneLumoEditor.h"

#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"

#include <algorithm>

namespace orbantis
{
namespace
{
// Builds and tears down a second window holding the meter cards, settings panel, dividers and
// resize grip, which are moved out of the main window on entry and back on exit. The window's
// callbacks, the card presses and the grip and divider events change bounds or weights, and
// layoutMinimalStrip then places the children from the window's real size. Drags run as start,
// drag, end: the start takes a snapshot, each drag step computes from it, and the end stores the
// result. The stored strip height is that of the card row alone, without the settings panel, and
// code that converts between the two has to look at stripSettingsOpen.
constexpr int kMinimumStripWidth = 960;
constexpr int kMinimumRowHeight = 160;
constexpr int kDefaultRowHeight = 220;
constexpr int kDefaultTopOffset = 8;
constexpr float kAutomaticWidthShare = 0.9f;
constexpr int kSettingsPanelHeight = MeterStripSettingsPanel::kStripPanelHeight;
// Centred on the boundary between two cards, so a divider overlaps each neighbour by 6 px.
constexpr int kDividerWidth = 12;
constexpr int kResizeHandleSize = 40;
// layoutMinimalStrip passes the same constant to calculateMeterColumnWidths. Keep the two tied,
// because dividerDragged derives the weights from it and the layout turns them back into widths.
constexpr int kMinimumDividerColumn = MeterStripSettingsPanel::kMaxEqualColumnShare;

using Display = juce::Displays::Display;

// A window's start coordinate kept inside [start, end): `start` when it begins before it,
// else no farther than end - size.
int clampStart (int position, int size, int start, int end)
{
    // Position 1800 with size 600 in [0, 1920) gives 1320. The result lies wholly in the range
    // only when size fits between start and end.
    return position < start ? start : juce::jmin (position, end - size);
}

// The result points into the array passed in, so the caller must keep that array alive while using
// it. The test is on the user area, so a point on a task bar finds no display.
const Display* findDisplayHolding (const juce::Array<Display>& displays, juce::Point<int> point)
{
    for (const auto& display : displays)
        if (display.userArea.contains (point))
            return &display;

    return nullptr;
}

const Display* findMainDisplay (const juce::Array<Display>& displays)
{
    for (const auto& display : displays)
        if (display.isMain)
            return &display;

    return nullptr;
}

// 90 % of the display, at least 960 px where the display is that wide, never wider than it.
int getAutomaticStripWidth (int userAreaWidth)
{
    // 1920 gives 1728. 1000 gives 900, which is raised to 960. 800 gives 720, which is raised to
    // 960 and then cut to 800 by the last line.
    int width = juce::roundToInt (kAutomaticWidthShare * (float) userAreaWidth);

    if (width < juce::jmin (userAreaWidth, kMinimumStripWidth))
        width = kMinimumStripWidth;

    return juce::jmin (width, userAreaWidth);
}

// A stored size raised to its minimum where the displays allow that much, and at most `limit`.
int limitStoredSize (int stored, int minimum, int limit)
{
    // With a minimum of 160, a stored 100 becomes 160 under a limit of 1080. Under a limit of 120
    // it is first raised to 160 and then cut to 120, so the limit wins over the minimum.
    if (stored < juce::jmin (limit, minimum))
        stored = minimum;

    return juce::jmin (stored, limit);
}

// Sets the two values only; the callers follow it with SettingsFile::saveIfNeeded, so that other
// values can go into the same write.
void writeScreenPosition (juce::PropertiesFile& file, juce::Point<int> position)
{
    file.setValue (settings::minimalStripScreenX, position.x);
    file.setValue (settings::minimalStripScreenY, position.y);
}

// The mascot's window at `window`, moved the shorter way up or down off the strip when it would
// cover it; a way that stays inside `area` comes first.
juce::Rectangle<int> keepClearOfStrip (juce::Rectangle<int> window, juce::Rectangle<int> strip, juce::Rectangle<int> area)
{
    if (! window.intersects (strip))
        return window;

    // Both candidates keep x and sit flush against the strip. For a strip from y 8 to 228 and a
    // window 200 high, they start at 228 and at -192.
    const auto below = window.withY (strip.getBottom());
    const auto above = window.withY (strip.getY() - window.getHeight());

    // Decides only when exactly one candidate fits. In the example above, with an area that starts
    // at 0, -192 is outside and the window goes below.
    if (area.contains (below) != area.contains (above))
        return area.contains (below) ? below : above;

    // Both fit or neither does, so distance decides and a tie goes below. A 200 px high window at
    // y 300 over a strip from 280 to 500 moves 200 down rather than 220 up.
    return std::abs (below.getY() - window.getY()) <= std::abs (above.getY() - window.getY()) ? below : above;
}

// Ends the mascot's summon, poke and input lock, and its floating layout.
void stopMascotTransients (HoloLumoComponent* mascot)
{
    if (mascot == nullptr)
        return;

    mascot->summonChargeActive = false;
    mascot->summonChargeProgress = 0.0f;
    mascot->pokeActive = false;
    mascot->pokeTicks = 0;
    mascot->inputLocked = false;
    mascot->inputLockTicks = 0;
    mascot->floatingLayout = false;
}
} // namespace

//==============================================================================
void StandaloneLumoEditor::setMinimalModeEnabled (bool enabled)
{
    if (minimalModeEnabled == enabled)
        return;

    minimalModeEnabled = enabled;

    if (propertiesFile != nullptr)
    {
        propertiesFile->setValue (settings::minimalStripModeEnabled.name, enabled);
        SettingsFile::saveIfNeeded (*propertiesFile);
    }

    // Switching the mode off closes an open strip; switching it on only allows toggleMinimalStrip
    // to open one.
    if (! enabled && mode == EditorMode::MinimalStrip)
        exitMinimalStrip();
}

void StandaloneLumoEditor::toggleMinimalStrip()
{
    if (! minimalModeEnabled)
        return;

    if (mode == EditorMode::MinimalStrip)
        exitMinimalStrip();
    else
        enterMinimalStrip();
}

//==============================================================================
void StandaloneLumoEditor::enterMinimalStrip()
{
    // Taken before the layout changes: the mascot stays where it stands on the screen.
    const auto mascotWindow = juce::Rectangle<int> (kMascotWidth, kMascotHeight).withPosition (getMascotWindowPosition());
    // Held in a local for the whole method, because `display` points into this array until the
    // main window is placed at the end.
    const auto displays = displaySource();
    const Display* display = nullptr;

    // The display is chosen in rising priority: the main one as fallback, the one under the
    // mascot's centre, and further down the one holding the saved strip position.
    if (mascot != nullptr)
        display = findDisplayHolding (displays, mascot->getScreenBounds().getCentre());

    if (display == nullptr)
        display = findMainDisplay (displays);

    // The audio input comes back if it stopped while nothing was shown.
    if (settingsPanel != nullptr)
    {
        auto& routing = settingsPanel->audioRouting;

        // Only the source in use is looked at. If it is already delivering or starting up, the
        // panel's routing is just synced to it; restarting it would interrupt running audio.
        if (audioProcessor.useSystemAudio.load())
        {
            if (auto* capture = audioProcessor.systemAudioCapture.get())
            {
                // Read once, so that both comparisons below judge the same state.
                const auto state = capture->getState();

                if (state == SystemAudioCapture::starting || state == SystemAudioCapture::running)
                    routing.syncFromProcessor();
                else
                    routing.setSystemAudioEnabled (true, false);
            }
        }
        else
        {
            auto* deviceManager = routing.getDeviceManager();

            if (deviceManager != nullptr && deviceManager->getCurrentAudioDevice() != nullptr)
                routing.syncFromProcessor();
            else
                routing.startHardwareAudioInput();
        }
    }

    const juce::Point<int> savedPosition (savedStripScreenX, savedStripScreenY);

    // A saved corner that lies on no display leaves the earlier choice standing. That display then
    // supplies the automatic width and the mascot's area, while the saved corner is still used for
    // the position and clamped below.
    if (hasSavedStripPosition)
        if (const auto* holding = findDisplayHolding (displays, savedPosition))
            display = holding;

    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int>();
    const auto all = getAllDisplaysBounds (displays);

    // Without a usable display nothing has been moved yet, so the method can still leave with the
    // mode and the windows as they were.
    if (user.isEmpty() || all.isEmpty())
    {
        stopMascotTransients (mascot.get());
        return;
    }

    // A width of zero or less means automatic and is measured on one display. A stored width is
    // limited by all displays together, so a strip stretched over two monitors keeps its size.
    const int width = minimalStripWidth <= 0 ? getAutomaticStripWidth (user.getWidth())
                                             : limitStoredSize (minimalStripWidth, kMinimumStripWidth, all.getWidth());
    // The row height is the whole window height here, since the strip opens with its settings
    // panel closed.
    const int height = limitStoredSize (minimalStripHeight, kMinimumRowHeight, all.getHeight());

    // Without a saved position the offsets count from the chosen display's corner, and a negative
    // one means the default. On a user area from 0 to 1920 with a width of 1728 that gives x 96
    // and y 8.
    auto position = hasSavedStripPosition
                        ? savedPosition
                        : juce::Point<int> (user.getX() + (minimalStripX < 0 ? (user.getWidth() - width) / 2 : minimalStripX),
                                            user.getY() + (minimalStripY < 0 ? kDefaultTopOffset : minimalStripY));
    position = { clampStart (position.x, width, all.getX(), all.getRight()),
                 clampStart (position.y, height, all.getY(), all.getBottom()) };

    // A computed default becomes the saved position at once, so later entries reuse it instead of
    // the offsets. An automatic width is not stored here and is worked out anew on the next entry.
    savedStripScreenX = position.x;
    savedStripScreenY = position.y;
    hasSavedStripPosition = true;
    stripBounds = { position.x, position.y, width, height };

    if (propertiesFile != nullptr)
    {
        writeScreenPosition (*propertiesFile, position);
        SettingsFile::saveIfNeeded (*propertiesFile);
    }

    mode = EditorMode::MinimalStrip;
    stripSettingsOpen = false;
    stopMascotTransients (mascot.get());
    snapGroups.clear();
    pendingSnap = {};
    verticalGuideActive = horizontalGuideActive = false;
    collisionFlashActive = false;
    collisionFlashAlpha = 0.0f;
    shatterActive = false;
    // The window is set to the mascot's size below, so a margin grown for a shatter is gone.
    windowExpandedForShatter = false;

    // The old window (if any) goes only after its children have moved into the new one.
    auto window = std::make_unique<MinimalStripWindow> (stripBounds);
    // The window only refers to the look-and-feel and does not own it, so the member must outlive
    // the window.
    window->setLookAndFeel (&lookAndFeel);
    window->onMoveStart = [this] (juce::Point<int> screen) { beginMinimalStripMove (screen); };
    window->onMove = [this] (juce::Point<int> screen) { moveMinimalStrip (screen); };
    window->onMoveEnd = [this] { endMinimalStripMove(); };
    window->onResetLayout = [this] { resetMinimalStripLayout(); };
    window->onToggleSettings = [this] (juce::Point<int>) { toggleMinimalStripSettings(); };
    window->onExitStrip = [this]
    {
        // The window that calls this is destroyed on the way out.
        juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<StandaloneLumoEditor> (this)]
        {
            // The pointer turns null if the editor is deleted before the message runs. If the
            // strip was closed by another way meanwhile, exitMinimalStrip returns on its mode
            // check.
            if (editor != nullptr)
                editor->exitMinimalStrip();
        });
    };

    for (int i = 0; i < kNumModules; ++i)
    {
        cardStowed[(size_t) i] = false;
        shatterBursts[(size_t) i].active = false;
        cardFloating[(size_t) i] = false;
        cardGroupId[(size_t) i] = -1;

        auto* card = cards[(size_t) i].get();

        if (card == nullptr)
            continue;

        // Adding a component to a new parent takes it out of its old one, so no separate removal
        // is needed. Visibility is not changed by this and is set on the next line.
        window->addChildComponent (*card);
        card->setVisible (moduleVisibility[(size_t) i]);
        card->setAlpha (1.0f);
        card->setTransform ({});
        card->compactHeader = true;
        card->setMinimalStripMode (true);
        card->stowed = true; // docked: the header is drawn muted, without expand control or grip
        card->grouped = false;
        card->userContentWidth = -1;
        // Collapsed first, so that a card which was already expanded also goes through the change
        // to expanded with the strip mode and compact header set above.
        card->setExpanded (false, false);
        card->setExpanded (true, false);
    }

    for (auto& divider : stripDividers)
        window->addChildComponent (*divider);

    if (settingsPanel != nullptr)
        window->addChildComponent (*settingsPanel);

    window->addAndMakeVisible (*stripResizeHandle);

    // Has to come before the layout, which works on minimalStripWindow and returns at once when it
    // is null.
    minimalStripWindow = std::move (window);
    layoutMinimalStrip();
    minimalStripWindow->toFront (false);

    // Neither the floating layout's window over all displays nor a bubble's widened one: the
    // mascot's own, where the mascot stood, beside the strip rather than over its values.
    bubbleWindowExpanded = false;
    setWindowBounds (keepClearOfStrip (mascotWindow, stripBounds, user));
    // Called by hand so that the main window is laid out for the new mode even when its size did
    // not change.
    resized();
    repaint();
}

void StandaloneLumoEditor::exitMinimalStrip()
{
    if (mode != EditorMode::MinimalStrip)
        return;

    // Set before the teardown, so that drag handlers which check the mode, and a second call of
    // this method, do nothing from here on.
    mode = EditorMode::Idle;

    stopMascotTransients (mascot.get());
    // Ends a drag that is still under way; otherwise its flag or divider index would carry over
    // into the next strip.
    stripResizing = stripMoving = false;
    activeDivider = -1;

    for (int i = 0; i < kNumModules; ++i)
    {
        cardFloating[(size_t) i] = false;
        cardGroupId[(size_t) i] = -1;
        cardStowed[(size_t) i] = false;

        auto* card = cards[(size_t) i].get();

        if (card == nullptr)
            continue;

        // Out of strip mode and with its full header first, so that the collapse gives it the
        // collapsed height of a card with that header, which its animations then return to.
        addChildComponent (*card);
        card->compactHeader = false;
        card->setMinimalStripMode (false);
        card->setExpanded (false, false);
        card->userContentWidth = card->userContentHeight = -1;
        card->stowed = true;
        card->grouped = false;
        card->setVisible (false);
    }

    addChildComponent (*stripResizeHandle);
    stripResizeHandle->setVisible (false);

    for (auto& divider : stripDividers)
    {
        addChildComponent (*divider);
        divider->setVisible (false);
    }

    if (settingsPanel != nullptr)
    {
        addChildComponent (*settingsPanel);
        settingsPanel->setVisible (false);
    }

    stripSettingsOpen = false;
    // Comes after the cards, dividers, grip and panel have returned to the editor, so none of them
    // is still a child of the window when it is destroyed.
    minimalStripWindow = nullptr;

    // The mascot's own window where the mascot stands (the window may be grown around it for
    // the skill buttons).
    const auto mascotWindow = getMascotWindowPosition();
    setWindowBounds ({ mascotWindow.x, mascotWindow.y, kMascotWidth, kMascotHeight });
    resized();
    repaint();
}

//==============================================================================
void StandaloneLumoEditor::layoutMinimalStrip()
{
    // There is nothing to divide into columns without a window or with an empty one, and the
    // previous pairs and bounds are left alone.
    if (minimalStripWindow == nullptr || minimalStripWindow->getWidth() <= 0 || minimalStripWindow->getHeight() <= 0)
        return;

    auto& window = *minimalStripWindow;
    const int width = window.getWidth();
    const int height = window.getHeight();
    stripBounds = window.getBounds();
    const auto widths = MeterStripSettingsPanel::calculateMeterColumnWidths (width, moduleVisibility, columnWidthWeights,
                                                                             MeterStripSettingsPanel::kMaxEqualColumnShare);

    for (int d = 0; d < kNumDividers; ++d)
    {
        // Each drag step comes through here, so the divider under the mouse stays visible instead
        // of being hidden and shown again in the middle of its drag.
        if (d != activeDivider)
            stripDividers[(size_t) d]->setVisible (false);

        // Pairs are rebuilt on each layout. A divider left at -1 has no cards, and
        // dividerDragStarted and dividerDragged ignore it.
        dividerLeftCard[(size_t) d] = dividerRightCard[(size_t) d] = -1;
    }

    const int panelHeight = stripSettingsOpen ? kSettingsPanelHeight : 0;
    // The panel's share comes off the bottom, but the row never drops below 160 px.
    const int rowHeight = juce::jmax (height - panelHeight, kMinimumRowHeight);
    int x = 0;
    int dividersUsed = 0;
    int previousShown = -1;

    for (int i = 0; i < kNumModules; ++i)
    {
        auto* card = cards[(size_t) i].get();

        if (card == nullptr)
            continue;

        const bool shown = moduleVisibility[(size_t) i];
        card->setVisible (shown);

        if (! shown)
            continue;

        // A divider goes between neighbouring shown cards, not neighbouring indices. With modules
        // 0, 2 and 3 shown, divider 0 joins 0 and 2, and divider 1 joins 2 and 3.
        if (previousShown >= 0 && dividersUsed < kNumDividers)
        {
            const auto d = (size_t) dividersUsed++;
            dividerLeftCard[d] = previousShown;
            dividerRightCard[d] = i;
            stripDividers[d]->setBounds (x - kDividerWidth / 2, 0, kDividerWidth, rowHeight);
            stripDividers[d]->setVisible (true);
            // Half of the divider lies over each card, so it must be in front of them to get the
            // mouse there.
            stripDividers[d]->toFront (false);
        }

        card->setBounds (x, 0, widths[(size_t) i], rowHeight);
        x += widths[(size_t) i];
        previousShown = i;
    }

    if (settingsPanel != nullptr)
    {
        // Handed over only when they changed: each hand-over lays the whole panel out again.
        if (settingsPanel->getColumnWidthWeights() != columnWidthWeights)
            settingsPanel->setColumnWidthWeights (columnWidthWeights);

        settingsPanel->setBounds (0, rowHeight, width, panelHeight);
        settingsPanel->setVisible (stripSettingsOpen);
    }

    // The mascot stays in the main window, so it fills the editor's own bounds and not the
    // strip's.
    if (mascot != nullptr)
        mascot->setBounds (getLocalBounds());

    stripResizeHandle->setBounds (width - kResizeHandleSize, height - kResizeHandleSize, kResizeHandleSize,
                                  kResizeHandleSize);
    stripResizeHandle->setVisible (true);
    // Raised after the dividers, since the grip's corner overlaps the last card or the open
    // settings panel.
    stripResizeHandle->toFront (false);
    // JUCE calls resized only on a change of size, whereas this layout also runs when only
    // weights, visibility or the stacking order changed.
    window.resized();
}

// Returns a copy, because the display list it searches is a local that ends with the call. It
// tries the strip's centre, then the mascot's, then the main display.
std::optional<juce::Displays::Display> StandaloneLumoEditor::getDisplayContainingMinimalStrip() const
{
    const auto displays = displaySource();

    if (minimalStripWindow != nullptr)
        if (const auto* display = findDisplayHolding (displays, minimalStripWindow->getScreenBounds().getCentre()))
            return *display;

    if (mascot != nullptr)
        if (const auto* display = findDisplayHolding (displays, mascot->getScreenBounds().getCentre()))
            return *display;

    if (const auto* display = findMainDisplay (displays))
        return *display;

    return std::nullopt;
}

//==============================================================================
// Moving, resizing and re-weighting

void StandaloneLumoEditor::beginMinimalStripMove (juce::Point<int> screen)
{
    if (mode != EditorMode::MinimalStrip || minimalStripWindow == nullptr)
        return;

    stripMoveStartMouse = screen;
    stripMoveStartBounds = minimalStripWindow->getBounds();
    stripMoving = true;
}

void StandaloneLumoEditor::moveMinimalStrip (juce::Point<int> screen)
{
    if (! stripMoving || mode != EditorMode::MinimalStrip || minimalStripWindow == nullptr)
        return;

    // Computed from the start snapshot, so skipped events leave no error behind. From (100, 8), a
    // mouse going from (500, 300) to (540, 320) gives (140, 28). There is no clamping here;
    // enterMinimalStrip clamps the saved position when the strip is next opened.
    minimalStripWindow->setTopLeftPosition (stripMoveStartBounds.getPosition() + (screen - stripMoveStartMouse));
    stripBounds = minimalStripWindow->getBounds();
}

void StandaloneLumoEditor::endMinimalStripMove()
{
    // A release without a preceding start stores nothing.
    if (! stripMoving || minimalStripWindow == nullptr)
        return;

    stripMoving = false;
    stripBounds = minimalStripWindow->getBounds();
    savedStripScreenX = stripBounds.getX();
    savedStripScreenY = stripBounds.getY();
    hasSavedStripPosition = true;

    if (propertiesFile != nullptr)
    {
        writeScreenPosition (*propertiesFile, stripBounds.getPosition());
        SettingsFile::saveIfNeeded (*propertiesFile);
    }
}

// The card index is ignored: a press on any card takes hold of the whole strip.
void StandaloneLumoEditor::stripCardPressed (int, const juce::MouseEvent& e)
{
    beginMinimalStripMove (e.getScreenPosition());
}

void StandaloneLumoEditor::stripCardDragged (int, const juce::MouseEvent& e)
{
    moveMinimalStrip (e.getScreenPosition());
}

void StandaloneLumoEditor::stripCardReleased (int, const juce::MouseEvent&)
{
    endMinimalStripMove();
}

void StandaloneLumoEditor::stripResizeStarted (juce::Point<int> screen)
{
    if (minimalStripWindow == nullptr)
        return;

    stripResizeStartMouse = screen;
    stripResizeStartBounds = minimalStripWindow->getBounds();
    stripResizing = true;
}

void StandaloneLumoEditor::stripResizeDragged (juce::Point<int> screen)
{
    if (! stripResizing || mode != EditorMode::MinimalStrip || minimalStripWindow == nullptr)
        return;

    const auto all = getAllDisplaysBounds();
    const auto delta = screen - stripResizeStartMouse;
    // Compared with the full window height, so an open panel has to be added to keep 160 px for
    // the row.
    const int minimumHeight = kMinimumRowHeight + (stripSettingsOpen ? kSettingsPanelHeight : 0);
    // The upper limit is raised to at least the lower one, because jlimit needs them in order. On
    // displays 800 px wide the range is 960 to 960, so the width stays at 960.
    const int width = juce::jlimit (kMinimumStripWidth, juce::jmax (all.getWidth(), kMinimumStripWidth),
                                    stripResizeStartBounds.getWidth() + delta.x);
    const int height = juce::jlimit (minimumHeight, juce::jmax (all.getHeight(), minimumHeight),
                                     stripResizeStartBounds.getHeight() + delta.y);

    minimalStripWindow->setSize (width, height);
    stripBounds = minimalStripWindow->getBounds();
    layoutMinimalStrip();
}

void StandaloneLumoEditor::stripResizeEnded()
{
    // Cleared before the window check, so that the flag does not stay set when the window went
    // away during the drag.
    stripResizing = false;

    if (minimalStripWindow == nullptr)
        return;

    stripBounds = minimalStripWindow->getBounds();
    // A positive width replaces the automatic one for later entries.
    minimalStripWidth = stripBounds.getWidth();
    minimalStripHeight = juce::jmax (stripBounds.getHeight() - (stripSettingsOpen ? kSettingsPanelHeight : 0),
                                     kMinimumRowHeight);

    if (propertiesFile != nullptr)
    {
        propertiesFile->setValue (settings::minimalStripWidth.name, minimalStripWidth);
        propertiesFile->setValue (settings::minimalStripHeight.name, minimalStripHeight);
        SettingsFile::saveIfNeeded (*propertiesFile);
    }
}

void StandaloneLumoEditor::dividerDragStarted (int divider, juce::Point<int> screen)
{
    if (mode != EditorMode::MinimalStrip || divider < 0 || divider >= kNumDividers)
        return;

    const int left = dividerLeftCard[(size_t) divider];
    const int right = dividerRightCard[(size_t) divider];

    if (left < 0 || right < 0 || cards[(size_t) left] == nullptr || cards[(size_t) right] == nullptr)
        return;

    activeDivider = divider;
    dividerStartMouse = screen;
    // The widths are those on screen when the drag begins. They stay fixed during it, although
    // each step gives the cards new ones.
    dividerStartWidths = { cards[(size_t) left]->getWidth(), cards[(size_t) right]->getWidth() };
    dividerStartWeights = { columnWidthWeights[(size_t) left], columnWidthWeights[(size_t) right] };
}

void StandaloneLumoEditor::dividerDragged (int divider, juce::Point<int> screen)
{
    if (divider != activeDivider || divider < 0 || divider >= kNumDividers)
        return;

    const int left = dividerLeftCard[(size_t) divider];
    const int right = dividerRightCard[(size_t) divider];

    if (left < 0 || right < 0)
        return;

    // The weights follow the width each side has beyond the narrowest column a drag leaves.
    const int total = dividerStartWidths[0] + dividerStartWidths[1];
    // Two columns too small for the minimum on both sides get half their total instead, which
    // keeps the limits below in order.
    const int narrowest = juce::jmin (total / 2, kMinimumDividerColumn);
    // Take widths 500 and 300, a narrowest column of 200 and a weight sum of 2. Dragging 50 px
    // right puts the boundary at 550 and leaves spares of 350 and 50, so the weights become 1.75
    // and 0.25.
    const int boundary = juce::jlimit (narrowest, total - narrowest, dividerStartWidths[0] + (screen.x - dividerStartMouse.x));
    // The pair's sum is kept, and the other columns' weights are not touched. The small floor lets
    // two zero weights be pulled apart again, since any share of zero would stay zero.
    const float weightSum = juce::jmax (dividerStartWeights[0] + dividerStartWeights[1], 0.0001f);
    const int leftSpare = juce::jmax (boundary - narrowest, 0);
    const int rightSpare = juce::jmax (total - narrowest - boundary, 0);

    if (leftSpare + rightSpare > 0)
    {
        columnWidthWeights[(size_t) left] = weightSum * (float) leftSpare / (float) (leftSpare + rightSpare);
        columnWidthWeights[(size_t) right] = weightSum * (float) rightSpare / (float) (leftSpare + rightSpare);
    }
    else
    {
        // Reached when neither side has any spare width, for example a total of twice the
        // narrowest column. An even split also avoids dividing by zero.
        columnWidthWeights[(size_t) left] = columnWidthWeights[(size_t) right] = weightSum / 2.0f;
    }

    layoutMinimalStrip(); // hands the weights to the panel
}

void StandaloneLumoEditor::dividerDragEnded (int divider)
{
    if (divider != activeDivider || divider < 0)
        return;

    // Released before saving, so that later layouts treat this divider like the others. The
    // weights go to the file only here, not on each drag step.
    activeDivider = -1;
    saveMinimalCardWidthWeights();
}

void StandaloneLumoEditor::saveMinimalCardWidthWeights()
{
    if (propertiesFile == nullptr)
        return;

    // Hidden modules are written too, so their weights are kept for when they are shown again.
    for (int i = 0; i < kNumModules; ++i)
        propertiesFile->setValue (settings::cardWidthWeightKey (i), (double) columnWidthWeights[(size_t) i]);

    SettingsFile::saveIfNeeded (*propertiesFile);
}

//==============================================================================
// The toolbar's settings and reset actions

void StandaloneLumoEditor::toggleMinimalStripSettings()
{
    if (minimalStripWindow == nullptr || settingsPanel == nullptr)
        return;

    const auto bounds = minimalStripWindow->getBounds();
    // Must be read before the flag flips, because the current window height includes the panel
    // only if it was open until now.
    const int rowHeight = juce::jmax (bounds.getHeight() - (stripSettingsOpen ? kSettingsPanelHeight : 0),
                                      kMinimumRowHeight);
    minimalStripHeight = rowHeight;
    stripSettingsOpen = ! stripSettingsOpen;
    settingsPanel->syncFromMeters();
    settingsPanel->setVisible (stripSettingsOpen);

    const int height = rowHeight + (stripSettingsOpen ? kSettingsPanelHeight : 0);
    int y = bounds.getY();

    // Up as far as needed to end on the display, but never above its top.
    if (const auto display = getDisplayContainingMinimalStrip())
    {
        const auto user = display->userArea;

        // On a user area from 0 to 1040, a strip at y 700 that grows to 600 px moves up to 440.
        // The shift is not stored as the saved position, and closing the panel does not undo it.
        if (y + height > user.getBottom())
            y = juce::jmax (user.getBottom() - height, user.getY());
    }

    minimalStripWindow->setBounds (bounds.getX(), y, bounds.getWidth(), height);
    stripBounds = minimalStripWindow->getBounds();
    layoutMinimalStrip();
}

void StandaloneLumoEditor::resetMinimalStripLayout()
{
    if (minimalStripWindow == nullptr)
        return;

    // The reset applies to the display the strip is on now, which may differ from the one it was
    // opened on.
    const auto display = getDisplayContainingMinimalStrip();

    if (! display.has_value() || display->userArea.isEmpty())
        return;

    const auto user = display->userArea;
    const int width = getAutomaticStripWidth (user.getWidth());
    const int rowHeight = juce::jmin (user.getHeight(), kDefaultRowHeight);
    const int height = rowHeight + (stripSettingsOpen ? kSettingsPanelHeight : 0);
    const int x = user.getX() + (user.getWidth() - width) / 2;
    // Only x is centred; y stays where the strip is unless the new height needs it moved.
    const int y = clampStart (minimalStripWindow->getY(), height, user.getY(), user.getBottom());

    minimalStripWindow->setBounds (x, y, width, height);
    stripBounds = minimalStripWindow->getBounds();
    // The automatic width is stored as a fixed number, so the next entry uses it as a stored size
    // instead of calculating 90 % again.
    minimalStripWidth = width;
    minimalStripHeight = rowHeight;
    savedStripScreenX = x;
    savedStripScreenY = y;
    hasSavedStripPosition = true;

    // Equal weights must be in place before both calls below, since one writes them to the file
    // and the other lays the columns out from them.
    columnWidthWeights.fill (1.0f);
    saveMinimalCardWidthWeights();
    layoutMinimalStrip(); // hands the weights to the panel

    if (propertiesFile != nullptr)
    {
        propertiesFile->setValue (settings::minimalStripWidth.name, width);
        propertiesFile->setValue (settings::minimalStripHeight.name, rowHeight);
        writeScreenPosition (*propertiesFile, { x, y });
        propertiesFile->setValue (settings::minimalStripLayoutVersion.name, settings::currentStripLayoutVersion);
        SettingsFile::saveIfNeeded (*propertiesFile);
    }
}
} // namespace orbantis
