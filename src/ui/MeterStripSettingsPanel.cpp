/*
 * Builds the settings controls, connects them to the meters and lays them out as one column per
 * visible module above a band of global settings. A user's change goes from the control to its
 * meter or to an owner callback, and then to onSettingsChanged. syncFromMeters runs the other way
 * and reads the meters' state back into the controls. The meters are held by reference and must
 * outlive the panel. Which controls show depends on the visible columns and on the open page of
 * the two paged columns, so a change to either needs both a visibility update and a new layout.
 */
#include "ui/MeterStripSettingsPanel.h"

#include "app/settings/SettingsKeys.h"
#include "ui/Band3Component.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <cmath>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// The top inset of 8 px keeps the controls clear of the 3 px colour bar that paint draws along the
// top of each column.
constexpr int kColumnInsetX = 6, kColumnInsetTop = 8, kColumnInsetBottom = 5;
constexpr int kBandHeadingHeight = 18;
constexpr int kBandHeadingGap = 2;
constexpr int kModulesGridHeight = 88;
constexpr int kPaletteGridHeight = 54;
constexpr int kBandBottomMargin = 6;     // the band ends 6 px above the panel's bottom
// The smallest band height that paint assumes when it works out where the rules between the
// sections end.
constexpr int kMinimumBandRuleSpan = 12;

// The yaw that the camera selector sets for its two side views, negative for the first segment and
// positive for the last. It must stay larger than kTerrainFrontZone, or a side view would read
// back as the front one in syncFromMeters.
constexpr float kTerrainSideYaw = 0.72f;
constexpr float kTerrainFrontZone = 0.24f; // a yaw within this of 0 shows FRONT

// A column heading's colour: the module colour with each channel divided by 1.35 (in single
// precision, truncated); the alpha is kept.
juce::Colour darkenedHeadingColour (juce::Colour colour)
{
    // A channel of 255 becomes 188 (188.9 truncated) and 0 stays 0.
    const float factor = 1.0f / 1.35f;
    return juce::Colour ((juce::uint8) (int) ((float) colour.getRed() * factor),
                         (juce::uint8) (int) ((float) colour.getGreen() * factor),
                         (juce::uint8) (int) ((float) colour.getBlue() * factor), colour.getAlpha());
}

// The index of `value` among `sizes`, or `otherwise`.
int indexOfSize (int value, std::initializer_list<std::pair<int, int>> sizesToIndices, int otherwise)
{
    // The fallback serves both as the index of a size left out of the list and as the answer for
    // an unknown one. In the spectrogram's call 4096 gives 2, while 2048 is not listed and gives
    // 1.
    for (const auto& [size, index] : sizesToIndices)
        if (size == value)
            return index;

    return otherwise;
}

// The order matters: a target's id is its position here plus 1, so the first entry is id 1 and the
// last id 7. Reordering the list would change which target a click selects.
const juce::StringArray kLoudnessTargets { "Streaming", "EBU R128", "ATSC A/85", "Netflix", "YouTube", "Douyin", "Bilibili" };
const juce::StringArray kModuleLabels { "LEVELS", "VU", "3-BAND", "SPECTRUM", "PHASE", "STEREO", "SPECTROGRAM",
                                        "TERRAIN", "PSR", "SPATIAL" };
} // namespace

