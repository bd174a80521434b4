#pragma once

#include "FixturePlugins.h"
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/engine/TestSignals.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorWindows.h"
#include "support/DispatchMessages.h"
#include "audio_doctor/plugins/PluginLibraryScanner.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

namespace orbantis::test
{
using Content = AudioDoctorContent;
using audio_doctor::Asset;
using audio_doctor::PluginHost;

inline bool hasDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

// LSP's stereo compressor (Debian's lsp-plugins-lv2), with its own X11 UI.
inline constexpr const char* kLspCompressorUri = "http://lsp-plug.in/plugins/lv2/compressor_stereo";

inline juce::File lspBundle()
{
    return juce::File ("/usr/lib/lv2/lsp-plugins.lv2");
}

// An analysed asset of the given length: noise, or a constant when level is given.
inline std::unique_ptr<Asset> makeAsset (const juce::String& name, double seconds, double sampleRate = 48000.0,
                                         int seed = 3)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sourcePath = "/sources/" + name + ".wav";
    asset->sampleRate = sampleRate;
    asset->buffer = makeNoise (2, (int) std::lround (seconds * sampleRate), 0.25f, seed, true);
    return asset;
}

// A generated 1 kHz sine of the generator's thesis preset, as the signal generator makes it.
inline std::unique_ptr<Asset> makeGeneratedSine (double seconds = 0.5)
{
    audio_doctor::GeneratedSignalSpec spec;
    spec.type = "sine";
    spec.seconds = seconds;
    return std::make_unique<Asset> (audio_doctor::makeGeneratedSignalAsset (spec));
}

inline std::unique_ptr<Asset> makeConstantAsset (const juce::String& name, int samples, float value,
                                                 double sampleRate = 48000.0)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sampleRate = sampleRate;
    asset->buffer = makeBuffer (2, samples, [value] (int, int) { return value; });
    return asset;
}

// The content as the editor makes it, exporting into a temporary recording folder.
struct WorkbenchFixture
{
    TemporaryFolder recordings;
    std::unique_ptr<Content> content = std::make_unique<Content> (recordings.getFolder(), nullptr);

    juce::String status() const { return content->statusLabel.getText(); }
};

// Loads a bundle straight into an insert's host (the load path without its confirmation).
inline bool loadInto (Content& content, Content::PluginSlot slot, int insert, const juce::File& bundle,
                      const juce::String& identifier = {})
{
    juce::String error;
    auto* host = content.getOrCreateHostForInsert (slot, insert);
    const auto loaded = host != nullptr && host->loadPluginFromFile (bundle, error, nullptr, identifier);
    EXPECT_TRUE (loaded) << error;
    content.refreshPluginSlotLabel();
    content.updateButtonStates();
    return loaded;
}

// Sets one of the fixture's parameters on the host's editable instance, in its own units. The
// parameter is found by its name: the framework's LV2 host lists the parameters in its own order.
inline void setFixtureParameter (PluginHost& host, int index, float value)
{
    ASSERT_NE (host.editableInstance, nullptr);
    const auto& spec = audio_doctor::tracedEffectParameters[(size_t) index];
    const auto name = juce::String (spec.name.data(), spec.name.size());

    for (auto* parameter : host.editableInstance->getParameters())
    {
        if (parameter->getName (256) == name)
        {
            parameter->setValueNotifyingHost ((value - spec.minimum) / (spec.maximum - spec.minimum));
            return;
        }
    }

    FAIL() << "no parameter " << name;
}

// Waits, dispatching messages, until no render runs (generous for a loaded machine).
inline bool waitForRender (Content& content, int timeoutMilliseconds = 60000)
{
    return dispatchMessagesUntil ([&content] { return ! content.renderInProgress.load(); }, timeoutMilliseconds);
}

// Waits, dispatching messages, until no plug-in is tried before it loads (a load or an open
// that had to try one has then gone on).
inline bool waitForPluginLoadChecks (Content& content, int timeoutMilliseconds = 120000)
{
    return dispatchMessagesUntil ([&content] { return ! content.isWaitingForPluginLoadChecks(); }, timeoutMilliseconds);
}

// Shows the content in a window on the test display with a small child that a timer on the
// message thread repaints every few milliseconds. It counts the child's paints, and keeps the
// status texts shown, while a plug-in is tried before it loads: they show that the window
// goes on painting and updating meanwhile.
class PaintsWhileTesting final : private juce::Timer
{
public:
    explicit PaintsWhileTesting (Content& workbench)
        : content (workbench), counter (workbench)
    {
        window.setContentNonOwned (&content, true);
        content.addAndMakeVisible (counter);
        counter.setBounds (0, 0, 8, 8);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
        startTimer (20);
    }

    ~PaintsWhileTesting() override
    {
        stopTimer();
        content.removeChildComponent (&counter);
        window.clearContentComponent();
    }

    int getPaints() const noexcept { return counter.paints; }
    const juce::StringArray& getStatuses() const noexcept { return statuses; }

private:
    struct Counter final : public juce::Component
    {
        explicit Counter (Content& c) : content (c) {}

        void paint (juce::Graphics& g) override
        {
            paints += content.isWaitingForPluginLoadChecks() ? 1 : 0;
            g.fillAll (juce::Colours::black);
        }

        Content& content;
        int paints = 0;
    };

    void timerCallback() override
    {
        counter.repaint();

        if (content.isWaitingForPluginLoadChecks())
            statuses.addIfNotAlreadyThere (content.statusLabel.getText());
    }

    Content& content;
    Counter counter;
    juce::DocumentWindow window { "Audio Doctor", juce::Colours::black, 0 };
    juce::StringArray statuses;
};

// A mouse event with modifiers (a popup-menu click carries the right button).
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position,
                                      juce::ModifierKeys modifiers = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

inline juce::ModifierKeys popupClick()
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}
} // namespace orbantis::test
