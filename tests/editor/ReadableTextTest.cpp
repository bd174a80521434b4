// Every window of the application painted at the size it opens with, every text it draws
// recorded: no text is cut (ellipsised or clipped) and no two texts overlap. On the live face
// (the meter cards at rest and playing, in a light and a dark theme, the strip, its settings
// panel, the mascot's bubble) everything else drawn is recorded too: no two texts run together
// and no line, tick, needle or plotted data crosses a text. The workbench, the Audio Lab and the
// figures' texts each stand out from what is around them (4.5:1, 3:1 when large; a faded text
// only inside a disabled control is let be). The pictures go to test-artefacts/readable/ in the
// build folder for a person to look at.
#include "EditorTestSupport.h"

#include "app/skills/MoreSettingsContent.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FilledFigureRecord.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorBusRouting.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_doctor/workbench/AudioDoctorGenerateSignal.h"
#include "audio_lab/AudioLabContent.h"
#include "editor/MinimalStripWindow.h"
#include "platform/FallbackTypeface.h"
#include "audio_lab/AudioLabWindow.h"
#include "support/DispatchMessages.h"
#include "support/TextRecorder.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orbantis::test
{
namespace
{
struct Window
{
    juce::String name;
    std::function<RecordedPaint()> paint;
    // Whether its texts also keep apart from each other and clear of every other drawing (lines,
    // ticks, needles, marker lines, curves, plotted pixels), before or after them: every window but
    // the skill dialog, whose lock badge still lies on its picture.
    bool clearOfMarks = true;
};

// A stereo tone for the live meters: 440 Hz left, 660 Hz right, at half scale.
float tone (int channel, std::int64_t i)
{
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 440.0 : 660.0) * (double) i / 48000.0);
}

// The live views' programme: the tone over a little white noise, which reaches every band up to
// the top of the spectrum.
float programme (int channel, std::int64_t i)
{
    static juce::Random noise (58);
    return 0.8f * tone (channel, i) + 0.05f * (noise.nextFloat() - 0.5f);
}

// Two desktop themes of the live face: the light one it starts with and a dark one.
constexpr int kLightTheme = 0;
constexpr int kDarkTheme = 4;

// Runs the message loop for a while (view timers, the spectrogram's thread).
void dispatchMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    dispatchMessagesUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 100);
}

// The alert window the workbench has open (its message boxes are top-level windows of their own).
juce::AlertWindow* findAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;

    return nullptr;
}

// Two seconds of a stereo recording for the Audio Lab: a tone in noise.
juce::AudioBuffer<float> noisyTone()
{
    juce::AudioBuffer<float> audio (2, 96000);
    juce::Random random (38);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, 0.6f * tone (channel, i) + 0.05f * (random.nextFloat() - 0.5f));

    return audio;
}

// Legible contrast of text and of controls against what is around them.
constexpr float kTextContrastRatio = 4.5f;
constexpr float kControlContrastRatio = 3.0f;
constexpr float kDisabledContrastRatio = 2.0f;

// The smallest text a figure at 1800 x 900 may print, and how far it may be narrowed.
constexpr float kSmallestFigureTextHeight = 12.0f;
constexpr float kNarrowestFigureText = 0.8f;

::testing::AssertionResult figureTextsLegible (const std::vector<DrawnText>& texts)
{
    juce::StringArray faults;

    for (const auto& t : texts)
        if (! t.hidden && (t.fontHeight < kSmallestFigureTextHeight || t.horizontalScale < kNarrowestFigureText))
            faults.add ("\"" + t.text + "\" at " + juce::String (t.fontHeight, 1) + " px, narrowed to "
                        + juce::String (t.horizontalScale, 2));

    if (faults.isEmpty())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "cramped:\n" << faults.joinIntoString ("\n");
}

// The label among a component's children that shows the text.
const juce::Label* findLabel (const juce::Component& parent, const juce::String& text)
{
    for (const auto* child : parent.getChildren())
        if (const auto* label = dynamic_cast<const juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;

    return nullptr;
}

// The visible text that reads exactly so, if any.
const DrawnText* findText (const RecordedPaint& painted, const juce::String& text)
{
    const auto found = std::find_if (painted.texts.begin(), painted.texts.end(),
                                     [&text] (const DrawnText& t) { return ! t.hidden && t.text == text; });
    return found != painted.texts.end() ? &*found : nullptr;
}

// Whether a visible text starts with the given one.
bool drewText (const RecordedPaint& painted, const juce::String& start)
{
    return std::any_of (painted.texts.begin(), painted.texts.end(),
                        [&start] (const DrawnText& t) { return ! t.hidden && t.text.startsWith (start); });
}

// The areas of a component's disabled controls, in its own pixels: the only places where a text
// drawn faded need not be read.
std::vector<juce::Rectangle<float>> disabledControlAreas (juce::Component& top)
{
    std::vector<juce::Rectangle<float>> areas;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible())
                continue;

            if (! child->isEnabled())
                areas.push_back (top.getLocalArea (child, child->getLocalBounds()).toFloat());
            else
                visit (*child);
        }
    };

    visit (top);
    return areas;
}

