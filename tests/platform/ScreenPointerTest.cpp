// The pointer's position and buttons from one question, on the test display: the pointer is
// moved and its buttons pressed through the XTest extension, and the answers are compared with
// the framework's own two questions. The question is asked only when the server's raw input
// events say the pointer changed, when a warp (which makes none) may have moved it, or when told
// to forget the last answer.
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

    // Moves the pointer as a program does, without an input event.
    void warpTo (juce::Point<int> physical)
    {
        XWarpPointer (display, None, RootWindow (display, DefaultScreen (display)), 0, 0, 0, 0, physical.x,
                      physical.y);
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
        { "pressed without moving", { 51, 901 }, 1, 1.0f, true },
        { "another button without moving", { 51, 901 }, 3, 1.0f, true },
        { "released without moving", { 51, 901 }, 0, 1.0f, false },
        { "a global scale divides the position", { 901, 333 }, 1, 1.5f, true },
        { "a global scale below one", { 123, 77 }, 0, 0.75f, false },
    };

    ASSERT_TRUE (platform::ScreenPointer::isWatchingInput());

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
juce::Point<float> queryPosition()
{
    const auto answer = platform::ScreenPointer::query();
    return answer.has_value() ? answer->position : juce::Point<float> (-2.0f, -2.0f);
}

TEST (ScreenPointer, AnUnchangedPointerCostsNoRequestAndAMoveIsSeenAtOnce)
{
    FakePointer pointer;
    ASSERT_TRUE (pointer.isOpen());
    ASSERT_TRUE (platform::ScreenPointer::isWatchingInput());

    pointer.moveTo ({ 200, 100 });
    ASSERT_EQ (queryPosition(), juce::Point<float> (200.0f, 100.0f));

    // Repeated queries within the answer's lifetime write nothing to the server. A run that
    // took longer than the lifetime (a loaded machine) may ask once more: try it again.
    bool checked = false;

    for (int attempt = 0; attempt < 5 && ! checked; ++attempt)
    {
        queryPosition();
        const auto startMs = juce::Time::getMillisecondCounter();
        const auto requestsBefore = platform::ScreenPointer::getRequestsSent();

        for (int i = 0; i < 50; ++i)
            EXPECT_EQ (queryPosition(), juce::Point<float> (200.0f, 100.0f));

        const auto requestsAfter = platform::ScreenPointer::getRequestsSent();

        if (juce::Time::getMillisecondCounter() - startMs < platform::ScreenPointer::unwatchedAnswerLifetimeMs)
        {
            EXPECT_EQ (requestsAfter, requestsBefore);
            checked = true;
        }
    }

    EXPECT_TRUE (checked);

    // A move through the input system is seen by the next query, and costs one question.
    const auto requestsBeforeMove = platform::ScreenPointer::getRequestsSent();
    pointer.moveTo ({ 201, 100 });
    EXPECT_EQ (queryPosition(), juce::Point<float> (201.0f, 100.0f));
    EXPECT_EQ (platform::ScreenPointer::getRequestsSent(), requestsBeforeMove + 1);
}

TEST (ScreenPointer, AWarpIsSeenOnceTheUnwatchedLifetimeHasPassed)
{
    FakePointer pointer;
    ASSERT_TRUE (pointer.isOpen());

    pointer.moveTo ({ 300, 300 });
    ASSERT_EQ (queryPosition(), juce::Point<float> (300.0f, 300.0f));

    pointer.warpTo ({ 900, 700 });
    juce::Thread::sleep (static_cast<int> (platform::ScreenPointer::unwatchedAnswerLifetimeMs));
    EXPECT_EQ (queryPosition(), juce::Point<float> (900.0f, 700.0f));

    // The input system's next move after the warp is seen at once again.
    pointer.moveTo ({ 10, 20 });
    EXPECT_EQ (queryPosition(), juce::Point<float> (10.0f, 20.0f));
}

TEST (ScreenPointer, AWarpIsSeenAtOnceOnceTheAnswerIsForgotten)
{
    FakePointer pointer;
    ASSERT_TRUE (pointer.isOpen());

    pointer.moveTo ({ 300, 300 });
    ASSERT_EQ (queryPosition(), juce::Point<float> (300.0f, 300.0f));

    pointer.warpTo ({ 900, 700 });
    platform::ScreenPointer::forgetAnswer();
    EXPECT_EQ (queryPosition(), juce::Point<float> (900.0f, 700.0f));
}
} // namespace
} // namespace orbantis