// The order of the setup matters. The module colours come first because the setup helpers read
// them, the handlers are attached next, and the values are read from the meters last, once every
// control exists and has its range.
MeterStripSettingsPanel::MeterStripSettingsPanel (ORBANTISAudioProcessor& processor, LevelsMeterComponent& levels,
                                                  VUMeterComponent& vu, Band3Component& bands,
                                                  SpectrumAnalyzerComponent& spectrum, PhaseCorrelationComponent& phase,
                                                  StereoImageComponent& stereo, SpectrogramComponent& spectrogramView,
                                                  SpectralTerrainComponent& terrain, PsrMeterComponent& psr,
                                                  SpatialImpressionComponent& spatial)
    : audioRouting (processor),
      loudnessTargetGrid (kLoudnessTargets, 2),
      moduleToggleGrid (kModuleLabels),
      themeGrid (getDesktopThemeNames(), [] (int i) { return getDesktopThemeSwatchColours (i); }),
      colourMapGrid (getDataColourMapNames(), [] (int i) { return getDataColourMapSwatchColours (i); }),
      levelsMeter (levels),
      vuMeter (vu),
      band3 (bands),
      spectrumAnalyzer (spectrum),
      phaseCorrelation (phase),
      stereoImage (stereo),
      spectrogram (spectrogramView),
      spectralTerrain (terrain),
      psrMeter (psr),
      spatialImpression (spatial)
{
    // Equal weights until the owner calls setColumnWidthWeights.
    columnWidthWeights.fill (1.0f);
    // An opaque component promises JUCE that it covers its whole area, so paint has to keep
    // filling the full bounds.
    setOpaque (true);
    LookAndFeel::setTextBackdrop (*this, LookAndFeel::TextBackdrop::paper);

    // Indexed by toIndex (MeterModule). The labels, selectors and sliders copy their colour during
    // setup, so a later change to this array would reach just the column bars that paint draws
    // from it directly.
    moduleColours = { LookAndFeel::accentPink, LookAndFeel::accentYellow, LookAndFeel::accentGreen,
                      LookAndFeel::accentCyan, LookAndFeel::accentBlue, LookAndFeel::accentPurple,
                      LookAndFeel::accentSoftPink, juce::Colour (0xFFFF8A5B), juce::Colour (0xFF20C997),
                      juce::Colour (0xFF7C6EE6) };

    setupSectionLabel (levelsTargetLabel, "TARGET", toIndex (MeterModule::levels));
    setupSectionLabel (vuReferenceLabel, "REFERENCE", toIndex (MeterModule::vuMeter));
    setupSectionLabel (bandVesselLabel, "VESSELS", toIndex (MeterModule::threeBand));
    setupSectionLabel (bandBallisticsLabel, "BALLISTICS", toIndex (MeterModule::threeBand));
    setupSectionLabel (phaseBallisticsLabel, "BALLISTICS", toIndex (MeterModule::phase));
    setupSectionLabel (stereoBallisticsLabel, "BALLISTICS", toIndex (MeterModule::stereo));
    setupSectionLabel (terrainViewLabel, "VIEW", toIndex (MeterModule::terrain));
    setupSectionLabel (terrainDetailLabel, "DETAIL", toIndex (MeterModule::terrain));
    setupSectionLabel (psrThresholdLabel, "THRESHOLD", toIndex (MeterModule::psr));
    setupSectionLabel (spatialColourLabel, "COLOR", toIndex (MeterModule::spatial));

    setupSpectrumLabel (spectrumFftSizeLabel, "FFT SIZE");
    setupSpectrumLabel (spectrumDetailLabel, "DETAIL");
    setupSpectrumLabel (spectrumFrequencyScaleLabel, "FREQUENCY SCALE");
    setupSpectrumLabel (spectrogramFftSizeLabel, "FFT SIZE");
    setupSpectrumLabel (spectrogramFftScaleLabel, "FFT SCALE");
    setupSpectrumLabel (spectrogramModeLabel, "MODE");

    setupGlobalSectionLabel (modulesLabel, "MODULES");
    setupGlobalSectionLabel (themeLabel, "THEME");
    setupGlobalSectionLabel (colourMapLabel, "COLOR MAP");

    loudnessTargetGrid.setAccentColour (moduleColours[(size_t) toIndex (MeterModule::levels)]);
    loudnessTargetGrid.onChange = [this] (int index)
    {
        // Target ids start at 1 and grid indices at 0; syncFromMeters subtracts the 1 again.
        levelsMeter.setTargetId (index + 1);
        settingsChanged();
    };
    addAndMakeVisible (loudnessTargetGrid);

    // The panel shows, hides and places its own columns first, then tells the owner the new flags,
    // and reports the settings change last. An owner that resizes the panel in its callback
    // therefore finds the layout already up to date.
    moduleToggleGrid.onChange = [this] (const ColumnFlags& visible)
    {
        updateMeterColumnVisibility();
        resized();
        repaint();

        if (onModuleVisibilityChanged)
            onModuleVisibilityChanged (visible);

        settingsChanged();
    };
    moduleToggleGrid.setTooltip ("Choose which meters appear in the minimal strip.");
    addAndMakeVisible (moduleToggleGrid);

    themeGrid.setTooltip ("Changes the standalone meter strip surface and chrome.");
    // The panel applies no theme itself; it hands the index to the owner. When the colours change,
    // the owner has to call refreshAppearance, because the labels and sliders hold copies of them.
    themeGrid.onChange = [this] (int index)
    {
        if (onDesktopThemeChanged)
            onDesktopThemeChanged (index);

        settingsChanged();
    };
    addAndMakeVisible (themeGrid);

    colourMapGrid.setTooltip ("Changes Spectrum, Bark energy, Spectrogram, and Terrain data colours.");
    // As with the theme, the index goes to the owner and no meter is touched here, although the
    // tooltip names several of them.
    colourMapGrid.onChange = [this] (int index)
    {
        if (onDataColourMapChanged)
            onDataColourMapChanged (index);

        settingsChanged();
    };
    addAndMakeVisible (colourMapGrid);

    const int bandsColumn = toIndex (MeterModule::threeBand), spectrumColumn = toIndex (MeterModule::spectrum),
              spectrogramColumn = toIndex (MeterModule::spectrogram), terrainColumn = toIndex (MeterModule::terrain);

    setupSelector (bandVesselSelector, bandsColumn, "Choose the chemical glassware used by the three frequency bands.",
                   [this] (int i) { band3.setVesselSet (i); });

    // The page selectors are panel state: they relay the column out and save nothing.
    setupSelector (spectrumPageSelector, spectrumColumn, {}, nullptr);
    // Passes on the column's own visibility flag, so that switching the page cannot reveal
    // controls of a hidden module. The layout must follow, because the two pages stack different
    // controls with different heights.
    spectrumPageSelector.onChange = [this] (int)
    {
        setSpectrumControlsVisible (getVisibleColumns()[(size_t) toIndex (MeterModule::spectrum)]);
        resized();
    };
    // With these two segments disabled, pages 0 and 1 remain to choose from, which matches the
    // two-way split in setSpectrumControlsVisible and getColumnStack.
    spectrumPageSelector.setOptionEnabled (2, false); // REF
    spectrumPageSelector.setOptionEnabled (3, false); // TARGET

    setupSelector (spectrumRenderStyleSelector, spectrumColumn, "FFT trace, live 24-band Bark energy colour, or both.",
                   [this] (int i) { spectrumAnalyzer.setRenderStyle (juce::jlimit (0, 2, i)); });
    setupSelector (spectrumDetailSelector, spectrumColumn, "Screen-space trace detail. The FFT remains 4096.",
                   [this] (int i) { spectrumAnalyzer.setDetailMode (juce::jlimit (0, 2, i)); });
    // The index is clamped to 0 to 4 before it is used in the size table. syncFromMeters maps
    // sizes back to segments with its own list, so a new size has to be added in both places.
    setupSelector (spectrumFftSizeSelector, spectrumColumn,
                   "Analysis window size. Larger FFTs resolve closer frequencies but update more slowly.",
                   [this] (int i)
                   { spectrumAnalyzer.setFftSize (settings::spectrumFftSizes[(size_t) juce::jlimit (0, 4, i)]); });
    // The segment order differs from the view's numbering: segment 0 sends 2, segment 1 sends 0
    // and segment 2 sends 1. syncFromMeters holds the inverse, and the two must change together.
    setupSelector (spectrumFrequencyScaleSelector, spectrumColumn,
                   "Mel follows hearing, Log follows octaves, Linear follows hertz.",
                   [this] (int i)
                   {
                       // The view numbers its scales 0 LOG, 1 LINEAR, 2 MEL.
                       spectrumAnalyzer.setFrequencyScale (i == 0 ? 2 : (i == 1 ? 0 : 1));
                   });
    // The two flags are left and right. Segment 0 gives left alone, segment 1 right alone, and
    // segment 2 passes both tests and shows both channels.
    setupSelector (spectrumChannelSelector, spectrumColumn, {},
                   [this] (int i) { spectrumAnalyzer.setChannelsShown (i != 1, i != 0); });

    spectrumPeakHoldToggle.setButtonText ("PEAK HOLD");
    spectrumPeakHoldToggle.setTooltip ("Hold spectral peaks before a fixed 12 dB/s decay.");
    // JUCE flips the button before it calls onClick, so getToggleState already returns the new
    // state.
    spectrumPeakHoldToggle.onClick = [this]
    {
        spectrumAnalyzer.setShowPeakHold (spectrumPeakHoldToggle.getToggleState());
        settingsChanged();
    };
    addAndMakeVisible (spectrumPeakHoldToggle);

    setupSelector (spectrogramPageSelector, spectrogramColumn, {}, nullptr);
    // Works as the spectrum page handler does: the visibility update respects a hidden column, and
    // the new layout restacks the page. It does not call settingsChanged, since the open page is
    // not a saved setting.
    spectrogramPageSelector.onChange = [this] (int)
    {
        setSpectrogramControlsVisible (getVisibleColumns()[(size_t) toIndex (MeterModule::spectrogram)]);
        resized();
    };

    setupSelector (spectrogramOrientationSelector, spectrogramColumn,
                   "Horizontal moves time to the right; Vertical moves time upward.",
                   [this] (int i) { spectrogram.setOrientation (i != 0 ? 1 : 0); });

    spectrogramLoopToggle.setButtonText ("LOOP");
    spectrogramLoopToggle.setTooltip ("Write through the visible history and wrap instead of scrolling.");
    spectrogramLoopToggle.onClick = [this]
    {
        spectrogram.setHistoryLoopEnabled (spectrogramLoopToggle.getToggleState());
        settingsChanged();
    };
    addAndMakeVisible (spectrogramLoopToggle);

    // Four sizes here against five for the spectrum, so the clamp ends at 3. The matching list is
    // again in syncFromMeters.
    setupSelector (spectrogramFftSizeSelector, spectrogramColumn,
                   "Analysis window size. Larger FFTs separate closer frequencies but respond more slowly.",
                   [this] (int i)
                   { spectrogram.setFftSize (settings::spectrogramFftSizes[(size_t) juce::jlimit (0, 3, i)]); });
    // Unlike the spectrum's selector, this one passes the segment index on unchanged, and
    // syncFromMeters reads it back without translation.
    setupSelector (spectrogramFrequencyScaleSelector, spectrogramColumn,
                   "Mel follows hearing, Log follows octaves, Linear follows hertz.",
                   [this] (int i) { spectrogram.setFrequencyScale (juce::jlimit (0, 2, i)); });
    setupSelector (spectrogramRenderModeSelector, spectrogramColumn,
                   "Sharper isolates narrow peaks, Sharp keeps more shoulders, Classic favours broad energy.",
                   [this] (int i) { spectrogram.setRenderMode (juce::jlimit (0, 2, i)); });
    // Segments 0, 1 and 2 set a yaw of -0.72, 0 and 0.72. A free angle reached by dragging is not
    // kept by the selector, which shows just the nearest of the three directions by zone.
    setupSelector (terrainCameraSelector, terrainColumn,
                   "Set the Terrain camera direction; drag the Terrain itself for a free angle.",
                   [this] (int i) { spectralTerrain.setCameraYaw (i == 0 ? -kTerrainSideYaw : (i == 2 ? kTerrainSideYaw : 0.0f)); });
    setupSelector (terrainDetailSelector, terrainColumn,
                   "Controls Terrain drawing density only. FFT analysis stays at full resolution.",
                   [this] (int i) { spectralTerrain.setHighDetail (i == 1); });
    setupSelector (spatialColourModeSelector, toIndex (MeterModule::spatial),
                   "LCR colours the stereo position; 3-BAND colours low, mid, and high frequency regions.",
                   [this] (int i) { spatialImpression.setColourMode (i != 0 ? 1 : 0); });

    spectrumSmoothingSlider.setTooltip ("Display-only time smoothing. Audio is unchanged.");
    spectrumTiltSlider.setTooltip ("Display compensation around 1 kHz. Higher values lift highs and lower lows. "
                                   "Audio is unchanged.");
    spectrumPeakHoldSlider.setTooltip ("Peak hold time before the trace decays at 12 dB/s.");
    spectrumRangeSlider.setTooltip ("Visible vertical range in decibels.");
    spectrumCentreSlider.setTooltip ("Centre level of the visible decibel range.");
    spectrogramTiltSlider.setTooltip ("Display compensation around 1 kHz. Audio is unchanged.");

    // Replaces the reset value that the slider's constructor put at the middle of its range.
    // Sliders not listed here keep that middle value.
    const auto setReset = [] (MeterStripSettingSlider& slider, double value)
    { slider.slider.setDoubleClickReturnValue (true, value, juce::ModifierKeys::altModifier); };
    setReset (spectrumTiltSlider, 4.5);
    setReset (spectrumPeakHoldSlider, 0.8);
    // Together with the centre below, this reset gives a span of 96 dB around -48 dB, from -96 to
    // 0 dB.
    setReset (spectrumRangeSlider, 96.0);
    setReset (spectrumCentreSlider, -48.0);
    setReset (spectrogramTiltSlider, 4.5);

    // From here on a change of a slider's value reaches its meter and reports a settings change,
    // so code that merely mirrors a meter's state must set the value without notification.
    configureSlider (vuReferenceSlider, toIndex (MeterModule::vuMeter), [this] (float v) { vuMeter.setReferenceDbfs (v); });
    configureSlider (bandResponseSlider, bandsColumn, [this] (float v) { band3.setResponse (v); });
    // The slider works in percent and the view in fractions: 35 is sent as 0.35, and
    // syncFromMeters multiplies by 100.
    configureSlider (spectrumSmoothingSlider, spectrumColumn, [this] (float v) { spectrumAnalyzer.setSmoothing (v / 100.0f); });
    configureSlider (spectrumTiltSlider, spectrumColumn, [this] (float v) { spectrumAnalyzer.setTiltDbPerOctave (v); });
    configureSlider (spectrumPeakHoldSlider, spectrumColumn, [this] (float v) { spectrumAnalyzer.setPeakHoldSeconds (v); });
    // Range and centre ignore the value they are given and send both sliders' values, because the
    // view takes the two in a single call.
    configureSlider (spectrumRangeSlider, spectrumColumn, [this] (float) { applySpectrumDisplayRange(); });
    configureSlider (spectrumCentreSlider, spectrumColumn, [this] (float) { applySpectrumDisplayRange(); });
    configureSlider (phaseResponseSlider, toIndex (MeterModule::phase), [this] (float v) { phaseCorrelation.setResponse (v); });
    configureSlider (stereoResponseSlider, toIndex (MeterModule::stereo), [this] (float v) { stereoImage.setResponse (v); });
    configureSlider (spectrogramSpeedSlider, spectrogramColumn, [this] (float v) { spectrogram.setSpeed (v); });
    configureSlider (spectrogramFadeSlider, spectrogramColumn, [this] (float v) { spectrogram.setFade (v); });
    configureSlider (spectrogramRangeSlider, spectrogramColumn, [this] (float v) { spectrogram.setRangeDb (v); });
    configureSlider (spectrogramTiltSlider, spectrogramColumn, [this] (float v) { spectrogram.setTiltDbPerOctave (v); });
    configureSlider (psrThresholdSlider, toIndex (MeterModule::psr), [this] (float v) { psrMeter.setDangerThresholdDb (v); });

    addAndMakeVisible (audioRouting);

    // Fills the controls with the meters' current state. It also hides the controls of closed
    // pages and hidden columns, which addAndMakeVisible had all made visible above.
    syncFromMeters();
    refreshAppearance();
}

