// The bus routing window: the routing mode, the route matrix and the displayed sources.
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"

namespace
{
using orbantis::OrbantisLookAndFeel;

// DRY A and WET C blue, DRY B and WET A yellow, DRY C and WET B pink.
juce::Colour dryColour (int source, bool light)
{
    switch (source)
    {
        case 1: return light ? juce::Colour (0xffc26a00) : OrbantisLookAndFeel::accentYellow;
        case 2: return light ? juce::Colour (0xffc2185b) : OrbantisLookAndFeel::accentPink;
        // Besides source 0, a value other than 1 or 2 also ends here, so the function has a colour
        // for whatever it is given.
        default: return light ? juce::Colour (0xff006d9c) : OrbantisLookAndFeel::accentBlue;
    }
}

juce::Colour wetColour (int slot, bool light)
{
    // The slot is shifted by one place before the DRY palette is read: slot 0 reads source 1, slot
    // 1 reads source 2, slot 2 wraps to source 0. A route between equal letters therefore joins
    // two different colours, which paint() blends along the line, while DRY A to WET C stays
    // within one colour.
    return dryColour (slot == 0 ? 1 : slot == 1 ? 2 : 0, light);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// Strips cut from the top of a column, each at most the height still left: (top, height).
struct Strips
{
    int top, left;

    // Once the height is used up, further strips have height 0 and sit at the bottom edge, so rows
    // collapse instead of running out of the panel. With 50 left, asking for 40 and then 16 gives
    // 40 and 10.
    std::pair<int, int> take (int amount)
    {
        const auto taken = juce::jmin (left, amount);
        const std::pair<int, int> strip { top, taken };
        top += taken;
        left -= taken;
        return strip;
    }
};

juce::Rectangle<float> toFloat (int x, int y, int w, int h)
{
    return juce::Rectangle<int> (x, y, w, h).toFloat();
}
} // namespace

//==============================================================================
AudioDoctorTools::BusRoutingComponent::BusRoutingComponent (
    const DisplaySlots& slots, const Routes& initialRoutes, bool mixed,
    std::function<void (int, SourceSlot)> displaySlotHandler, std::function<void (PluginSlot, int, bool)> routeHandler,
    std::function<void (bool)> modeHandler, bool lightTheme, juce::LookAndFeel* comboLook)
    : displaySlots (slots), routes (initialRoutes), mixedRouting (mixed),
      onDisplaySlotChanged (std::move (displaySlotHandler)), onRouteChanged (std::move (routeHandler)),
      onModeChanged (std::move (modeHandler)), light (lightTheme)
{
    // The ids carry meaning: modeComboChanged() takes id 2 as mixed routing and the other id as
    // controlled.
    modeCombo.addItem ("Controlled", 1);
    modeCombo.addItem ("Mix", 2);
    modeCombo.setSelectedId (mixedRouting ? 2 : 1, juce::dontSendNotification);
    modeCombo.onChange = [this] { modeComboChanged(); };

    for (int index = 0; index < 3; ++index)
    {
        auto& combo = displayCombos[(size_t) index];

        // A juce::ComboBox keeps id 0 for "nothing selected", so the ids are the slot plus one;
        // displayComboChanged() takes the one off again.
        for (int slot = 0; slot < kSourceSlotCount; ++slot)
            combo.addItem (sourceSlotLabel (slot), slot + 1);

        combo.setSelectedId ((int) displaySlots[(size_t) index] + 1, juce::dontSendNotification);
        combo.onChange = [this, index] { displayComboChanged (index); };
    }

    for (auto* combo : { &modeCombo, &displayCombos[0], &displayCombos[1], &displayCombos[2] })
    {
        // The look and feel is borrowed, not owned: it has to outlive this component, whose
        // destructor detaches it from the combos.
        combo->setLookAndFeel (comboLook);
        addAndMakeVisible (*combo);
    }

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        for (int source = 0; source < 3; ++source)
        {
            // Row-major index, one row of three per plug-in slot: slot 1 with source 2 is button
            // 5. syncRouteButtons(), routeButtonClicked() and resized() use the same formula.
            auto& button = routeButtons[(size_t) (slot * 3 + source)];
            // The button flips its own state before onClick runs, so routeButtonClicked() reads
            // the state the user asked for, not the one before the click.
            button.setClickingTogglesState (true);
            button.onClick = [this, slot, source] { routeButtonClicked (slot, source); };
            addAndMakeVisible (button);
        }
    }

    syncRouteButtons();
}

