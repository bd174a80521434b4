#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace orbantis::test
{
// Moves this process onto the X server that a ctest fixture started: the fixture's folder is in
// the environment variable, the display's name (":N") in the file "display" there. Call it
// before the framework first opens the display. Nothing when the variable or the file is
// missing.
inline std::optional<juce::String> useFixtureXServer (const char* folderVariable)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (folderVariable, {});

    if (folder.isEmpty())
        return std::nullopt;

    const auto name = juce::File (folder).getChildFile ("display").loadFileAsString().trim();

    if (! name.startsWithChar (':'))
        return std::nullopt;

    ::setenv ("DISPLAY", name.toRawUTF8(), 1);
    return name;
}

// The private X server with two displays side by side that ctest's fixture two_display_x_server
// starts (tests/support/two-display-x-server.sh). Tests that carry ORBANTIS_TWO_DISPLAY_PROPERTIES
// find its folder in ORBANTIS_TWO_DISPLAY_FOLDER; the display's name is in the file "display"
// there. Its Xinerama heads are 1600 x 1200 at (0, 0) and 1280 x 1024 at (1600, 0); no window
// manager and no compositor run on it.
//
// Each test runs in a process of its own, so a test moves this process onto that server by
// setting DISPLAY before the framework first opens the display (its first window or display
// query). Nothing when the variable or the file is missing.
inline std::optional<juce::String> useTwoDisplayXServer()
{
    return useFixtureXServer ("ORBANTIS_TWO_DISPLAY_FOLDER");
}

// The two displays of that server as the framework lists them, left first; nothing unless
// there are exactly two side by side.
struct TwoDisplays
{
    juce::Rectangle<int> left, right;

    juce::Rectangle<int> getUnion() const { return left.getUnion (right); }
};

inline std::optional<TwoDisplays> findTwoDisplays()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

    if (displays.size() != 2)
        return std::nullopt;

    auto a = displays[0].totalArea, b = displays[1].totalArea;

    if (b.getX() < a.getX())
        std::swap (a, b);

    if (a.getRight() != b.getX())
        return std::nullopt;

    return TwoDisplays { a, b };
}
} // namespace orbantis::test