MeterStripSettingsPanel::~MeterStripSettingsPanel() = default;

//==============================================================================
void MeterStripSettingsPanel::setupLabel (juce::Label& label, const juce::String& text, float fontHeight,
                                          juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight, juce::Font::bold));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

// Needs moduleColours to be filled already. The darkened colour is worked out once here and
// refreshAppearance leaves it alone, so these headings keep it when the theme changes.
void MeterStripSettingsPanel::setupSectionLabel (juce::Label& label, const juce::String& text, int moduleIndex)
{
    setupLabel (label, text, 9.5f, darkenedHeadingColour (moduleColours[(size_t) moduleIndex]));
}

// The colour is a copy of the theme's muted text colour, so a label set up this way must also be
// listed in refreshAppearance to follow a theme change. The same holds for the global headings
// below with the main text colour.
void MeterStripSettingsPanel::setupSpectrumLabel (juce::Label& label, const juce::String& text)
{
    setupLabel (label, text, 8.5f, LookAndFeel::textMuted);
}

void MeterStripSettingsPanel::setupGlobalSectionLabel (juce::Label& label, const juce::String& text)
{
    setupLabel (label, text, 10.0f, LookAndFeel::textMain);
}

// Gives a selector its module's accent and connects it to its view. Without applyToView the
// onChange callback is left unset for the caller, which is how the page selectors avoid reporting
// a settings change. An empty tooltip text is skipped.
void MeterStripSettingsPanel::setupSelector (MeterStripSegmentedControl& selector, int moduleIndex,
                                             const juce::String& tooltip, std::function<void (int)> applyToView)
{
    selector.setAccentColour (moduleColours[(size_t) moduleIndex]);

    if (tooltip.isNotEmpty())
        selector.setTooltip (tooltip);

    if (applyToView != nullptr)
    {
        selector.onChange = [this, apply = std::move (applyToView)] (int index)
        {
            // The view is updated before the change is reported, so a listener that reads the
            // meters to save them finds the new value.
            apply (index);
            settingsChanged();
        };
    }

    addAndMakeVisible (selector);
}