AudioDoctorTools::BusRoutingComponent::~BusRoutingComponent()
{
    // Done while the combos still exist: JUCE asserts when a look and feel is destroyed while
    // components still refer to it.
    for (auto* combo : { &modeCombo, &displayCombos[0], &displayCombos[1], &displayCombos[2] })
        combo->setLookAndFeel (nullptr);
}

void AudioDoctorTools::BusRoutingComponent::reduceToControlled (Routes& matrix)
{
    for (auto& row : matrix)
    {
        // A row {false, true, true} finds index 1 and becomes {false, true, false}. A row with no
        // route finds its end, is given index 0 and becomes {true, false, false}. Afterwards a row
        // holds exactly one route, which routeButtonClicked() relies on in controlled mode.
        const auto first = std::find (row.begin(), row.end(), true);
        const auto kept = first == row.end() ? 0 : (int) std::distance (row.begin(), first);
        row = { kept == 0, kept == 1, kept == 2 };
    }
}

void AudioDoctorTools::BusRoutingComponent::syncRouteButtons()
{
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        for (int source = 0; source < 3; ++source)
            routeButtons[(size_t) (slot * 3 + source)].setToggleState (routes[(size_t) slot][(size_t) source],
                                                                        juce::dontSendNotification);
}

void AudioDoctorTools::BusRoutingComponent::modeComboChanged()
{
    mixedRouting = modeCombo.getSelectedId() == 2;

    // Going to Mix leaves the matrix as it is, since one route per row is valid there too. Going
    // to Controlled drops the extra routes for good; switching back does not restore them.
    if (! mixedRouting)
    {
        reduceToControlled (routes);
        syncRouteButtons();
    }

    // The callback carries the mode alone, not the reduced matrix, so a listener with a matrix of
    // its own has to reduce it by the same rule to stay in step.
    if (onModeChanged)
        onModeChanged (mixedRouting);

    repaint();
}

void AudioDoctorTools::BusRoutingComponent::displayComboChanged (int index)
{
    const auto id = displayCombos[(size_t) index].getSelectedId();
    // Id 1, and id 0 for no selection, both give DRY A; from 2 upwards the slot is the id minus
    // one, so id 3 gives slot 2. The range check keeps the cast within the known slots.
    const auto slot = id >= 2 && id <= kSourceSlotCount ? (SourceSlot) (id - 1) : dryA;
    displaySlots[(size_t) index] = slot;

    if (onDisplaySlotChanged)
        onDisplaySlotChanged (index, slot);

    repaint();
}

void AudioDoctorTools::BusRoutingComponent::routeButtonClicked (int slot, int source)
{
    auto& button = routeButtons[(size_t) (slot * 3 + source)];
    const auto enabled = button.getToggleState();
    auto& row = routes[(size_t) slot];

    if (mixedRouting)
    {
        // In Mix mode a row may hold several routes or none, so switching the last one off is
        // accepted.
        row[(size_t) source] = enabled;
    }
    else if (! enabled)
    {
        // The row's only route cannot be switched off in controlled routing.
        button.setToggleState (true, juce::dontSendNotification);
        return;
    }
    else
    {
        // Picking a source replaces the whole row. The toggle of the source that lost its route
        // still shows on, so the buttons are set again from the matrix.
        row = { source == 0, source == 1, source == 2 };
        syncRouteButtons();
    }

    // In controlled routing this is the one notification for the change: the route that was
    // switched off is not reported, so the listener has to treat the new one as replacing the row.
    // A refused click has already returned above and reports nothing.
    if (onRouteChanged)
        onRouteChanged ((PluginSlot) slot, source, mixedRouting ? enabled : true);

    // The route lines are drawn by this component, not by the toggles, so they need a repaint of
    // their own.
    repaint();
}

