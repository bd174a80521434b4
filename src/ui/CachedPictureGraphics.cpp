#include "ui/CachedPictureGraphics.h"

namespace orbantis
{
CachedPictureGraphics::Observer CachedPictureGraphics::observer;
CachedPictureGraphics::CopyObserver CachedPictureGraphics::copyObserver;

void CachedPictureGraphics::pictureCopied (const juce::Image& from, const juce::Image& to)
{
    if (copyObserver != nullptr)
        copyObserver (from, to);
}

CachedPictureGraphics::CachedPictureGraphics (juce::Image& image)
{
    if (observer == nullptr || ! image.isValid())
    {
        graphics = std::make_unique<juce::Graphics> (image);
        return;
    }

    context = image.createLowLevelContext();
    observing = observer (*context, image);
    graphics = std::make_unique<juce::Graphics> (observing != nullptr ? *observing : *context);
}

CachedPictureGraphics::~CachedPictureGraphics()
{
    // The graphics goes first, then the observer (which may report on its way out), then the
    // picture's own context.
    graphics.reset();
    observing.reset();
    context.reset();
}
} // namespace orbantis