// Styles a slider in its module's colour and connects it to its meter. The value box and name
// colours set here come from the theme and are repeated in refreshAppearance; the thumb and track
// take the module colour and are set just once.
void MeterStripSettingsPanel::configureSlider (MeterStripSettingSlider& slider, int moduleIndex,
                                               std::function<void (float)> applyToView)
{
    const auto accent = moduleColours[(size_t) moduleIndex];
    slider.slider.setColour (juce::Slider::thumbColourId, accent);
    slider.slider.setColour (juce::Slider::trackColourId, accent.withAlpha ((juce::uint8) 0x38));
    slider.slider.setColour (juce::Slider::textBoxTextColourId, LookAndFeel::textMain);
    slider.slider.setColour (juce::Slider::textBoxBackgroundColourId, LookAndFeel::bgPanel);
    slider.slider.setColour (juce::Slider::textBoxOutlineColourId, LookAndFeel::ink.withAlpha ((juce::uint8) 0x29));
    slider.getNameLabel().setColour (juce::Label::textColourId, LookAndFeel::textMuted);

    slider.onValueChange = [this, apply = std::move (applyToView)] (float value)
    {
        // The same order as in setupSelector: the meter gets the value first, then the listener is
        // told.
        apply (value);
        settingsChanged();
    };

    addAndMakeVisible (slider);
}

// The common end of the handlers that change a saved setting. Without a listener it does nothing,
// so the panel also works on its own.
void MeterStripSettingsPanel::settingsChanged()
{
    if (onSettingsChanged)
        onSettingsChanged();
}

