// The user area of each display cut to the work area the desktop publishes, and the safe area
// that keeps popup menus off the panels.
#include "platform/DesktopWorkArea.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbantis::platform
{
namespace
{
using Rect = juce::Rectangle<int>;

// The user area starts as the whole display, so a difference found later was made by the function
// under test.
juce::Displays::Display makeDisplay (Rect area, double scale = 1.0)
{
    juce::Displays::Display display;
    display.totalArea = display.userArea = area;
    display.scale = scale;
    return display;
}

TEST (DesktopWorkArea, EachDisplayKeepsItsPartInsideThePublishedWorkArea)
{
    // workAreas may be empty, hold one area shared by several displays or one for each. expected
    // has one entry for each display, in the same order.
    struct Case
    {
        const char* what;
        std::vector<Rect> displays;
        std::vector<Rect> workAreas;
        std::vector<Rect> expected;
    };

    // In the spanning row the work area runs from y 30 to 1080. The first display keeps 1080 - 30
    // = 1050 lines, and the second, which ends at 1024, keeps 1024 - 30 = 994. The display at x
    // 5000 meets no work area: a plain intersection would leave it empty, so it has to keep its
    // whole area.
    const Case cases[] = {
        { "nothing published: whole displays", { { 0, 0, 1920, 1080 } }, {}, { { 0, 0, 1920, 1080 } } },
        { "a top panel and a bottom dock", { { 0, 0, 1920, 1080 } }, { { 0, 32, 1920, 1000 } }, { { 0, 32, 1920, 1000 } } },
        { "one work area spanning two displays with a panel on the first",
          { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 } }, { { 0, 30, 3200, 1050 } },
          { { 0, 30, 1920, 1050 }, { 1920, 30, 1280, 994 } } },
        { "one work area per monitor", { { 0, 0, 1920, 1080 }, { 1920, 0, 1280, 1024 } },
          { { 0, 0, 1920, 1040 }, { 1920, 28, 1280, 996 } }, { { 0, 0, 1920, 1040 }, { 1920, 28, 1280, 996 } } },
        { "a display outside every work area stays whole", { { 0, 0, 1920, 1080 }, { 5000, 0, 800, 600 } },
          { { 0, 30, 1920, 1050 } }, { { 0, 30, 1920, 1050 }, { 5000, 0, 800, 600 } } },
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::Displays::Display> displays;

        for (const auto& area : c.displays)
            displays.add (makeDisplay (area));

        DesktopWorkArea::applyWorkAreas (displays, juce::Array<Rect> (c.workAreas.data(), (int) c.workAreas.size()));

        for (int i = 0; i < displays.size(); ++i)
        {
            EXPECT_EQ (displays[i].userArea, c.expected[(size_t) i]) << c.what << ", display " << i;
            // Only the user area and the insets may change; the display's own size stays as it
            // was.
            EXPECT_EQ (displays[i].totalArea, c.displays[(size_t) i]) << c.what;

            // Where the framework keeps popup menus: the same part.
            EXPECT_EQ (displays[i].safeAreaInsets.subtractedFrom (displays[i].totalArea), c.expected[(size_t) i])
                << c.what << ", display " << i;
        }
    }
}

TEST (DesktopWorkArea, AScaledDisplayTakesTheWorkAreaInItsOwnUnits)
{
    juce::Array<juce::Displays::Display> displays { makeDisplay ({ 0, 0, 1280, 720 }, 2.0) };
    // The work area is in pixels and the display in units of two pixels: 64 / 2 = 32, 2560 / 2 =
    // 1280 and 1376 / 2 = 688. The result ends at 32 + 688 = 720, the display's lower edge, so
    // only the top is cut.
    DesktopWorkArea::applyWorkAreas (displays, juce::Array<Rect> { Rect (0, 64, 2560, 1376) });
    EXPECT_EQ (displays[0].userArea, Rect (0, 32, 1280, 688));
}

TEST (DesktopWorkArea, ADisplayWithoutARefreshRateIsGivenSixtyHertz)
{
    juce::Array<juce::Displays::Display> displays { makeDisplay ({ 0, 0, 1920, 1080 }), makeDisplay ({ 1920, 0, 800, 600 }),
                                                    makeDisplay ({ 2720, 0, 800, 600 }) };
    // The first display's rate is left unset and the third's is zero. Both count as having no
    // rate, while the known 144 must be kept.
    displays.getReference (1).verticalFrequencyHz = 144.0;
    displays.getReference (2).verticalFrequencyHz = 0.0;

    DesktopWorkArea::applyDefaultRefreshRate (displays);

    EXPECT_EQ (displays[0].verticalFrequencyHz, 60.0);
    EXPECT_EQ (displays[1].verticalFrequencyHz, 144.0);
    EXPECT_EQ (displays[2].verticalFrequencyHz, 60.0);
}
} // namespace
} // namespace orbantis::platform
