// Every window of the application painted at the size it opens with, every text it draws
// recorded: no text is cut (ellipsised or clipped) and no two texts overlap. The pictures go to
// test-artefacts/readable/ in the build folder for a person to look at.
#include "EditorTestSupport.h"

#include "app/MoreSettingsContent.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FilledFigureRecord.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_lab/AudioLabContent.h"
#include "editor/MinimalStripWindow.h"
#include "platform/FallbackTypeface.h"
#include "support/DispatchMessages.h"
#include "support/TextRecorder.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/VUMeterComponent.h"

#include <cmath>

namespace orbantis::test
{
namespace
{
struct Window
{
    juce::String name;
    std::function<RecordedPaint()> paint;
};

// A stereo tone for the live meters: 440 Hz left, 660 Hz right, at half scale.
float tone (int channel, std::int64_t i)
{
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 440.0 : 660.0) * (double) i / 48000.0);
}

// Runs the message loop for a while (view timers, the spectrogram's thread).
void dispatchMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    dispatchMessagesUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 100);
}

LumoBatchAnalysisItem measuredFile (const juce::String& name, float integrated, int channels)
{
    LumoBatchAnalysisItem item;
    item.fileName = name;
    item.peakDb = integrated + 14.2f;
    item.maxMomentaryLufs = integrated + 3.1f;
    item.maxShortTermLufs = integrated + 1.4f;
    item.integratedLufs = integrated;
    item.centreLufs = channels > 4 ? integrated - 0.6f : LumoBatchAnalysisItem::kUnmeasured;
    item.numChannels = channels;
    item.valid = true;
    return item;
}

class ReadableTextTest : public EditorTest
{
protected:
    void check (const Window& window)
    {
        const auto painted = window.paint();
        saveArtefact (painted.image, window.name, "readable");
        EXPECT_TRUE (textsReadable (painted.texts)) << window.name;
        EXPECT_FALSE (painted.texts.empty()) << window.name << " drew no text";
    }
};

TEST_F (ReadableTextTest, TheInterfaceFaceIsInstalled)
{
    EXPECT_EQ (FallbackTypeface::getInterfaceFamilyInUse(), FallbackTypeface::kInterfaceFamily)
        << "install Debian's fonts-inter";

    // The rewind sign of the tray menu comes from the symbol face, Chinese from the CJK face.
    auto face = FallbackTypeface::getInterfaceTypeface (false);
    auto* fallback = dynamic_cast<FallbackTypeface*> (face.get());
    ASSERT_NE (fallback, nullptr);
    EXPECT_TRUE (fallback->usesFallbackFor (0x23EA));
    EXPECT_TRUE (fallback->usesFallbackFor (0x4E2D));
    EXPECT_FALSE (fallback->usesFallbackFor (0x2212)) << "the minus sign is the interface face's own";

    const auto painted = drawRecordingTexts (200, 40, [] (juce::Graphics& g)
    {
        g.setFont (juce::Font (16.0f));
        g.drawText (juce::String::fromUTF8 ("\xe2\x8f\xaa Rewind Duration"), 0, 0, 200, 40, juce::Justification::centredLeft);
    });
    saveArtefact (painted.image, "rewind_menu_item", "readable");
    ASSERT_EQ (painted.texts.size(), 1u);
    EXPECT_EQ (painted.texts.front().text, juce::String::fromUTF8 ("\xe2\x8f\xaa Rewind Duration"));
    EXPECT_FALSE (painted.texts.front().isCut());
}