// Passes when every text of the picture stands out from what is around it by the ratio its size
// needs (4.5:1, 3:1 when large); a faded text is let be only inside a disabled control.
::testing::AssertionResult textsStandOut (const RecordedPaint& painted, const std::vector<juce::Rectangle<float>>& disabledAreas = {})
{
    return textsContrast (painted, painted.image.getBounds().toFloat(), [&disabledAreas] (const DrawnText& t)
    {
        const auto centre = t.box.getCentre();
        const auto disabled = std::any_of (disabledAreas.begin(), disabledAreas.end(),
                                           [centre] (const juce::Rectangle<float>& area) { return area.contains (centre); });
        return readableContrastFor (t, disabled);
    });
}

// The same judged from the drawn glyphs (drawnTextContrast): small thin glyphs come out fainter
// than their colour.
::testing::AssertionResult textsReadAsDrawn (const RecordedPaint& painted, const std::vector<juce::Rectangle<float>>& disabledAreas)
{
    return textsContrastAsDrawn (painted, painted.image.getBounds().toFloat(), [&disabledAreas] (const DrawnText& t)
    {
        const auto centre = t.box.getCentre();
        return std::none_of (disabledAreas.begin(), disabledAreas.end(),
                             [centre] (const juce::Rectangle<float>& area) { return area.contains (centre); });
    });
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

// The workbench at 1080 × 820 with three sources.
std::unique_ptr<AudioDoctorContent> makeFilledWorkbench (TemporaryFolder& recordings)
{
    auto workbench = std::make_unique<AudioDoctorContent> (recordings.getFolder(), nullptr);
    workbench->setSize (1080, 820);
    const auto& sources = FilledFigureSources::get();
    workbench->sourceAssets[AudioDoctorContent::dryA] = std::make_unique<audio_doctor::Asset> (sources.dry);
    workbench->sourceAssets[AudioDoctorContent::wetA] = std::make_unique<audio_doctor::Asset> (sources.wetA);
    workbench->sourceAssets[AudioDoctorContent::wetB] = std::make_unique<audio_doctor::Asset> (sources.wetB);
    workbench->refreshPluginSlotLabel();
    workbench->updateButtonStates();
    return workbench;
}

class ReadableTextTest : public EditorTest
{
protected:
    // One tick of the editor and its live views, after a block of the programme when playing.
    void tickViews (StandaloneLumoEditor& e, bool playing, int dispatchMilliseconds)
    {
        if (playing)
            harness.feed (1024, programme);

        e.timerCallback();

        // The views' ballistics follow a clock that steps with the ticks, so what they show
        // (needle, trail, held values) is the same on a slow machine as on a quick one.
        viewClockMilliseconds += 16.0;
        const auto clock = [this] { return viewClockMilliseconds; };
        e.levelsMeter->clock = clock;
        e.vuMeter->clock = clock;
        e.phaseMeter->clock = clock;

        // Outside the docked and floating modes the editor's tick leaves these views alone.
        e.levelsMeter->updateFromProcessor (*harness.processor);
        e.vuMeter->updateFromProcessor (*harness.processor);
        e.phaseMeter->updateFromProcessor (*harness.processor);
        e.spectralTerrain->timerCallback();
        dispatchMessagesFor (dispatchMilliseconds);
    }

    void check (const Window& window)
    {
        const auto painted = window.paint();
        saveArtefact (painted.image, window.name, "readable");
        EXPECT_TRUE (textsReadable (painted.texts)) << window.name;
        EXPECT_FALSE (painted.texts.empty()) << window.name << " drew no text";

        if (window.clearOfMarks)
        {
            EXPECT_TRUE (textsApart (painted.texts)) << window.name;
            EXPECT_TRUE (textsClearOfMarks (painted, painted.image.getBounds().toFloat())) << window.name;
        }
    }

    double viewClockMilliseconds = 0.0;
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

TEST_F (ReadableTextTest, TheChecksSeeWhatCrossesATextAndTextsRunTogether)
{
    // A label "-20" at (20, 20) and whatever else each case draws, before or after it.
    const auto label = [] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (14.0f));
        g.drawText ("-20", 20, 20, 40, 20, juce::Justification::centredLeft);
    };

    const auto plotted = []
    {
        juce::Image picture (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (picture);
        g.setColour (juce::Colours::red);
        g.drawLine (0.0f, 20.0f, 40.0f, 20.0f, 2.0f);
        return picture;
    }();

    const struct
    {
        const char* name;
        std::function<void (juce::Graphics&)> before, after;
        bool clear;
    } cases[] = {
        { "on a panel", [] (juce::Graphics& g) { g.fillAll (juce::Colours::lightgrey); }, {}, true },
        { "a tick across, before", [] (juce::Graphics& g) { g.setColour (juce::Colours::black); g.drawLine (10.0f, 30.0f, 60.0f, 30.0f, 2.0f); }, {}, false },
        { "a needle across, after", {}, [] (juce::Graphics& g) { g.setColour (juce::Colours::red); g.drawLine (20.0f, 45.0f, 40.0f, 15.0f, 3.0f); }, false },
        { "a faint grid line", [] (juce::Graphics& g) { g.setColour (juce::Colours::black.withAlpha (0.08f)); g.drawLine (0.0f, 30.0f, 80.0f, 30.0f); }, {}, true },
        { "a line beside", [] (juce::Graphics& g) { g.setColour (juce::Colours::black); g.drawLine (0.0f, 50.0f, 80.0f, 50.0f, 2.0f); }, {}, true },
        { "plotted pixels under", [&plotted] (juce::Graphics& g) { g.drawImageAt (plotted, 10, 10); }, {}, false },
        { "plotted pixels covered by a panel", [&plotted] (juce::Graphics& g)
          {
              g.drawImageAt (plotted, 10, 10);
              g.fillAll (juce::Colours::white);
          }, {}, true },
    };

    for (const auto& c : cases)
    {
        const auto painted = drawRecordingTexts (80, 60, [&] (juce::Graphics& g)
        {
            if (c.before)
                c.before (g);

            label (g);

            if (c.after)
                c.after (g);
        }, juce::Colours::white);

        ASSERT_EQ (painted.texts.size(), 1u) << c.name;
        EXPECT_EQ ((bool) textsClearOfMarks (painted, { 0.0f, 0.0f, 80.0f, 60.0f }), c.clear) << c.name;
    }

    // A label and its number side by side: touching they read as one, a narrow space apart as two.
    for (const auto& [gap, apart] : { std::pair { 0, false }, std::pair { 6, true } })
    {
        const auto painted = drawRecordingTexts (120, 30, [gap = gap] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (9.0f));
            const auto labelWidth = (int) std::ceil (g.getCurrentFont().getStringWidthFloat ("LRA"));
            g.drawText ("LRA", 4, 0, labelWidth, 30, juce::Justification::centredLeft);
            g.setFont (juce::Font (15.0f));
            g.drawText ("3.9", 4 + labelWidth + gap, 0, 60, 30, juce::Justification::centredLeft);
        });

        EXPECT_TRUE (textsReadable (painted.texts)) << gap;
        EXPECT_EQ ((bool) textsApart (painted.texts), apart) << gap;
    }
}

