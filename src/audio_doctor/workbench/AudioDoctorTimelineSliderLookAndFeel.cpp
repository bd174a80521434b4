/*
 * Paints the timeline slider as a thin rounded track, the part up to the slider position over it,
 * and a thumb picture chosen by direction and by the clock. The public flags that choose the
 * picture are read afresh at each paint, so a change to them shows only once the slider repaints.
 */
#include "audio_doctor/workbench/AudioDoctorTimelineSliderLookAndFeel.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"

using namespace audio_doctor_widget_painting;

AudioDoctorTimelineSliderLookAndFeel::AudioDoctorTimelineSliderLookAndFeel()
{
    refreshStandardColours();
}

void AudioDoctorTimelineSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width,
                                                                                 int height, float sliderPos, float, float,
                                                                                 juce::Slider::SliderStyle,
                                                                                 juce::Slider& slider)
{
    const auto left = (float) x;
    const auto cy = (float) y + (float) height / 2.0f;

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, cy - 2.0f, (float) width, 4.0f, 2.0f);

    const auto played = juce::jlimit (left, left + (float) width, sliderPos);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (left, cy - 2.0f, played - left, 4.0f, 2.0f);

    // The thumb may overhang either end of the track by a fifth of its size.
    const auto size = juce::jlimit (22.0f, 32.0f, (float) height + 8.0f);
    const auto thumbLeft = juce::jlimit (left - 0.2f * size, left + (float) width - 0.8f * size, sliderPos - size / 2.0f);
    const juce::Rectangle<float> thumb (thumbLeft, cy - size / 2.0f, size, size);

    // The frame flips every 140 ms of clock time: 0 to 139 gives the first, 140 to 279 the second.
    // Nothing here requests a repaint, so the thumb animates only while something else repaints
    // the slider.
    const auto secondFrame = (juce::Time::getMillisecondCounter() / 140) % 2 == 1;
    bool backwards = reversed;
    bool alternating = playing;

    if (scrubbing)
    {
        backwards = scrubReverse;
        alternating = true;
    }
    else if (hasScrubDirection)
    {
        backwards = lastScrubReverse;
    }

    // Reverse adds 2 and the second frame adds 1, so a backwards drag during the second frame
    // picks index 3.
    const auto& frame = thumbImages[(size_t) ((backwards ? 2 : 0) + (alternating && secondFrame ? 1 : 0))];
    const auto over = slider.isMouseOverOrDragging();

    if (frame.isValid())
    {
        drawFitted (g, frame, thumb, ! slider.isEnabled() ? 0.42f : over ? 1.0f : 0.94f);
        return;
    }

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    g.setColour (over ? thumbColour : withAlpha (thumbColour, 0xd9));
    g.fillRect (sliderPos - 7.0f, cy - 10.0f, 14.0f, 20.0f);
}