TEST_F (ReadableTextTest, NoTextIsCutAndNoTwoTextsOverlapInAnyWindow)
{
    const ScopedCachedPictureTextRecording cachedPictures;
    auto& e = makeEditor();
    e.minimalModeEnabled = true;
    e.addToDesktop (0);
    e.setVisible (true);

    std::vector<Window> windows;

    // Each view's card at its default size, after a moment of a stereo tone.
    for (int i = 0; i < kNumMeterModules; ++i)
    {
        windows.push_back ({ "card_" + juce::String (i), [&e, this, i]
        {
            auto& card = *e.cards[(size_t) i];
            card.setBounds (10, 10, MeterCardComponent::kInitialWidth, card.getCollapsedHeight());
            card.setVisible (true);
            card.setExpanded (true, false);

            for (int block = 0; block < 40; ++block)
            {
                harness.feed (1024, tone);
                e.timerCallback();

                // Outside the docked and floating modes the editor's tick leaves these views alone.
                e.levelsMeter->updateFromProcessor (*harness.processor);
                e.vuMeter->updateFromProcessor (*harness.processor);
                e.phaseMeter->updateFromProcessor (*harness.processor);
                dispatchMessagesFor (5);
            }

            auto painted = paintRecordingTexts (card);
            card.setExpanded (false, false);
            card.setVisible (false);
            return painted;
        } });
    }

    // The mascot's results bubble with three measured files.
    windows.push_back ({ "mascot_bubble", [&e]
    {
        auto& mascot = *e.mascot;
        mascot.receiveBatchResults (mascot.analysisGeneration,
                                    { measuredFile ("dialogue_final_mix.wav", -23.4f, 2),
                                      measuredFile (juce::String::fromUTF8 ("预告片 5.1.wav"), -18.2f, 6),
                                      measuredFile ("room tone.flac", -51.0f, 1) });

        for (int i = 0; i < 4; ++i)
            mascot.timerCallback();

        return paintRecordingTexts (mascot);
    } });

    // The skill dialog.
    windows.push_back ({ "skill_dialog", [&e]
    {
        e.openMoreSettingsDialog (true, nullptr);
        auto painted = paintRecordingTexts (*e.skillDialogs.front());
        e.skillDialogs.clear();
        return painted;
    } });

    // The strip at 1728 × 220 on a 1920 × 1080 display, then with its settings panel open.
    windows.push_back ({ "strip_1728x220", [&e]
    {
        e.enterMinimalStrip();
        auto& strip = *e.minimalStripWindow;
        EXPECT_EQ (strip.getWidth(), 1728);
        EXPECT_EQ (strip.getHeight(), 220);

        for (int block = 0; block < 10; ++block)
            e.timerCallback();

        return paintRecordingTexts (strip);
    } });

    windows.push_back ({ "strip_settings_panel", [&e]
    {
        e.minimalStripWindow->onToggleSettings ({});
        auto painted = paintRecordingTexts (*e.minimalStripWindow);
        e.minimalStripWindow->onToggleSettings ({});
        e.exitMinimalStrip();
        return painted;
    } });

    // The workbench at 1080 × 820 with three sources, each view in both themes.
    TemporaryFolder recordings;
    auto workbench = std::make_unique<AudioDoctorContent> (recordings.getFolder(), nullptr);
    workbench->setSize (1080, 820);
    const auto& sources = FilledFigureSources::get();
    workbench->sourceAssets[AudioDoctorContent::dryA] = std::make_unique<audio_doctor::Asset> (sources.dry);
    workbench->sourceAssets[AudioDoctorContent::wetA] = std::make_unique<audio_doctor::Asset> (sources.wetA);
    workbench->sourceAssets[AudioDoctorContent::wetB] = std::make_unique<audio_doctor::Asset> (sources.wetB);
    workbench->refreshPluginSlotLabel();
    workbench->updateButtonStates();

    for (const bool light : { false, true })
    {
        for (int view = 1; view <= workbench->viewCombo.getNumItems(); ++view)
        {
            windows.push_back ({ juce::String ("workbench_") + (light ? "light" : "dark") + "_view" + juce::String (view),
                                 [&workbench, light, view]
            {
                workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
                workbench->viewCombo.setSelectedId (view, juce::sendNotificationSync);
                workbench->resized();
                dispatchMessagesFor (50);
                return paintRecordingTexts (*workbench);
            } });
        }
    }

    // The Audio Lab at 680 × 520 without a recording.
    TemporaryFolder noModels, labRecordings;
    const ScopedEnvironment models ("ORBANTIS_DFN_MODELS", noModels.getFolder().getFullPathName());
    juce::AudioDeviceManager devices;
    auto lab = std::make_unique<AudioLabContent> (labRecordings.getFolder(), &devices);
    lab->setSize (680, 520);
    windows.push_back ({ "audio_lab_680x520", [&lab] { return paintRecordingTexts (*lab); } });

    // Every figure kind at 1800 × 900, dark and light.
    for (int kind = 0; kind <= audio_doctor::layerFitFusionFigure; ++kind)
    {
        for (const bool dark : { true, false })
        {
            windows.push_back ({ "figure_kind" + juce::String (kind) + (dark ? "_dark" : "_light"), [kind, dark]
            {
                const auto data = makeFilledFigureData (kind);
                return drawRecordingTexts (1800, 900, [&data, dark] (juce::Graphics& g)
                                           { audio_doctor::AudioDoctorFigureRenderer::paintFigure (g, data, dark, 1800, 900, false, false); });
            } });
        }
    }

    for (const auto& window : windows)
    {
        SCOPED_TRACE (window.name.toStdString());
        check (window);
    }

    e.removeFromDesktop();
}
} // namespace
} // namespace orbantis::test
