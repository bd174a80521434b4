// The pointer's position and buttons from one question, on the test display: the pointer is
// moved and its buttons pressed through the XTest extension, and the answers are compared with
// the framework's own two questions.
#include "platform/ScreenPointer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orbantis
{
namespace
{
// A connection of the test's own that moves the pointer and presses its buttons; every button
// it pressed is released when it goes.
class FakePointer
{
public:
    FakePointer() : display (XOpenDisplay (nullptr)) {}

    ~FakePointer()
    {
        if (display == nullptr)
            return;

        if (heldButton != 0)
            press (heldButton, false);

        XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    void moveTo (juce::Point<int> physical)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), physical.x, physical.y, CurrentTime);
        XSync (display, False);
    }

    // Holds `button` (1 to 5; 0: none) and releases the one held before.
    void hold (unsigned int button)
    {
        if (heldButton != 0)
            press (heldButton, false);

        if (button != 0)
            press (button, true);

        heldButton = button;
    }

private:
    void press (unsigned int button, bool down)
    {
        XTestFakeButtonEvent (display, button, down ? True : False, CurrentTime);
        XSync (display, False);
    }

    Display* display = nullptr;
    unsigned int heldButton = 0;
};

// Restores the framework's global scale factor.
struct GlobalScaleGuard
{
    ~GlobalScaleGuard() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};

TEST (ScreenPointer, AnswersAsTheFrameworkDoesForEveryPositionButtonAndScale)
{
    FakePointer pointer;
    ASSERT_TRUE (pointer.isOpen());
    const GlobalScaleGuard scaleGuard;

    // The framework asks the server for the buttons once it has a window (before, it answers
    // from the events it has seen).
    juce::Component window;
    window.setBounds (1500, 600, 10, 10);
    window.addToDesktop (0);

    struct Case
    {
        const char* what;
        juce::Point<int> physical;
        unsigned int button;
        float globalScale;
        bool anyButtonDown;
    };

    const Case cases[] = {
        { "no button, top left", { 0, 0 }, 0, 1.0f, false },
        { "no button, inside", { 317, 211 }, 0, 1.0f, false },
        { "left button", { 640, 480 }, 1, 1.0f, true },
        { "middle button", { 1000, 20 }, 2, 1.0f, true },
        { "right button, bottom right", { 1919, 1079 }, 3, 1.0f, true },
        { "a wheel button is no mouse button", { 50, 900 }, 4, 1.0f, false },
        { "released again", { 51, 901 }, 0, 1.0f, false },
        { "a global scale divides the position", { 901, 333 }, 1, 1.5f, true },
        { "a global scale below one", { 123, 77 }, 0, 0.75f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Desktop::getInstance().setGlobalScaleFactor (c.globalScale);
        pointer.moveTo (c.physical);
        pointer.hold (c.button);

        const auto answer = platform::ScreenPointer::query();
        ASSERT_TRUE (answer.has_value());

        const auto framework = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
        EXPECT_EQ (answer->position, framework);
        EXPECT_EQ (answer->position, c.physical.toFloat() / c.globalScale);

        EXPECT_EQ (answer->anyButtonDown, c.anyButtonDown);
        EXPECT_EQ (answer->anyButtonDown, juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown());
    }
}
} // namespace
} // namespace orbantis