// Reads both sliders rather than taking a parameter, so that moving one of them keeps the other's
// current value in the view.
void MeterStripSettingsPanel::applySpectrumDisplayRange()
{
    spectrumAnalyzer.setDisplayRange ((float) spectrumRangeSlider.slider.getValue(),
                                      (float) spectrumCentreSlider.slider.getValue());
}

//==============================================================================
void MeterStripSettingsPanel::syncFromMeters()
{
    // Values are written without notification. Otherwise each one would run its handler, send the
    // value straight back to the meter and report a settings change that the user never made.
    const auto setSlider = [] (MeterStripSettingSlider& slider, double value)
    { slider.slider.setValue (value, juce::dontSendNotification); };

    // Id 3 selects index 2. The lower limit makes an id of 0 or less select the first target
    // instead of giving a negative index.
    loudnessTargetGrid.setSelectedIndex (juce::jmax (levelsMeter.getTargetId() - 1, 0));

    setSlider (vuReferenceSlider, vuMeter.getReferenceDbfs());
    bandVesselSelector.setSelectedIndex (band3.getVesselSet());
    setSlider (bandResponseSlider, band3.getResponse());
    setSlider (phaseResponseSlider, phaseCorrelation.getResponse());
    setSlider (stereoResponseSlider, stereoImage.getResponse());

    spectrogramOrientationSelector.setSelectedIndex (spectrogram.getOrientation() > 0 ? 1 : 0);
    setSlider (spectrogramSpeedSlider, spectrogram.getSpeed());
    spectrogramLoopToggle.setToggleState (spectrogram.isHistoryLoopEnabled(), juce::dontSendNotification);
    setSlider (spectrogramFadeSlider, spectrogram.getFade());
    setSlider (spectrogramRangeSlider, spectrogram.getRangeDb());
    // The inverse of the selector's size table, with index 1 for a size that is not listed.
    spectrogramFftSizeSelector.setSelectedIndex (indexOfSize (spectrogram.getFftSize(), { { 1024, 0 }, { 4096, 2 }, { 8192, 3 } }, 1));
    spectrogramFrequencyScaleSelector.setSelectedIndex (spectrogram.getFrequencyScale());
    spectrogramRenderModeSelector.setSelectedIndex (spectrogram.getRenderMode());
    setSlider (spectrogramTiltSlider, spectrogram.getTiltDbPerOctave());

    const auto yaw = spectralTerrain.getCameraYaw();
    // The camera can stand at any angle, so the yaw is sorted into zones: 0.5 selects segment 2,
    // -0.5 segment 0, and values from -0.24 to 0.24 inclusive select the front view in segment 1.
    terrainCameraSelector.setSelectedIndex (yaw > kTerrainFrontZone ? 2 : (yaw < -kTerrainFrontZone ? 0 : 1));
    terrainDetailSelector.setSelectedIndex (spectralTerrain.isHighDetail() ? 1 : 0);
    spatialColourModeSelector.setSelectedIndex (spatialImpression.getColourMode() == 1 ? 1 : 0);
    setSlider (psrThresholdSlider, psrMeter.getDangerThresholdDb());

    spectrumRenderStyleSelector.setSelectedIndex (spectrumAnalyzer.getRenderStyle());
    spectrumDetailSelector.setSelectedIndex (spectrumAnalyzer.getDetailMode());
    // Index 2 is the fallback here, so 4096 selects the middle segment, as would a size outside
    // the list.
    spectrumFftSizeSelector.setSelectedIndex (
        indexOfSize (spectrumAnalyzer.getFftSize(), { { 1024, 0 }, { 2048, 1 }, { 8192, 3 }, { 16384, 4 } }, 2));
    const int scale = spectrumAnalyzer.getFrequencyScale();
    // Undoes the translation in the selector's handler: scale 2 shows as segment 0, scale 0 as
    // segment 1 and any other value as segment 2.
    spectrumFrequencyScaleSelector.setSelectedIndex (scale == 2 ? 0 : (scale == 0 ? 1 : 2));
    setSlider (spectrumSmoothingSlider, spectrumAnalyzer.getSmoothing() * 100.0);
    setSlider (spectrumTiltSlider, spectrumAnalyzer.getTiltDbPerOctave());
    setSlider (spectrumRangeSlider, spectrumAnalyzer.getRangeDb());
    setSlider (spectrumCentreSlider, spectrumAnalyzer.getCentreDb());
    const bool left = spectrumAnalyzer.isLeftShown(), right = spectrumAnalyzer.isRightShown();
    // Both channels select segment 2 and left alone segment 0. What remains is segment 1, which
    // therefore also appears when neither channel is shown.
    spectrumChannelSelector.setSelectedIndex (left && right ? 2 : (left ? 0 : 1));
    spectrumPeakHoldToggle.setToggleState (spectrumAnalyzer.isPeakHoldShown(), juce::dontSendNotification);
    setSlider (spectrumPeakHoldSlider, spectrumAnalyzer.getPeakHoldSeconds());

    audioRouting.syncFromProcessor();

    // The page selectors are not set from the meters, so the pages that were open stay open and
    // just their controls are shown again.
    setSpectrumControlsVisible (getVisibleColumns()[(size_t) toIndex (MeterModule::spectrum)]);
    resized();
    setSpectrogramControlsVisible (getVisibleColumns()[(size_t) toIndex (MeterModule::spectrogram)]);
    resized();
}

//==============================================================================
std::vector<juce::Component*> MeterStripSettingsPanel::getSpectrumMainPage()
{
    // The lists of page controls must agree with the stacks in getColumnStack. A control placed by
    // a stack but not listed here would keep its old bounds and stay visible over the other page.
    // The page selector itself is left out because it shows on both pages.
    return { &spectrumRenderStyleSelector, &spectrumSmoothingSlider, &spectrumTiltSlider, &spectrumFftSizeLabel,
             &spectrumFftSizeSelector, &spectrumDetailLabel, &spectrumDetailSelector, &spectrumFrequencyScaleLabel,
             &spectrumFrequencyScaleSelector };
}

