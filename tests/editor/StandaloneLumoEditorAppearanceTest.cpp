// The editor's desktop themes and data colour maps (clamping, the palette they write, what they
// hand to the views, the panel's grids and the strip's chrome) and the 34 display settings it
// stores, as a fresh reader of the settings file finds them.
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "EditorTestSupport.h"
#include "ui/DesktopThemes.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::EditorTest;
using C = juce::Colour;

// Ink stands for the text and border colours too, so they have no field of their own. The cases
// below fill the fields by position, so a new or moved field changes what their literals mean.
struct Palette
{
    C bgPanel, bgMain, bgPaper, ink, textMuted;
};

// Copies the colours out of the look and feel's static members, so the result stays as it was when
// a later theme overwrites them.
Palette currentPalette()
{
    using L = OrbantisLookAndFeel;
    return { L::bgPanel, L::bgMain, L::bgPaper, L::ink, L::textMuted };
}

// Checks the look and feel's current static colours with EXPECT, so one run reports each colour
// that differs rather than stopping at the first.
void expectPalette (const Palette& expected)
{
    using L = OrbantisLookAndFeel;
    EXPECT_EQ (L::bgPanel, expected.bgPanel);
    EXPECT_EQ (L::bgMain, expected.bgMain);
    EXPECT_EQ (L::bgPaper, expected.bgPaper);
    EXPECT_EQ (L::ink, expected.ink);
    EXPECT_EQ (L::textMuted, expected.textMuted);
    EXPECT_EQ (L::textMain, expected.ink) << "the ink is also the text";
    EXPECT_EQ (L::border, expected.ink) << "and the border";
}

// The cases run on one editor in the order listed. Theme 0 comes last, so it has to replace the
// colours of two other themes, and the checks after the loop rely on it being the theme in force.
TEST_F (EditorTest, ThemesAreClampedAndThemeZeroGivesTheStartUpPaletteBack)
{
    auto& e = makeEditor();
    const auto startUp = currentPalette();
    const auto accent = OrbantisLookAndFeel::accentPink;
    const Palette theme0 { C (0xFFFFFFFF), C (0xFFF4F4F6), C (0xFFE8E4DD), C (0xFF2A2A35), C (0xFF8A8A9D) };
    // Ties the literal palette to the start-up state through its ink before any theme is applied;
    // a mismatch ends the test here.
    ASSERT_EQ (startUp.ink, theme0.ink);

    // One request above the range, one inside it and one below: 99 ends at the last theme, 15, 3
    // stays 3, and -3 ends at 0.
    const struct
    {
        int requested, applied;
        Palette palette;
    } cases[] = {
        { 99, 15, { C (0xFFE7E4DE), C (0xFFC9CBCF), C (0xFFF6F4EF), C (0xFF111B2E), C (0xFFC9A24D) } },
        { 3, 3, { C (0xFF1A2235), C (0xFF0F1626), C (0xFF263450), C (0xFFE6ECF5), C (0xFF8EA1BF) } },
        { -3, 0, theme0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        e.applyMinimalDesktopTheme (c.requested);

        EXPECT_EQ (e.desktopThemeIndex, c.applied);
        expectPalette (c.palette);
        EXPECT_EQ (OrbantisLookAndFeel::accentPink, accent) << "accents never change";
        EXPECT_EQ (e.settingsPanel->themeGrid.getSelectedIndex(), c.applied);
        // The static colours alone are not enough: the theme must also reach the JUCE colour ids
        // of the look and feel and a label that already exists.
        EXPECT_EQ (e.lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), c.palette.bgPanel);
        EXPECT_EQ (e.loudnessTargetLabel.findColour (juce::Label::textColourId), c.palette.ink);
    }

    EXPECT_EQ (OrbantisLookAndFeel::textMain, C (0xFF2A2A35));
    EXPECT_EQ (OrbantisLookAndFeel::border, C (0xFF2A2A35));
}