// The contrast is read from the drawn glyphs: a small text comes out fainter than its colour, a
// large one close to it, a text faded after it was drawn (a picture blitted at an opacity) as
// faint as it is seen.
TEST_F (ReadableTextTest, TheContrastIsReadFromTheDrawnGlyphs)
{
    // Grey 0xFF767676 on white is 4.54:1 as a colour.
    const juce::Colour grey (0xFF767676);
    ASSERT_NEAR (contrastRatio (grey, juce::Colours::white), 4.54f, 0.01f);

    const struct
    {
        const char* name;
        float height;
        bool bold;
        float pictureOpacity;
        float lowest, highest; // the drawn contrast lies between
    } cases[] = {
        { "small", 8.0f, false, 1.0f, 1.0f, 4.4f },
        { "large bold", 28.0f, true, 1.0f, 4.4f, 4.6f },
        { "large bold, blitted at half opacity", 28.0f, true, 0.5f, 1.0f, 2.2f },
    };

    for (const auto& c : cases)
    {
        // The text is drawn into a picture, which is then blitted onto white.
        juce::Image picture (juce::Image::ARGB, 120, 40, true);
        {
            juce::LowLevelGraphicsSoftwareRenderer renderer (picture);
            PictureTextRecordingContext recorder (renderer, picture);
            juce::Graphics pg (recorder);
            pg.setColour (grey);
            pg.setFont (juce::Font (c.height, c.bold ? juce::Font::bold : juce::Font::plain));
            pg.drawText ("LRA 48", 0, 0, 120, 40, juce::Justification::centred);
        }

        const auto painted = drawRecordingTexts (160, 60, [&] (juce::Graphics& g)
        {
            g.setOpacity (c.pictureOpacity);
            g.drawImageAt (picture, 20, 10);
        }, juce::Colours::white);
        forgetPictureTexts();

        ASSERT_EQ (painted.texts.size(), 1u) << c.name;
        const auto drawn = drawnTextContrast (painted.image, painted.texts.front());
        EXPECT_GE (drawn, c.lowest) << c.name;
        EXPECT_LE (drawn, c.highest) << c.name;
        EXPECT_EQ ((bool) textsContrastAsDrawn (painted, { 0.0f, 0.0f, 160.0f, 60.0f }, [] (const DrawnText&) { return true; }),
                   drawn >= readableContrastFor (painted.texts.front()))
            << c.name;
    }
}