void AudioDoctorTools::BusRoutingComponent::resized()
{
    // Margins of 34 px at the sides and 30 px above and below frame the layout, and differences
    // that could go negative are held at 0. At 960 by 560 the usable area is 892 by 500: the
    // header takes 58, the panels start at y 88 and are 442 high, the left one is 280 wide, and
    // after a gap of 28 the right one starts at x 342 and is 584 wide.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto usableWidth = juce::jmax (w - 68, 0);
    const auto usableHeight = juce::jmax (h - 60, 0);
    const auto header = juce::jmin (usableHeight, 58);
    const auto panelTop = 30 + header;
    const auto panelHeight = usableHeight - header;
    const auto leftWidth = juce::jmin (usableWidth, 280);
    const auto gap = juce::jmin (usableWidth - leftWidth, 28);
    const auto rightX = 34 + leftWidth + gap;
    const auto rightWidth = usableWidth - leftWidth - gap;

    leftPanel = toFloat (34, panelTop, leftWidth, panelHeight);
    rightPanel = toFloat (rightX, panelTop, rightWidth, panelHeight);

    // Left panel: the mode caption and combo, then the three display rows.
    Strips left { panelTop + 34, juce::jmax (panelHeight - 68, 0) };
    const auto take = [&left] (int amount) { return left.take (amount); };

    // In a panel 442 high starting at y 88, the strips start at 122 with 374 to share. The caption
    // takes 122 to 144, the combo's strip 144 to 184, and the display rows begin at 200, 264 and
    // 328, using 260 in total.
    const auto [captionTop, captionHeight] = take (22);
    modeCaption = toFloat (34, captionTop, leftWidth, captionHeight);
    const auto [modeTop, modeHeight] = take (40);
    // Raising the size to at least 8 before subtracting the 8 px inset keeps a collapsed strip
    // from giving a negative size.
    modeCombo.setBounds (38, modeTop + 4, juce::jmax (leftWidth, 8) - 8, juce::jmax (modeHeight, 8) - 8);
    take (16);

    for (size_t index = 0; index < 3; ++index)
    {
        const auto [rowTop, rowHeight] = take (54);
        const auto labelWidth = juce::jmin (leftWidth, 92);
        displayLabels[index] = toFloat (34, rowTop, labelWidth, rowHeight);
        displayCombos[index].setBounds (34 + labelWidth + 4, rowTop + 7, juce::jmax (leftWidth - labelWidth - 8, 0),
                                        juce::jmax (rowHeight, 14) - 14);

        if (index < 2)
            take (10);
    }

    // Right panel: three DRY columns with their icons above three rows of toggles, each
    // row ending in its WET badge and label.
    const auto innerX = rightX + 8;
    const auto innerY = panelTop + 34;
    const auto innerWidth = juce::jmax (rightWidth - 16, 0);
    const auto innerHeight = juce::jmax (panelHeight - 68, 0);
    // About 170 px are kept for the badges and labels and the rest is split in three, but a column
    // asks for at least 76. An inner width of 568 gives (568 - 170) / 3 = 132 per column.
    const auto columnWidth = juce::jmax (76, (innerWidth - 170) / 3);
    const auto band = juce::jmin (innerHeight, 62);
    const auto strip = juce::jmin (innerHeight, 24);
    std::array<int, 3> columnX {}, columnW {};
    auto widthLeft = innerWidth;
    auto x = innerX;

    for (size_t column = 0; column < 3; ++column)
    {
        columnX[column] = x;
        // The minimum width can ask for more than there is, so a column is cut to what is left: an
        // inner width of 200 gives columns of 76, 76 and 48.
        columnW[column] = juce::jmin (widthLeft, columnWidth);
        x += columnW[column];
        widthLeft -= columnW[column];
        dryHeaders[column] = toFloat (columnX[column], innerY, columnW[column], strip);
        // The icon is centred in the part of the band below the header text: with a band of 62 and
        // a text strip of 24, it starts 24 + (62 - 24 - 28) / 2 = 29 px below the inner top.
        dryIcons[column] = toFloat (columnX[column] + (columnW[column] - 28) / 2, innerY + strip + (band - strip - 28) / 2, 28, 28);
    }

    // What the columns leave over goes to the WET side, after 8 px of padding on both sides. With
    // 172 left, the room is 156: 30 for the badge and 126 for its label.
    const auto cellsEnd = x;
    const auto labelRoom = juce::jmax (widthLeft - 16, 0);
    const auto badgeRoom = juce::jmin (labelRoom, 30);
    Strips rows { innerY + band, innerHeight - band };
    const auto takeRow = [&rows] (int amount) { return rows.take (amount); };

    takeRow (6);

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        const auto [top, rowHeight] = takeRow (78);

        for (size_t column = 0; column < 3; ++column)
            routeButtons[(size_t) slot * 3 + column].setBounds (columnX[column] + (columnW[column] - 30) / 2,
                                                                top + (rowHeight - 30) / 2, 30, 30);

        wetBadges[(size_t) slot] = toFloat (cellsEnd + 8 + (badgeRoom - 28) / 2, top + (rowHeight - 28) / 2, 28, 28);
        wetLabels[(size_t) slot] = toFloat (cellsEnd + 8 + badgeRoom, top, labelRoom - badgeRoom, rowHeight);

        if (slot < kPluginSlotCount - 1)
            takeRow (12);
    }
}