TEST_F (EditorTest, ColourMapsAreClampedAndTheStripChromeMixesStopsTwoAndThree)
{
    auto& e = makeEditor();

    // Clamping again from both sides: 40 ends at map 17 and -1 at map 0, while 5 is kept. The two
    // stops belong to the applied map, not to the requested number.
    const struct
    {
        int requested, applied;
        C stop2, stop3;
    } cases[] = {
        { 40, 17, C (0xFFC42D3F), C (0xFFBFD0E4) },
        { -1, 0, C (0xFFA34E32), C (0xFFD9903D) },
        { 5, 5, C (0xFFE6335F), C (0xFF00D084) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requested);
        e.applyMinimalDataColourMap (c.requested);

        EXPECT_EQ (e.dataColourMapIndex, c.applied);
        EXPECT_EQ (e.spectrumAnalyzer->getDataColourMap(), c.applied);
        EXPECT_EQ (e.stereoImage->getDataColourMap(), c.applied);
        EXPECT_EQ (e.spectrogram->getDataColourMap(), c.applied);
        EXPECT_EQ (e.spectralTerrain->getDataColourMap(), c.applied);
        EXPECT_EQ (e.spatialImpression->getDataColourMap(), c.applied);
        EXPECT_EQ (e.settingsPanel->colourMapGrid.getSelectedIndex(), c.applied);

        // The chrome lies 56 % of the way from stop 2 to stop 3. For map 5 the green part goes
        // from 51 towards 208 and lands near 139.
        const auto chrome = c.stop2.interpolatedWith (c.stop3, 0.56f);
        EXPECT_EQ (e.stripResizeHandle->colour, chrome);

        for (const auto& divider : e.stripDividers)
            EXPECT_EQ (divider->colour, chrome);
    }
}

// The 34 keys in the order they are written, with the form their type gives them in the file.
enum class Stored
{
    integer,
    boolean,
    real
};

// The length of this table is also the expected number of stored keys, so a newly stored setting
// needs a row here. The second value picks the text check applied to the key.
const std::pair<const char*, Stored> displayKeys[] = {
    { "minimalModuleVisibilityMask", Stored::integer },
    { "minimalDesktopTheme", Stored::integer },
    { "minimalDataColourMap", Stored::integer },
    { "minimalSpectrumShowLeft", Stored::boolean },
    { "minimalSpectrumShowRight", Stored::boolean },
    { "minimalSpectrumShowPeakHold", Stored::boolean },
    { "minimalSpectrumPeakHoldSeconds", Stored::real },
    { "minimalSpectrumRenderStyle", Stored::integer },
    { "minimalSpectrumFftSize", Stored::integer },
    { "minimalSpectrumSmoothing", Stored::real },
    { "minimalSpectrumTiltDbPerOctave", Stored::real },
    { "minimalSpectrumDetailMode", Stored::integer },
    { "minimalSpectrumFrequencyScale", Stored::integer },
    { "minimalSpectrumRangeDb", Stored::real },
    { "minimalSpectrumCentreDb", Stored::real },
    { "minimalLevelsTarget", Stored::integer },
    { "minimalVuReferenceDbfs", Stored::real },
    { "minimalBandResponse", Stored::real },
    { "minimalBandVesselSet", Stored::integer },
    { "minimalPhaseResponse", Stored::real },
    { "minimalStereoResponse", Stored::real },
    { "minimalSpectrogramOrientation", Stored::integer },
    { "minimalSpectrogramSpeed", Stored::real },
    { "minimalSpectrogramLoop", Stored::boolean },
    { "minimalSpectrogramFade", Stored::real },
    { "minimalSpectrogramRangeDb", Stored::real },
    { "minimalSpectrogramFftSize", Stored::integer },
    { "minimalSpectrogramFrequencyScale", Stored::integer },
    { "minimalSpectrogramRenderMode", Stored::integer },
    { "minimalSpectrogramTiltDbPerOctave", Stored::real },
    { "minimalTerrainCameraYaw", Stored::real },
    { "minimalTerrainDetail", Stored::integer },
    { "minimalPsrDangerThreshold", Stored::real },
    { "minimalSpatialColourMode", Stored::integer },
};