TEST_F (ReadableTextTest, NoTextIsCutAndNoTwoTextsOverlapInAnyWindow)
{
    const ScopedCachedPictureTextRecording cachedPictures;
    auto& e = makeEditor();
    e.minimalModeEnabled = true;
    e.addToDesktop (0);
    e.setVisible (true);

    std::vector<Window> windows;

    // As the main window does at start-up, the colour map in use is applied to the views.
    e.applyMinimalDataColourMap (e.dataColourMapIndex);

    // Each view's card at its default size: at rest before any audio, then after a moment of a
    // programme with content up to the top of the spectrum, in a light and a dark theme.
    struct CardPass
    {
        const char* name;
        int theme;
        bool playing;
    };

    for (const auto pass : { CardPass { "at_rest", kLightTheme, false }, CardPass { "light", kLightTheme, true },
                             CardPass { "dark", kDarkTheme, true } })
    {
        for (int i = 0; i < kNumMeterModules; ++i)
        {
            windows.push_back ({ "card_" + juce::String (i) + "_" + pass.name, [&e, this, i, pass]
            {
                e.applyMinimalDesktopTheme (pass.theme);
                auto& card = *e.cards[(size_t) i];
                card.setBounds (10, 10, MeterCardComponent::kInitialWidth, card.getCollapsedHeight());
                card.setVisible (true);
                card.setExpanded (true, false);

                // Long enough for the terrain's history to fill from end to end.
                for (int block = 0; block < 120; ++block)
                {
                    tickViews (e, pass.playing, 2);
                }

                auto painted = paintRecordingTexts (card);

                // The spatial view's captions lie in its layered picture's background and reach the
                // screen through the copy the surface is drawn over.
                if (e.spatialImpression != nullptr && card.isParentOf (e.spatialImpression))
                {
                    for (const auto* caption : { "L", "C", "R" })
                        EXPECT_TRUE (drewText (painted, caption)) << caption;
                }

                card.setExpanded (false, false);
                card.setVisible (false);
                return painted;
            } });
        }
    }

    // The mascot's results bubble with three measured files, one of them cut short.
    windows.push_back ({ "mascot_bubble", [&e]
    {
        auto& mascot = *e.mascot;
        auto cut = measuredFile ("room tone.flac", -51.0f, 1);
        cut.endedEarly = true;
        cut.secondsPresent = 12.5;
        cut.secondsDeclared = 30.0;
        mascot.receiveBatchResults (mascot.analysisGeneration,
                                    { measuredFile ("dialogue_final_mix.wav", -23.4f, 2),
                                      measuredFile (juce::String::fromUTF8 ("预告片 5.1.wav"), -18.2f, 6), cut });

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
    }, false });

    // The strip at 1728 × 220 on a 1920 × 1080 display, then with its settings panel open, in a
    // light and a dark theme.
    for (const auto& [themeName, theme] : { std::pair { "light", kLightTheme }, std::pair { "dark", kDarkTheme } })
    {
        windows.push_back ({ juce::String ("strip_1728x220_") + themeName, [&e, this, theme = theme]
        {
            e.applyMinimalDesktopTheme (theme);
            e.enterMinimalStrip();
            auto& strip = *e.minimalStripWindow;
            EXPECT_EQ (strip.getWidth(), 1728);
            EXPECT_EQ (strip.getHeight(), 220);

            for (int block = 0; block < 10; ++block)
            {
                harness.feed (1024, programme);
                e.timerCallback();
            }

            return paintRecordingTexts (strip);
        } });

        windows.push_back ({ juce::String ("strip_settings_panel_") + themeName, [&e]
        {
            e.minimalStripWindow->onToggleSettings ({});
            auto painted = paintRecordingTexts (*e.minimalStripWindow);

            // The routing control's status line reads against the panel.
            auto& routing = e.settingsPanel->audioRouting;
            const auto* status = findLabel (routing, routing.getStatusText());
            EXPECT_NE (status, nullptr);

            if (status != nullptr)
            {
                const auto area = e.minimalStripWindow->getLocalArea (status, status->getLocalBounds()).toFloat();
                EXPECT_TRUE (textsContrast (painted, area, kTextContrastRatio));

                // ... and is as large as the heading beside it.
                const auto statusText = findText (painted, routing.getStatusText());
                const auto heading = findText (painted, "CHANNEL ROUTING");
                EXPECT_TRUE (statusText != nullptr && heading != nullptr);

                if (statusText != nullptr && heading != nullptr)
                {
                    EXPECT_GE (statusText->fontHeight, heading->fontHeight);
                }
            }

            e.minimalStripWindow->onToggleSettings ({});
            e.exitMinimalStrip();
            e.applyMinimalDesktopTheme (kLightTheme);
            return painted;
        } });
    }

    // The workbench at 1080 × 820 with three sources, each view in both themes.
    TemporaryFolder recordings;
    auto workbench = makeFilledWorkbench (recordings);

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
                auto painted = paintRecordingTexts (*workbench);

                // The figure the renderer draws (as an image, then scaled) is read too.
                if (workbench->isFigureRenderedByRenderer())
                {
                    EXPECT_TRUE (drewText (painted, "ORBANTIS Audio Doctor - "));
                }

                // Every text of the window stands out from what is around it.
                EXPECT_TRUE (textsContrast (painted, workbench->getLocalBounds().toFloat(), kControlContrastRatio));
                EXPECT_TRUE (textsStandOut (painted, disabledControlAreas (*workbench)));

                return painted;
            } });
        }
    }

    // The DRY editor of DRY A, in front of the workbench.
    windows.push_back ({ "workbench_dry_editor", [&workbench]
    {
        workbench->openAudioEditWindow (AudioDoctorContent::dryA);
        auto* dryEditor = workbench->editWindow != nullptr ? workbench->editWindow->getContentComponent() : nullptr;
        EXPECT_NE (dryEditor, nullptr);

        if (dryEditor == nullptr)
            return RecordedPaint {};

        // The title and the buttons read against the window.
        auto painted = paintRecordingTexts (*dryEditor);
        EXPECT_TRUE (textsContrast (painted, dryEditor->getLocalBounds().toFloat(), kTextContrastRatio));
        EXPECT_TRUE (textsStandOut (painted, disabledControlAreas (*dryEditor)));

        workbench->editWindow.reset();
        return painted;
    } });

    // The list of plug-ins a project will save, asked before the first save.
    windows.push_back ({ "workbench_project_plugins", [&workbench]
    {
        const auto message = "This project will save these plugin slots:\n\n"
                           + AudioDoctorContent::describeProjectPluginSlot (AudioDoctorContent::pluginA, "Tube Saturator", "LV2")
                           + "\n\nReview the list before saving.";
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::InfoIcon)
                                          .withTitle ("Project Plugins")
                                          .withMessage (message)
                                          .withButton ("Continue Save")
                                          .withButton ("Cancel")
                                          .withAssociatedComponent (workbench.get()),
                                      nullptr);
        auto* alert = findAlertWindow();
        EXPECT_NE (alert, nullptr);

        if (alert == nullptr)
            return RecordedPaint {};

        auto painted = paintRecordingTexts (*alert);
        EXPECT_TRUE (textsStandOut (painted, disabledControlAreas (*alert)));
        alert->exitModalState (0);
        dispatchMessagesFor (20);
        return painted;
    } });

    // Each theme with plug-ins in inserts A and B (C empty), ready to render, and the speaker
    // idle, then playing: the cards' texts and the speaker stand out from the background.
    for (const bool light : { true, false })
    {
        for (const bool playing : { false, true })
        {
            windows.push_back ({ juce::String ("workbench_") + (light ? "light" : "dark") + "_inserts" + (playing ? "_playing" : ""),
                                 [&workbench, light, playing]
            {
                workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
                workbench->viewCombo.setSelectedId (1, juce::sendNotificationSync);

                for (int slot = 0; slot < 2; ++slot)
                {
                    auto& card = workbench->insertSlotCards[(size_t) slot];
                    card.pluginName = slot == 0 ? "Tube Saturator" : "Plate Reverb";
                    card.hasPlugin = true;
                    card.renderEnabled = true;
                }

                workbench->speakerPreviewButton.playing = playing;
                workbench->resized();
                auto painted = paintRecordingTexts (*workbench);

                // C cannot render: its square may be dimmer, but is still seen.
                for (const auto& card : workbench->insertSlotCards)
                    EXPECT_TRUE (textsContrast (painted, card.getBounds().toFloat(),
                                                card.renderEnabled ? kTextContrastRatio : kDisabledContrastRatio))
                        << card.slotLetter;

                // The render squares, with the card around them.
                for (int slot = 0; slot < 2; ++slot)
                {
                    const auto& card = workbench->insertSlotCards[(size_t) slot];
                    const auto square = juce::Rectangle<int> (card.getRight() - 34, card.getY() + 4, 28, 28).expanded (3);
                    EXPECT_TRUE (shapeContrasts (painted.image, square, kControlContrastRatio)) << card.slotLetter;
                }

                EXPECT_TRUE (shapeContrasts (painted.image, workbench->speakerPreviewButton.getBounds(), kControlContrastRatio));
                EXPECT_TRUE (textsStandOut (painted, disabledControlAreas (*workbench)));
                EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (*workbench)));

                workbench->speakerPreviewButton.playing = false;
                workbench->refreshPluginSlotLabel();
                return painted;
            } });
        }
    }

    // The tool windows of the sources (their routing, the signal generator), each in the theme it
    // opens in.
    for (const bool light : { false, true })
    {
        const auto theme = juce::String (light ? "light" : "dark");

        windows.push_back ({ "workbench_bus_routing_" + theme, [&workbench, light]
        {
            workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
            workbench->openBusRoutingWindow();
            auto& routing = *workbench->busWindow->getContentComponent();
            auto painted = paintRecordingTexts (routing);
            EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (routing)));
            workbench->busWindow.reset();
            return painted;
        } });

        windows.push_back ({ "workbench_generate_signal_" + theme, [&workbench, light]
        {
            workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
            workbench->showGenerateMenu();
            auto& generator = *workbench->generateWindow->getContentComponent();
            auto painted = paintRecordingTexts (generator);
            EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (generator)));
            workbench->generateWindow.reset();
            return painted;
        } });
    }

    // The spectrogram and reverb views drawn as a terrain (the renderer's picture, scaled down),
    // in each theme.
    for (const bool light : { true, false })
    {
        for (const int view : { 4, 5 })
        {
            windows.push_back ({ juce::String ("workbench_") + (light ? "light" : "dark") + "_view" + juce::String (view) + "_terrain",
                                 [&workbench, light, view]
            {
                workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);
                workbench->viewCombo.setSelectedId (view, juce::sendNotificationSync);
                workbench->projectionClicked();
                auto painted = paintRecordingTexts (*workbench);
                EXPECT_TRUE (workbench->isFigureRenderedByRenderer());
                EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (*workbench)));
                workbench->projectionClicked();
                return painted;
            } });
        }
    }

    // The Audio Lab at 680 × 520 with its models: without a recording; with one in each view,
    // the denoise amount at its ends and between; processed, showing "Processed"; with the playhead.
    TemporaryFolder labRecordings;
    AudioLabWindow lab (realModels(), labRecordings.getFolder());
    const auto paintLab = [&lab]
    {
        auto painted = paintRecordingTexts (*lab);
        EXPECT_TRUE (textsStandOut (painted, disabledControlAreas (*lab)));
        EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (*lab)));
        return painted;
    };

    windows.push_back ({ "audio_lab_680x520", paintLab });

    const std::pair<juce::ToggleButton AudioLabContent::*, const char*> labViews[] = {
        { &AudioLabContent::waveformToggle, "waveform" },
        { &AudioLabContent::holoPsrToggle, "holo_psr" },
        { &AudioLabContent::spectroToggle, "spectro" }
    };

    bool labHasRecording = false;

    for (const auto amount : { 0.0, 0.37, 1.0 })
    {
        for (const auto& [toggle, viewName] : labViews)
        {
            windows.push_back ({ "audio_lab_" + juce::String (viewName) + "_denoise_" + juce::String (amount, 2),
                                 [&lab, &labHasRecording, paintLab, toggle = toggle, amount]
            {
                if (! std::exchange (labHasRecording, true))
                    lab.import ("tone in noise.wav", noisyTone(), 48000.0);

                ((*lab).*toggle).setToggleState (true, juce::sendNotificationSync);
                lab->denoiseSlider.setValue (amount, juce::sendNotificationSync);
                return paintLab();
            } });
        }
    }

    for (const auto& [toggle, viewName] : labViews)
    {
        windows.push_back ({ "audio_lab_" + juce::String (viewName) + "_processed", [&lab, paintLab, toggle = toggle]
        {
            if (! lab->isRecordingProcessed())
            {
                lab->processAudio();
                EXPECT_TRUE (lab.waitForJobs());
                EXPECT_TRUE (lab->isRecordingProcessed());
                lab->processedToggle.setToggleState (true, juce::sendNotificationSync);
            }

            ((*lab).*toggle).setToggleState (true, juce::sendNotificationSync);
            return paintLab();
        } });
    }

    // The playhead's time over the waveform on its paper.
    windows.push_back ({ "audio_lab_waveform_playhead", [&lab, paintLab]
    {
        lab->waveformToggle.setToggleState (true, juce::sendNotificationSync);
        lab->mouseDown (mouseAt (*lab, lab->getLocalBounds().getCentre().toFloat(), kLeftClick));
        return paintLab();
    } });

    // Every figure kind at 1800 × 900, dark and light.
    for (int kind = 0; kind <= audio_doctor::layerFitFusionFigure; ++kind)
    {
        for (const bool dark : { true, false })
        {
            windows.push_back ({ "figure_kind" + juce::String (kind) + (dark ? "_dark" : "_light"), [kind, dark]
            {
                const auto data = makeFilledFigureData (kind);
                const auto paint = [&data, dark] (juce::Graphics& g)
                { audio_doctor::AudioDoctorFigureRenderer::paintFigure (g, data, dark, 1800, 900, false, false); };
                auto painted = drawRecordingTexts (1800, 900, paint);

                // Labels beside the data, never on it, and at a size a reader can take in.
                EXPECT_TRUE (textsClearOfData (painted.texts, drawWithoutTexts (1800, 900, paint), { 0.0f, 0.0f, 1800.0f, 900.0f }));
                EXPECT_TRUE (figureTextsLegible (painted.texts));
                EXPECT_TRUE (textsStandOut (painted));
                EXPECT_TRUE (textsReadAsDrawn (painted, {}));
                return painted;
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

// The live face and the workbench in every desktop theme, and the cards in every colour map in a
// light, a warm dark and a cold dark theme: each text as drawn (its glyphs' pixels in the
// rendered picture against the pixels around its box) reaches 4.5:1 (3:1 when large).
TEST_F (ReadableTextTest, EveryTextStandsOutInEveryThemeAndColourMap)
{
    const ScopedCachedPictureTextRecording cachedPictures;
    auto& e = makeEditor();
    e.minimalModeEnabled = true;
    e.addToDesktop (0);
    e.setVisible (true);
    e.applyMinimalDataColourMap (e.dataColourMapIndex);

    const auto themeNames = getDesktopThemeNames();
    const auto mapNames = getDataColourMapNames();

    TemporaryFolder recordings;
    const auto workbench = makeFilledWorkbench (recordings);

    const auto checkContrast = [] (const RecordedPaint& painted, const juce::String& name)
    {
        saveArtefact (painted.image, name, "contrast");

        // A view whose labels come from pictures cached in an earlier pass draws none of its own.
        if (std::any_of (painted.texts.begin(), painted.texts.end(), [] (const DrawnText& t) { return ! t.hidden; }))
        {
            EXPECT_TRUE (textsReadAsDrawn (painted, {})) << name;
        }
    };

    // Each card open at its default size, fed a moment of the programme.
    const auto paintCards = [&] (const juce::String& pass)
    {
        for (int block = 0; block < 40; ++block)
        {
            tickViews (e, true, 1);
        }

        for (int i = 0; i < kNumMeterModules; ++i)
        {
            auto& card = *e.cards[(size_t) i];
            card.setBounds (10, 10, MeterCardComponent::kInitialWidth, card.getCollapsedHeight());
            card.setVisible (true);
            card.setExpanded (true, false);
            const auto painted = paintRecordingTexts (card);
            checkContrast (painted, "card_" + juce::String (i) + "_" + pass);

            // The stereo view's channel labels read as drawn: their small glyphs, not only their
            // colour.
            if (i == toIndex (MeterModule::stereo) && std::any_of (painted.texts.begin(), painted.texts.end(),
                                                                 [] (const DrawnText& t) { return ! t.hidden; }))
            {
                EXPECT_TRUE (textsContrastAsDrawn (painted, painted.image.getBounds().toFloat(), [] (const DrawnText& t)
                {
                    return juce::StringArray { "L", "R", "M", "S", "-M" }.contains (t.text);
                })) << "card_" << i << "_" << pass;
            }

            card.setExpanded (false, false);
            card.setVisible (false);
        }
    };

    for (int theme = 0; theme < kNumDesktopThemes; ++theme)
    {
        SCOPED_TRACE (themeNames[theme].toStdString());
        e.applyMinimalDesktopTheme (theme);
        const auto pass = themeNames[theme].replaceCharacter (' ', '_');
        paintCards (pass);

        // The popup menus (the settings popup, the tray's, the workbench's) in the theme.
        {
            OrbantisLookAndFeel look;
            checkContrast (drawRecordingTexts (240, 120, [&look] (juce::Graphics& g)
            {
                look.drawPopupMenuBackground (g, 240, 120);
                look.drawPopupMenuSectionHeader (g, { 0, 0, 240, 24 }, "Display");
                look.drawPopupMenuItem (g, { 0, 24, 240, 24 }, false, true, false, true, false, "Always on Top", {}, nullptr, nullptr);
                look.drawPopupMenuItem (g, { 0, 48, 240, 24 }, false, true, true, false, true, "Layout", {}, nullptr, nullptr);
                look.drawPopupMenuItem (g, { 0, 72, 240, 24 }, false, false, false, false, false, "Recent Recordings", {}, nullptr, nullptr);
            }), "popup_menu_" + pass);
        }

        // The strip and its settings panel.
        e.enterMinimalStrip();

        for (int block = 0; block < 10; ++block)
        {
            harness.feed (1024, programme);
            e.timerCallback();
        }

        checkContrast (paintRecordingTexts (*e.minimalStripWindow), "strip_" + pass);
        e.minimalStripWindow->onToggleSettings ({});
        checkContrast (paintRecordingTexts (*e.minimalStripWindow), "strip_settings_panel_" + pass);
        e.minimalStripWindow->onToggleSettings ({});
        e.exitMinimalStrip();

        // The skill dialog.
        e.openMoreSettingsDialog (true, nullptr);
        checkContrast (paintRecordingTexts (*e.skillDialogs.front()), "skill_dialog_" + pass);
        e.skillDialogs.clear();

        // The workbench, each view in its dark and its light theme (its controls take the
        // desktop theme's look).
        for (const bool light : { false, true })
        {
            workbench->themeCombo.setSelectedId (light ? 2 : 1, juce::sendNotificationSync);

            for (int view = 1; view <= workbench->viewCombo.getNumItems(); ++view)
            {
                workbench->viewCombo.setSelectedId (view, juce::sendNotificationSync);
                workbench->resized();
                dispatchMessagesFor (10);
                const auto name = "workbench_" + pass + (light ? "_light" : "_dark") + "_view" + juce::String (view);
                const auto painted = paintRecordingTexts (*workbench);
                saveArtefact (painted.image, name, "contrast");
                EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (*workbench))) << name;
            }
        }
    }

    for (const auto theme : { kLightTheme, 2, kDarkTheme })
    {
        e.applyMinimalDesktopTheme (theme);

        for (int map = 0; map < kNumDataColourMaps; ++map)
        {
            SCOPED_TRACE ((themeNames[theme] + " " + mapNames[map]).toStdString());
            e.applyMinimalDataColourMap (map);
            paintCards ((themeNames[theme] + "_" + mapNames[map]).replaceCharacter (' ', '_'));
        }
    }

    e.applyMinimalDataColourMap (kDefaultDataColourMapIndex);
    e.applyMinimalDesktopTheme (kLightTheme);
    e.removeFromDesktop();
}
} // namespace
} // namespace orbantis::test

namespace orbantis::test
{
namespace
{
// The Audio Lab with a recording in each of its views, under every desktop theme: each text as
// drawn reads against what is around it.
TEST_F (ReadableTextTest, TheAudioLabReadsInEveryDesktopTheme)
{
    auto& e = makeEditor();
    const auto themeNames = getDesktopThemeNames();
    TemporaryFolder labRecordings;
    AudioLabWindow lab (noModels(), labRecordings.getFolder());
    lab.import ("tone in noise.wav", noisyTone(), 48000.0);

    const std::pair<juce::ToggleButton AudioLabContent::*, const char*> labViews[] = {
        { &AudioLabContent::waveformToggle, "waveform" },
        { &AudioLabContent::holoPsrToggle, "holo_psr" },
        { &AudioLabContent::spectroToggle, "spectro" }
    };

    for (int theme = 0; theme < kNumDesktopThemes; ++theme)
    {
        e.applyMinimalDesktopTheme (theme);

        for (const auto& [toggle, viewName] : labViews)
        {
            ((*lab).*toggle).setToggleState (true, juce::sendNotificationSync);
            const auto name = "audio_lab_" + themeNames[theme].replaceCharacter (' ', '_') + "_" + viewName;
            const auto painted = paintRecordingTexts (*lab);
            saveArtefact (painted.image, name, "contrast");
            EXPECT_TRUE (textsReadAsDrawn (painted, disabledControlAreas (*lab))) << name;
        }
    }

    e.applyMinimalDesktopTheme (kLightTheme);
}
} // namespace
} // namespace orbantis::test