std::vector<juce::Component*> MeterStripSettingsPanel::getSpectrumAudioPage()
{
    return { &spectrumChannelSelector, &spectrumPeakHoldToggle, &spectrumPeakHoldSlider, &spectrumRangeSlider,
             &spectrumCentreSlider };
}

std::vector<juce::Component*> MeterStripSettingsPanel::getSpectrogramMainPage()
{
    return { &spectrogramOrientationSelector, &spectrogramSpeedSlider, &spectrogramLoopToggle, &spectrogramFadeSlider,
             &spectrogramRangeSlider };
}

std::vector<juce::Component*> MeterStripSettingsPanel::getSpectrogramFftPage()
{
    return { &spectrogramFftSizeLabel, &spectrogramFftSizeSelector, &spectrogramFftScaleLabel,
             &spectrogramFrequencyScaleSelector, &spectrogramModeLabel, &spectrogramRenderModeSelector,
             &spectrogramTiltSlider };
}

// Shows or hides each module's controls to match the visible columns. Hiding is necessary because
// resized skips hidden columns, whose controls would otherwise stay where they were last placed,
// on top of the columns that moved there. The spectrum and spectrogram go through their own
// methods, since their controls also depend on the open page.
void MeterStripSettingsPanel::updateMeterColumnVisibility()
{
    const auto& visible = getVisibleColumns();
    const auto show = [&visible] (MeterModule module, std::initializer_list<juce::Component*> components)
    {
        for (auto* component : components)
            component->setVisible (visible[(size_t) toIndex (module)]);
    };

    show (MeterModule::levels, { &levelsTargetLabel, &loudnessTargetGrid });
    show (MeterModule::vuMeter, { &vuReferenceLabel, &vuReferenceSlider });
    show (MeterModule::threeBand, { &bandVesselLabel, &bandVesselSelector, &bandBallisticsLabel, &bandResponseSlider });
    setSpectrumControlsVisible (visible[(size_t) toIndex (MeterModule::spectrum)]);
    show (MeterModule::phase, { &phaseBallisticsLabel, &phaseResponseSlider });
    show (MeterModule::stereo, { &stereoBallisticsLabel, &stereoResponseSlider });
    setSpectrogramControlsVisible (visible[(size_t) toIndex (MeterModule::spectrogram)]);
    show (MeterModule::terrain, { &terrainViewLabel, &terrainCameraSelector, &terrainDetailLabel, &terrainDetailSelector });
    show (MeterModule::psr, { &psrThresholdLabel, &psrThresholdSlider });
    show (MeterModule::spatial, { &spatialColourLabel, &spatialColourModeSelector });
}

// A control is shown when its column is visible and its page is open. Page 0 is the main page and
// any other index counts as the audio page, so enabling another segment would need its own case
// here and in getColumnStack.
void MeterStripSettingsPanel::setSpectrumControlsVisible (bool visible)
{
    spectrumPageSelector.setVisible (visible);
    const bool mainPage = spectrumPageSelector.getSelectedIndex() == 0;

    for (auto* component : getSpectrumMainPage())
        component->setVisible (visible && mainPage);

    for (auto* component : getSpectrumAudioPage())
        component->setVisible (visible && ! mainPage);
}

// The same rule as for the spectrum, with the FFT controls on the second page.
void MeterStripSettingsPanel::setSpectrogramControlsVisible (bool visible)
{
    spectrogramPageSelector.setVisible (visible);
    const bool mainPage = spectrogramPageSelector.getSelectedIndex() == 0;

    for (auto* component : getSpectrogramMainPage())
        component->setVisible (visible && mainPage);

    for (auto* component : getSpectrogramFftPage())
        component->setVisible (visible && ! mainPage);
}

// Applies the theme's current colours again after they have changed. JUCE components store the
// colour passed to setColour as a value, so labels and sliders would go on showing the old theme
// without this.
void MeterStripSettingsPanel::refreshAppearance()
{
    for (auto* label : { &spectrumFftSizeLabel, &spectrumDetailLabel, &spectrumFrequencyScaleLabel,
                         &spectrogramFftSizeLabel, &spectrogramFftScaleLabel, &spectrogramModeLabel })
        label->setColour (juce::Label::textColourId, LookAndFeel::textMuted);

    for (auto* label : { &modulesLabel, &themeLabel, &colourMapLabel })
        label->setColour (juce::Label::textColourId, LookAndFeel::textMain);

    // A new slider has to be added to this list as well as to the configureSlider calls, or its
    // name and value box keep the colours they had at construction.
    for (auto* slider : { &vuReferenceSlider, &bandResponseSlider, &spectrumSmoothingSlider, &spectrumTiltSlider,
                          &spectrumPeakHoldSlider, &spectrumRangeSlider, &spectrumCentreSlider, &phaseResponseSlider,
                          &stereoResponseSlider, &spectrogramSpeedSlider, &spectrogramFadeSlider,
                          &spectrogramRangeSlider, &spectrogramTiltSlider, &psrThresholdSlider })
    {
        slider->getNameLabel().setColour (juce::Label::textColourId, LookAndFeel::textMuted);
        slider->slider.setColour (juce::Slider::textBoxTextColourId, LookAndFeel::textMain);
        slider->slider.setColour (juce::Slider::textBoxBackgroundColourId, LookAndFeel::bgPanel);
        slider->slider.setColour (juce::Slider::textBoxOutlineColourId, LookAndFeel::ink.withAlpha ((juce::uint8) 0x29));
    }

    audioRouting.refreshAppearance();

    // The segmented controls and grids read the theme's colours while painting, so for them a
    // repaint is enough.
    for (auto* child : getChildren())
        child->repaint();

    repaint();
}

