#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace orbantis
{
// The graphics a view draws one of its cached pictures with (scales, readouts, card headers),
// which it then blits while painting. A test may set an observer that sees everything drawn
// into such pictures, so that it can check their texts where they end up on screen.
class CachedPictureGraphics
{
public:
    explicit CachedPictureGraphics (juce::Image& image);
    ~CachedPictureGraphics();

    juce::Graphics& get() noexcept { return *graphics; }

    // Given the picture's own context and the picture, the context to draw through instead
    // (which passes everything on to the picture's).
    using Observer = std::function<std::unique_ptr<juce::LowLevelGraphicsContext> (juce::LowLevelGraphicsContext&,
                                                                                    const juce::Image&)>;
    static Observer observer;

    // A picture copied whole into another (a layer's background into the picture drawn over
    // it): tells the copy observer, which then knows the copy to carry the first one's texts.
    static void pictureCopied (const juce::Image& from, const juce::Image& to);

    using CopyObserver = std::function<void (const juce::Image& from, const juce::Image& to)>;
    static CopyObserver copyObserver;

private:
    std::unique_ptr<juce::LowLevelGraphicsContext> context, observing;
    std::unique_ptr<juce::Graphics> graphics;

    JUCE_DECLARE_NON_COPYABLE (CachedPictureGraphics)
};
} // namespace orbantis
