// The framework's queued call for an embedded view, made as its LV2 host makes the view of every
// plug-in's own editor (a window of the framework's own, embedded by a component that does not
// let it resize the component): it runs while the view is there and is dropped once the view was
// destroyed before its turn, where it would have run on the freed embedding.
#include "platform/EmbeddedViewCalls.h"
#include "support/DispatchMessages.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

namespace juce
{
// The framework's hand-over of an X event to its embeddings, as its window system calls it.
bool juce_handleXEmbedEvent (ComponentPeer*, void*);
} // namespace juce

namespace orbantis::platform
{
namespace
{
using test::dispatchMessagesUntil;

// The plug-in's window would sit in inner; outer embeds inner's window in the editor.
struct EmbeddedView
{
    struct Inner : juce::XEmbedComponent
    {
        Inner() : XEmbedComponent (true, true) { addToDesktop (0); }
    };

    EmbeddedView() { outer.setBounds (0, 0, 200, 100); }

    ::Window innerWindow() const { return (::Window) inner.getPeer()->getNativeHandle(); }

    Inner inner;
    juce::XEmbedComponent outer { (unsigned long) inner.getPeer()->getNativeHandle(), true, false };
};

// Hands the framework a ConfigureNotify of the view's inner window (what the X server sends when
// the plug-in resizes it): the framework queues its call for the embedding.
void handOverConfigureNotify (const EmbeddedView& view)
{
    XEvent event {};
    event.type = ConfigureNotify;
    event.xconfigure.window = event.xconfigure.event = view.innerWindow();
    event.xconfigure.width = 200;
    event.xconfigure.height = 100;
    ASSERT_TRUE (juce::juce_handleXEmbedEvent (nullptr, &event)) << "the framework did not take the event";
}

// Dispatches until every call queued before this one has had its turn.
void dispatchQueuedCalls()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    ASSERT_TRUE (dispatchMessagesUntil ([done] { return *done; }));
}

TEST (EmbeddedViewCalls, AQueuedCallRunsWhileTheViewIsThereAndIsDroppedOnceItIsGone)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

    const auto droppedBefore = EmbeddedViewCalls::getDroppedCount();

    auto view = std::make_unique<EmbeddedView>();
    handOverConfigureNotify (*view);
    dispatchQueuedCalls();
    EXPECT_EQ (EmbeddedViewCalls::getDroppedCount(), droppedBefore) << "the call for a view still there was dropped";

    // The editor closed while the call waits: the view goes before the call's turn.
    handOverConfigureNotify (*view);
    view.reset();
    dispatchQueuedCalls();
    EXPECT_EQ (EmbeddedViewCalls::getDroppedCount(), droppedBefore + 1);
}
} // namespace
} // namespace orbantis::platform