TEST_F (EditorTest, DisplaySettingsWriteTheirThirtyFourKeysWithTheirTypesAtOnce)
{
    auto& e = makeEditor();
    const auto file = configFolder.getChildFile ("display.settings");
    juce::PropertiesFile settings (file, SettingsFile::makeOptions());

    // Without a settings file nothing is written.
    e.saveMinimalMeterDisplaySettings();
    EXPECT_FALSE (file.exists());

    e.propertiesFile = &settings;
    // Only the first and last modules are shown, which sets bits 0 and 9 of the stored mask: 1 +
    // 512 = 513.
    e.moduleVisibility = { true, false, false, false, false, false, false, false, false, true };
    e.applyMinimalDesktopTheme (6);
    e.applyMinimalDataColourMap (11);
    e.spectrumAnalyzer->setFftSize (8192);
    e.spectrumAnalyzer->setChannelsShown (true, false);
    e.spectrogram->setHistoryLoopEnabled (true);
    e.spectralTerrain->setHighDetail (false);
    e.psrMeter->setDangerThresholdDb (11.5f);
    e.levelsMeter->setTargetId (6);

    e.saveMinimalMeterDisplaySettings();

    // A second PropertiesFile sees only what is already on disk, so this fails if the save merely
    // changes values in memory and leaves the writing for later.
    juce::PropertiesFile reread (file, SettingsFile::makeOptions());
    const auto& stored = reread.getAllProperties();
    // Together with the containsKey check on each row, the equal count rules out extra keys as
    // well as absent ones. On failure the message lists the keys found.
    EXPECT_EQ (stored.size(), (int) std::size (displayKeys)) << stored.getAllKeys().joinIntoString (" ");

    for (const auto& [key, type] : displayKeys)
    {
        SCOPED_TRACE (key);
        // Looking up an absent key would give an empty text, so the test stops here before judging
        // its form.
        ASSERT_TRUE (stored.containsKey (key));
        const auto text = stored[key];

        switch (type)
        {
            // The text must survive a round trip through int: "8192" comes back unchanged, whereas
            // "11.5" would come back as "11".
            case Stored::integer: EXPECT_EQ (juce::String (text.getIntValue()), text); break;
            case Stored::boolean: EXPECT_TRUE (text == "0" || text == "1") << text; break;
            // A real number is recognised by a decimal point or an exponent; a bare "12" has
            // neither and would fail.
            case Stored::real: EXPECT_TRUE (text.containsAnyOf (".e")) << text; break;
        }
    }

    EXPECT_EQ (stored["minimalModuleVisibilityMask"], "513");
    EXPECT_EQ (stored["minimalDesktopTheme"], "6");
    EXPECT_EQ (stored["minimalDataColourMap"], "11");
    EXPECT_EQ (stored["minimalSpectrumFftSize"], "8192") << "the spectrum's own FFT size";
    EXPECT_EQ (stored["minimalSpectrumShowLeft"], "1");
    EXPECT_EQ (stored["minimalSpectrumShowRight"], "0");
    EXPECT_EQ (stored["minimalSpectrogramLoop"], "1");
    EXPECT_EQ (stored["minimalTerrainDetail"], "1") << "detail level 0 is stored as 1";
    // 11.5 has an exact binary form, so the float that was set and the double read back can be
    // compared without a tolerance.
    EXPECT_EQ (stored["minimalPsrDangerThreshold"].getDoubleValue(), 11.5);
    EXPECT_EQ (stored["minimalLevelsTarget"], "6");

    // The second save goes through the same settings object and must replace the stored 1, which
    // covers the other value of this key.
    e.spectralTerrain->setHighDetail (true);
    e.saveMinimalMeterDisplaySettings();
    EXPECT_EQ (juce::PropertiesFile (file, SettingsFile::makeOptions()).getValue ("minimalTerrainDetail"), "2");
}
} // namespace
} // namespace orbantis