void AudioDoctorTools::BusRoutingComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto title = juce::Colour (light ? 0xff17202du : 0xfff3eee4u);
    const auto secondary = juce::Colour (light ? 0xff5b6470u : 0xb8c9d2deu);

    g.fillAll (juce::Colour (light ? 0xfff5f7fau : 0xff07080bu));
    g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) 0xe0) : juce::Colour (0xd10b1017));
    g.fillRoundedRectangle (18.0f, 18.0f, juce::jmax (w - 36.0f, 0.0f), juce::jmax (h - 36.0f, 0.0f), 18.0f);
    g.setColour (light ? juce::Colour (0x291e2530) : juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.drawRoundedRectangle (18.5f, 18.5f, juce::jmax (w - 37.0f, 0.0f), juce::jmax (h - 37.0f, 0.0f), 18.0f, 1.0f);

    const auto usableWidth = juce::jmax (getWidth() - 68, 0);
    const auto titleHeight = juce::jmin (juce::jmax (getHeight() - 48, 0), 42);
    // The subtitle shares the title's block and is aligned to its bottom: with heights of 42 and
    // 18 it runs from y 48 to 66, at the right, while the title stands at the left.
    const auto subtitleHeight = juce::jmin (juce::jmax (getHeight() - 48, 0), 18);
    g.setColour (title);
    g.setFont (boldFont (22.0f));
    g.drawText ("Audio Doctor Bus Routing", 34, 24, usableWidth, titleHeight, juce::Justification::centredLeft, true);
    g.setColour (secondary);
    // This font stays set for the rest of paint(), so the captions, slot labels and display labels
    // below are drawn with it too.
    g.setFont (boldFont (13.0f));
    g.drawText (mixedRouting ? "Mix mode: several DRY sources are summed before each WET render."
                             : "Controlled mode: each WET renders exactly one DRY source.",
                34, 24 + titleHeight - subtitleHeight, usableWidth, subtitleHeight, juce::Justification::centredRight, true);

    g.drawText ("DISPLAY", leftPanel.withHeight (22.0f), juce::Justification::centredLeft, true);
    g.drawText ("ROUTING MODE", modeCaption, juce::Justification::centredLeft, true);
    g.drawText ("DRY INPUTS", rightPanel.withHeight (22.0f), juce::Justification::centredLeft, true);
    g.drawText ("WET BUSES", juce::Rectangle<float> (rightPanel.getRight() - 160.0f, rightPanel.getY(), 150.0f, 22.0f),
                juce::Justification::centredRight, true);

    for (int index = 0; index < 3; ++index)
        g.drawText ("Display " + juce::String (index + 1), displayLabels[(size_t) index], juce::Justification::centredLeft, true);

    for (int source = 0; source < 3; ++source)
    {
        g.setColour (dryColour (source, light));
        g.fillEllipse (dryIcons[(size_t) source].reduced (2.0f));
        g.setColour (title);
        g.drawText (sourceSlotLabel (source), dryHeaders[(size_t) source], juce::Justification::centred, true);
    }

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        g.setColour (wetColour (slot, light));
        g.fillEllipse (wetBadges[(size_t) slot].reduced (2.0f));
        g.setColour (title);
        g.drawText (sourceSlotLabel (wetSlotOf (slot)), wetLabels[(size_t) slot], juce::Justification::centredLeft, true);
    }

    // One line per route, from the DRY icon to the WET badge: a wide soft one 3 px lower, then
    // a thin one; the toggles are drawn above them.
    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        for (int source = 0; source < 3; ++source)
        {
            if (! routes[(size_t) slot][(size_t) source])
                continue;

            // The line takes 55 % of the DRY colour and 45 % of the WET colour, so it shows both
            // of its ends.
            const auto colour = dryColour (source, light).interpolatedWith (wetColour (slot, light), 0.45f);
            const auto from = dryIcons[(size_t) source].getCentre();
            const auto to = wetBadges[(size_t) slot].getCentre();
            // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous
            // between that one and the 0 to 1 float overload.
            g.setColour (colour.withAlpha ((juce::uint8) (light ? 0x47 : 0x3d)));
            g.drawLine ({ from.translated (0.0f, 3.0f), to.translated (0.0f, 3.0f) }, 7.0f);
            g.setColour (colour.withAlpha ((juce::uint8) (light ? 0xe0 : 0xdb)));
            g.drawLine ({ from, to }, 2.2f);
        }
    }
}