//==============================================================================
std::vector<MeterStripSettingsPanel::StackItem> MeterStripSettingsPanel::getColumnStack (int module)
{
    // Describes a column from top to bottom as pairs of a control and its preferred height in
    // pixels; a null control is a gap. resized walks the list and cuts the heights when space runs
    // out, so what stands last is the first to be lost.
    switch (static_cast<MeterModule> (module))
    {
        case MeterModule::levels:
            // The 128 px hold the grid's seven targets in two columns as four rows of 32 px each.
            return { { &levelsTargetLabel, 18 }, { nullptr, 3 }, { &loudnessTargetGrid, 128 } };
        case MeterModule::vuMeter:
            return { { &vuReferenceLabel, 18 }, { nullptr, 3 }, { &vuReferenceSlider, 42 } };
        case MeterModule::threeBand:
            return { { &bandVesselLabel, 18 }, { nullptr, 3 }, { &bandVesselSelector, 24 }, { nullptr, 8 },
                     { &bandBallisticsLabel, 18 }, { nullptr, 3 }, { &bandResponseSlider, 42 } };
        case MeterModule::spectrum:
            // This page is the tallest stack, 224 px in total. With the 8 px top and 5 px bottom
            // insets it needs a column 237 px high to appear uncut; the second page needs 186 px
            // plus the insets.
            if (spectrumPageSelector.getSelectedIndex() == 0)
                return { { &spectrumPageSelector, 24 }, { nullptr, 4 }, { &spectrumRenderStyleSelector, 23 },
                         { nullptr, 2 }, { &spectrumSmoothingSlider, 34 }, { &spectrumTiltSlider, 34 },
                         { &spectrumFftSizeLabel, 11 }, { &spectrumFftSizeSelector, 22 }, { nullptr, 2 },
                         { &spectrumDetailLabel, 11 }, { &spectrumDetailSelector, 22 }, { nullptr, 2 },
                         { &spectrumFrequencyScaleLabel, 11 }, { &spectrumFrequencyScaleSelector, 22 } };

            return { { &spectrumPageSelector, 24 }, { nullptr, 4 }, { &spectrumChannelSelector, 23 },
                     { &spectrumPeakHoldToggle, 27 }, { &spectrumPeakHoldSlider, 36 }, { &spectrumRangeSlider, 36 },
                     { &spectrumCentreSlider, 36 } };
        case MeterModule::phase:
            return { { &phaseBallisticsLabel, 18 }, { nullptr, 3 }, { &phaseResponseSlider, 42 } };
        case MeterModule::stereo:
            return { { &stereoBallisticsLabel, 18 }, { nullptr, 3 }, { &stereoResponseSlider, 42 } };
        case MeterModule::spectrogram:
            // The main page adds up to 182 px and the FFT page to 167 px, so both fit wherever the
            // spectrum's main page does.
            if (spectrogramPageSelector.getSelectedIndex() == 0)
                return { { &spectrogramPageSelector, 24 }, { nullptr, 4 }, { &spectrogramOrientationSelector, 23 },
                         { nullptr, 2 }, { &spectrogramSpeedSlider, 34 }, { &spectrogramLoopToggle, 27 },
                         { &spectrogramFadeSlider, 34 }, { &spectrogramRangeSlider, 34 } };

            return { { &spectrogramPageSelector, 24 }, { nullptr, 4 }, { &spectrogramFftSizeLabel, 11 },
                     { &spectrogramFftSizeSelector, 22 }, { nullptr, 2 }, { &spectrogramFftScaleLabel, 11 },
                     { &spectrogramFrequencyScaleSelector, 22 }, { nullptr, 2 }, { &spectrogramModeLabel, 11 },
                     { &spectrogramRenderModeSelector, 22 }, { nullptr, 2 }, { &spectrogramTiltSlider, 34 } };
        case MeterModule::terrain:
            return { { &terrainViewLabel, 18 }, { nullptr, 3 }, { &terrainCameraSelector, 24 }, { nullptr, 8 },
                     { &terrainDetailLabel, 18 }, { nullptr, 3 }, { &terrainDetailSelector, 24 } };
        case MeterModule::psr:
            return { { &psrThresholdLabel, 18 }, { nullptr, 3 }, { &psrThresholdSlider, 42 } };
        case MeterModule::spatial:
            return { { &spatialColourLabel, 18 }, { nullptr, 3 }, { &spatialColourModeSelector, 24 } };
    }

    // Reached for a number that is no module; the empty stack makes resized place nothing.
    return {};
}

// Cleans its own copy of the weights, so the caller may pass unusable values. Weights of 2, NaN
// and -1 followed by zeros become 2 and then zeros, and if nothing positive is left all columns
// return to equal weights.
void MeterStripSettingsPanel::setColumnWidthWeights (const ColumnWeights& weights)
{
    columnWidthWeights = weights;
    float sum = 0.0f;

    for (auto& weight : columnWidthWeights)
    {
        // The isfinite test is needed beside the sign test because NaN compares false with
        // everything and would spoil the sum.
        if (! std::isfinite (weight) || weight < 0.0f)
            weight = 0.0f;

        sum += weight;
    }

    if (sum <= 0.0f)
        columnWidthWeights.fill (1.0f);

    resized();
    repaint();
}

// Places the visible columns side by side from the left edge. Hidden modules keep an empty
// rectangle at their own index, so callers can go on indexing by module and skip empty entries.
// With widths of 100 and 80 around a hidden module, the columns start at 0 and 100.
std::array<juce::Rectangle<int>, kNumMeterModules> MeterStripSettingsPanel::getColumnRectangles() const
{
    const auto widths = calculateMeterColumnWidths (getWidth(), getVisibleColumns(), columnWidthWeights,
                                                    kMaxEqualColumnShare);
    // Columns end where the global band begins; a lower panel cuts them at its own bottom edge.
    const int height = juce::jmin (getHeight(), kColumnAreaHeight);
    std::array<juce::Rectangle<int>, kNumMeterModules> columns;
    int x = 0;

    for (int i = 0; i < kNumMeterModules; ++i)
    {
        if (! getVisibleColumns()[(size_t) i])
            continue;

        columns[(size_t) i] = { x, 0, widths[(size_t) i], height };
        x += widths[(size_t) i];
    }

    return columns;
}

