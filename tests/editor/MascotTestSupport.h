#pragma once

#include "app/core/PluginProcessor.h"
#include "editor/HoloLumoComponent.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

namespace orbantis::test
{
// A mascot on its own processor (on the heap: it is too large for a stack), with a clock the
// test sets (milliseconds) and a window server whose clock runs `serverBehindMs` behind it and
// that may have a press waiting unread.
struct MascotFixture
{
    std::unique_ptr<ORBANTISAudioProcessor> processorOwner = std::make_unique<ORBANTISAudioProcessor>();
    ORBANTISAudioProcessor& processor = *processorOwner;
    double now = 100000.0;
    double serverBehindMs = 0.0;
    bool pressWaiting = false;
    std::unique_ptr<HoloLumoComponent> mascot;

    explicit MascotFixture (int width = 280, int height = 360)
    {
        mascot = std::make_unique<HoloLumoComponent> (processor);
        mascot->clock = [this] { return now; };
        mascot->serverClock = [this]
        {
            return std::optional<platform::FrameworkEventQueue::ServerMoment> ({ (std::uint32_t) (now - serverBehindMs), pressWaiting });
        };
        mascot->setSize (width, height);
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            mascot->timerCallback();
    }

    // Paints once into an image so that the hit zones are recorded.
    juce::Image paint()
    {
        juce::Image image (juce::Image::ARGB, mascot->getWidth(), mascot->getHeight(), true);
        juce::Graphics g (image);
        mascot->paint (g);
        return image;
    }

    // A left-button press and release at a local position.
    void click (juce::Point<float> position);

    // Runs the message loop until the analysis has delivered (ticks run by the mascot's timer).
    bool waitForResults (int timeoutMs = 60000)
    {
        return dispatchMessagesUntil ([this] { return mascot->mode == HoloLumoComponent::modeResults; }, timeoutMs);
    }
};

// A mouse event at a local position with the given buttons, as the framework delivers it.
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                    juce::Point<float> downPosition = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, clicks,
                             false);
}

inline void MascotFixture::click (juce::Point<float> position)
{
    mascot->mouseDown (mouseEvent (*mascot, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), position));
    mascot->mouseUp (mouseEvent (*mascot, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), position));
}

// Writes a buffer through one of the framework's formats.
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                        double rate, int bits, int quality = 0)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate,
                                                                             static_cast<unsigned int> (buffer.getNumChannels()),
                                                                             bits, {}, quality));

    if (writer == nullptr)
        return false;

    stream.release();  // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, buffer, rate, 32);
}

// A sine of the given peak level on every channel of a new buffer.
inline juce::AudioBuffer<float> makeSine (int channels, int frames, double frequency, double rate, float peakDb)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    const auto amplitude = juce::Decibels::decibelsToGain (static_cast<double> (peakDb));

    for (int i = 0; i < frames; ++i)
    {
        const auto value = static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }

    return buffer;
}
} // namespace orbantis::test
