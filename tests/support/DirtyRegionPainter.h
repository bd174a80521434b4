// Paints a window as the Linux windowing layer does on each frame: only the areas its components
// asked to repaint since the last frame, cleared and then painted in one pass clipped to them.
// The window is the child of
// a host on the desktop whose peer is a stand-in that collects those areas (nothing reaches the X
// server), so the frames measure the components' own work. Children of the window can be timed
// one by one: their paints (with their children's) are added up per child.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>
#include <memory>
#include <vector>

namespace orbantis::test
{
// CPU time of the calling thread, in seconds: the frames are timed with it so that other
// processes on a loaded machine do not count.
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

class DirtyRegionPainter
{
public:
    // Moves `window` (the top-level component of the frame) into the host, at the origin.
    explicit DirtyRegionPainter (juce::Component& windowToPaint) : window (windowToPaint)
    {
        if (window.isOnDesktop())
            window.removeFromDesktop();

        host.setBounds (window.getLocalBounds());
        window.setTopLeftPosition (0, 0);
        host.addAndMakeVisible (window);
        host.addToDesktop (0);
        host.setVisible (true);
        canvas = juce::Image (juce::Image::ARGB, host.getWidth(), host.getHeight(), true);
    }

    ~DirtyRegionPainter()
    {
        for (auto* child : timedChildren)
            child->setCachedComponentImage (nullptr);

        host.removeChildComponent (&window);
        host.removeFromDesktop();
    }

    // Times the paints of `child` (a child of the window) from now on; returns its index for
    // getChildSeconds().
    size_t timeChild (juce::Component& child)
    {
        timedChildren.push_back (&child);
        childSeconds.push_back (0.0);
        child.setCachedComponentImage (new Timing (child, childSeconds, childSeconds.size() - 1));
        return childSeconds.size() - 1;
    }

    double getChildSeconds (size_t index) const { return childSeconds[index]; }

    // Asks for the whole window to be painted on the next frame.
    void invalidateAll() { host.repaint(); }

    // The pieces the window holds of what was asked for since the last frame: each is cleared,
    // painted and copied to the screen on its own.
    int countAskedRectangles() const
    {
        auto* peer = dynamic_cast<CollectingPeer*> (host.getPeer());
        return peer != nullptr ? peer->dirty.getNumRectangles() : 0;
    }

    // Paints what was asked for since the last call; returns the area painted, in pixels.
    std::int64_t paintFrame()
    {
        auto* peer = dynamic_cast<CollectingPeer*> (host.getPeer());
        jassert (peer != nullptr);
        auto region = std::move (peer->dirty);
        peer->dirty.clear();
        region.clipTo (host.getLocalBounds());

        if (region.isEmpty())
            return 0;

        std::int64_t area = 0;

        for (const auto& r : region)
            area += (std::int64_t) r.getWidth() * r.getHeight();

        for (const auto& r : region)
            canvas.clear (r);

        juce::LowLevelGraphicsSoftwareRenderer context (canvas, {}, region);
        juce::Graphics g (context);
        host.paintEntireComponent (g, true);
        return area;
    }

    const juce::Image& getCanvas() const noexcept { return canvas; }

private:
    class CollectingPeer final : public juce::ComponentPeer
    {
    public:
        explicit CollectingPeer (juce::Component& c) : ComponentPeer (c, 0) {}

        using ComponentPeer::globalToLocal;
        using ComponentPeer::localToGlobal;

        juce::RectangleList<int> dirty;

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>&, bool) override {}
        juce::Rectangle<int> getBounds() const override { return component.getLocalBounds(); }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p; }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p; }
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return component.getLocalBounds().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return true; }
        void toFront (bool) override {}
        void toBehind (ComponentPeer*) override {}
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>& area) override { dirty.add (area); }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    };

    class Host final : public juce::Component
    {
    public:
        juce::ComponentPeer* createNewPeer (int, void*) override { return new CollectingPeer (*this); }
    };

    // Stands in for a child's cached image: paints it as usual and adds up the time.
    class Timing final : public juce::CachedComponentImage
    {
    public:
        Timing (juce::Component& c, std::vector<double>& all, size_t i) : component (c), seconds (all), index (i) {}

        void paint (juce::Graphics& g) override
        {
            const auto start = threadCpuSeconds();
            component.paintEntireComponent (g, false);
            seconds[index] += threadCpuSeconds() - start;
        }

        bool invalidateAll() override { return true; }
        bool invalidate (const juce::Rectangle<int>&) override { return true; }
        void releaseResources() override {}

    private:
        juce::Component& component;
        std::vector<double>& seconds;
        size_t index;
    };

    juce::Component& window;
    Host host;
    juce::Image canvas;
    std::vector<juce::Component*> timedChildren;
    std::vector<double> childSeconds;
};
} // namespace orbantis::test