void MeterStripSettingsPanel::resized()
{
    // Runs first so that the controls of hidden columns and closed pages are out of view before
    // the rest are moved.
    updateMeterColumnVisibility();
    const auto columns = getColumnRectangles();

    for (int module = 0; module < kNumMeterModules; ++module)
    {
        const auto& column = columns[(size_t) module];

        if (! getVisibleColumns()[(size_t) module] || column.getWidth() < 1 || column.getHeight() < 1)
            continue;

        // A column at x 100 that is 120 px wide gives its controls x 106 and a width of 108. The
        // lower limits of 0 keep very narrow or low columns from producing negative sizes.
        const auto content = juce::Rectangle<int> (column.getX() + kColumnInsetX, kColumnInsetTop,
                                                   juce::jmax (column.getWidth() - 2 * kColumnInsetX, 0),
                                                   juce::jmax (column.getHeight() - kColumnInsetTop - kColumnInsetBottom, 0));
        int y = content.getY();
        int remaining = content.getHeight();

        for (const auto& item : getColumnStack (module))
        {
            // Each item takes its preferred height or what is left. With 30 px remaining, a 42 px
            // slider gets 30 and the items after it get 0, so they vanish instead of running over
            // the column's bottom edge.
            const int height = juce::jmin (remaining, item.height);

            if (item.component != nullptr)
                item.component->setBounds (content.getX(), y, content.getWidth(), height);

            y += height;
            remaining -= height;
        }
    }

    if (getHeight() <= kColumnAreaHeight)
        return; // the band's children keep their bounds, which lie below the panel or are empty

    const auto band = calculateGlobalBand (getWidth());
    // The heading is served first, then the gap, and the controls get the rest. A band of 100 px
    // gives 18, 2 and 80; one of 19 px gives 18, 1 and 0, so none of the parts becomes negative.
    const int bandHeight = juce::jmax (getHeight() - kGlobalBandTop - kBandBottomMargin, 0);
    const int headingHeight = juce::jmin (bandHeight, kBandHeadingHeight);
    const int headingGap = juce::jlimit (0, kBandHeadingGap, bandHeight - headingHeight);
    const int controlTop = kGlobalBandTop + headingHeight + headingGap;
    const int controlSpace = bandHeight - headingHeight - headingGap;

    // Puts a heading and its control at the same x and width. The control height is a preference
    // and is cut to the space below the heading.
    const auto placeSection = [&] (juce::Label& heading, juce::Component& control, int x, int width, int controlHeight)
    {
        heading.setBounds (x, kGlobalBandTop, width, headingHeight);
        control.setBounds (x, controlTop, width, juce::jmin (controlSpace, controlHeight));
    };

    placeSection (modulesLabel, moduleToggleGrid, band.modulesX(), band.modulesWidth, kModulesGridHeight);
    placeSection (themeLabel, themeGrid, band.themeX(), band.themeWidth, kPaletteGridHeight);
    placeSection (colourMapLabel, colourMapGrid, band.colourMapX(), band.colourMapWidth, kPaletteGridHeight);
    // The routing control gets the whole band height, because the panel draws no heading above it.
    audioRouting.setBounds (band.routingX(), kGlobalBandTop, band.routingWidth, bandHeight);
}

void MeterStripSettingsPanel::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    // Everything else is drawn over this fill, much of it translucent, so it has to come first.
    g.fillAll (LookAndFeel::bgPaper);

    if (width >= 1)
    {
        g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x6B));
        g.fillRect (0, 0, width, 1);
    }

    // Dividers stand on the left edge of a column, so the first visible one gets none. A flag is
    // used instead of the module index because the leading modules may be hidden.
    bool firstDrawn = true;
    const auto columns = getColumnRectangles();

    for (int module = 0; module < kNumMeterModules; ++module)
    {
        const auto& column = columns[(size_t) module];

        // Also skips hidden modules, whose rectangles are empty.
        if (column.getWidth() < 1 || column.getHeight() < 1)
            continue;

        g.setColour (moduleColours[(size_t) module].withAlpha ((juce::uint8) 0xC7));
        g.fillRect (column.getX(), 0, column.getWidth(), 3);

        // The divider leaves 8 px free at both ends. At a height of 17 its length is 17 - 16 = 1,
        // and below that there would be nothing to draw.
        if (! firstDrawn && height >= 17)
        {
            g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x21));
            g.fillRect (column.getX(), 8, 1, column.getHeight() - 16);
        }

        firstDrawn = false;
    }

    // The same limit as in resized: a panel no higher than the column area has no band, so neither
    // its controls nor its lines are drawn.
    if (height <= kColumnAreaHeight)
        return;

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x4C));

    if (width >= 1)
        g.fillRect (0, kColumnAreaHeight, width, 1);

    const auto band = calculateGlobalBand (width);
    const int top = kGlobalBandTop;
    // The rules end 6 px above the panel's bottom, in line with the band's controls. For a band
    // lower than 12 px the height is taken as 12, so this end stays at least 6 px below the column
    // area.
    const int bottom = kColumnAreaHeight + juce::jmax (height - kColumnAreaHeight, kMinimumBandRuleSpan) - kBandBottomMargin;

    if (top < bottom)
    {
        // The middles of the three gaps between the sections.
        const int first = band.modulesWidth + band.modulesGap + 4;
        // Each rule lies one section width and one gap to the right of the one before: with the
        // first at 200, a theme section of 150 and a gap of 10 put the second at 360.
        const int second = first + band.themeWidth + band.themeGap;
        const int third = second + band.colourMapWidth + band.colourMapGap;
        g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x21));

        for (const int x : { first, second, third })
            g.fillRect (x, top, 1, bottom - top);
    }
}
} // namespace orbantis
