/*
 * Draws a two-state image button, falling back to a text label, and reports clicks to a callback.
 * Painting reads the public images, `lit` and `hover`, and nothing here changes them. The two
 * static helpers prepare artwork and touch no button state.
 */
#include "audio_doctor/workbench/DimToggleButton.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"

using namespace audio_doctor_widget_painting;

DimToggleButton::DimToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DimToggleButton::paint (juce::Graphics& g)
{
    const auto& image = lit ? onImage : offImage;

    if (image.isValid())
    {
        // Unlit artwork gets the larger inset, so a 40-pixel button draws its image in 30 pixels
        // when lit and 26 when not.
        const auto inset = lit ? 5.0f : 7.0f;
        const juce::Rectangle<float> box (inset, inset, juce::jmax ((float) getWidth() - 2.0f * inset, 0.0f),
                                          juce::jmax ((float) getHeight() - 2.0f * inset, 0.0f));
        drawFitted (g, image, box, lit ? 1.0f : hover ? 0.92f : 0.76f);
        return;
    }

    g.setColour (withAlpha (textColour, lit ? 0xeb : 0x8f));
    g.setFont (boldFont (10.0f));
    g.drawText ("DIM", getLocalBounds(), juce::Justification::centred, true);
}

void DimToggleButton::mouseDown (const juce::MouseEvent& event)
{
    // Passes on the wanted state; `lit` itself stays as it is until the owner sets it.
    if (! AudioDoctorTools::isPopupClick (event.mods) && onToggle)
        onToggle (! lit);
}

juce::Image DimToggleButton::trimTransparentPadding (const juce::Image& image)
{
    if (! image.isValid())
        return image;

    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    const auto width = argb.getWidth();
    const auto height = argb.getHeight();
    int left = width, top = height, right = -1, bottom = -1;

    for (int y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < width; ++x)
        {
            if (row[x].getAlpha() >= 9)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = y;
            }
        }
    }

    if (right < 0)
        return image;

    // A clipped image still refers to the source's pixels, so the copy detaches the result.
    return image.getClippedImage ({ left, top, right - left + 1, bottom - top + 1 }).createCopy();
}

juce::Image DimToggleButton::makeNearBlackTransparent (const juce::Image& image)
{
    if (! image.isValid())
        return image;

    // The conversion may return the same shared pixels when the image is already ARGB; without the
    // copy, the writes below would alter the caller's image.
    auto copy = image.convertedToFormat (juce::Image::ARGB).createCopy();
    const juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < copy.getHeight(); ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < copy.getWidth(); ++x)
        {
            auto colour = row[x];
            // Stored channels are scaled by alpha: white at alpha 16 is held as 16, 16, 16 and
            // would pass for near black.
            colour.unpremultiply();

            if (colour.getAlpha() > 0 && colour.getRed() <= 17 && colour.getGreen() <= 17 && colour.getBlue() <= 17)
                row[x].setARGB (0, 0, 0, 0);
        }
    }

    return copy;
}
