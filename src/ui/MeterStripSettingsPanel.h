#pragma once

#include "ui/MeterModule.h"
#include "ui/MeterStripAudioRoutingControl.h"
#include "ui/MeterStripOptionGrid.h"
#include "ui/MeterStripPaletteGrid.h"
#include "ui/MeterStripSegmentedControl.h"
#include "ui/MeterStripSettingSlider.h"
#include "ui/MeterStripToggleGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace orbantis
{
class ORBANTISAudioProcessor;
class LevelsMeterComponent;
class VUMeterComponent;
class Band3Component;
class SpectrumAnalyzerComponent;
class PhaseCorrelationComponent;
class StereoImageComponent;
class SpectrogramComponent;
class SpectralTerrainComponent;
class PsrMeterComponent;
class SpatialImpressionComponent;

// The settings surface of the minimal meter strip: one column of controls per meter module, side
// by side in module order so that each sits under its card, and below them (when the panel is
// tall enough) MODULES, THEME, COLOR MAP and the audio routing control.
//
// Every control acts at once: it writes its value straight into its meter view through the
// view's setter, then calls onSettingsChanged, on which the editor saves every strip setting.
// Values pushed in by code (syncFromMeters, the editor's theme and colour-map functions) never
// call back. The panel keeps no setting of its own besides the column weights, the MODULES
// flags it shares with the editor, and the pages shown in the SPECTRUM and SPECTROGRAM columns.
//
// Created by the editor with the processor and the ten views (not owned, module order).
class MeterStripSettingsPanel : public juce::Component
{
public:
    using ColumnFlags = std::array<bool, kNumMeterModules>;
    using ColumnWeights = std::array<float, kNumMeterModules>;
    using ColumnWidths = std::array<int, kNumMeterModules>;

    // The largest equal share a column gets before the weights share out the rest.
    static constexpr int kMaxEqualColumnShare = 96;
    // The column area's height; the global band lies below it.
    static constexpr int kColumnAreaHeight = 242;
    static constexpr int kGlobalBandTop = 248;
    static constexpr int kGlobalBandMargin = 8;     // left and right
    static constexpr int kGlobalBandSectionGap = 8;
    // The height the editor gives the panel below the strip's cards.
    static constexpr int kStripPanelHeight = 374;

    MeterStripSettingsPanel (ORBANTISAudioProcessor& processor, LevelsMeterComponent&, VUMeterComponent&,
                             Band3Component&, SpectrumAnalyzerComponent&, PhaseCorrelationComponent&,
                             StereoImageComponent&, SpectrogramComponent&, SpectralTerrainComponent&,
                             PsrMeterComponent&, SpatialImpressionComponent&);
    ~MeterStripSettingsPanel() override;

    std::function<void()> onSettingsChanged;
    std::function<void (const ColumnFlags&)> onModuleVisibilityChanged;
    std::function<void (int)> onDesktopThemeChanged;   // 0..15
    std::function<void (int)> onDataColourMapChanged;  // 0..17

    // Reads every view setting into the controls; calls nothing back and saves nothing.
    void syncFromMeters();

    // Shows or hides each column from the MODULES toggles.
    void updateMeterColumnVisibility();

    // Show the page selector of the SPECTRUM or SPECTROGRAM column and its current page.
    void setSpectrumControlsVisible (bool visible);
    void setSpectrogramControlsVisible (bool visible);

    // Re-applies the theme-dependent colours after a desktop theme change.
    void refreshAppearance();

    // Stores the weights with every negative or non-finite one set to 0 (all ten ones when none
    // is left above 0), then lays the columns out again.
    void setColumnWidthWeights (const ColumnWeights& weights);
    const ColumnWeights& getColumnWidthWeights() const noexcept { return columnWidthWeights; }

    // The one width split of the ten columns, shared with the editor's strip cards: every
    // visible column gets an equal share of at most maxEqualShare pixels, the weights share out
    // the rest, and leftover pixels go to the largest remainders (lower modules on ties). Hidden
    // columns get 0; the visible widths add up to `width`. Callers pass kMaxEqualColumnShare.
    static ColumnWidths calculateMeterColumnWidths (int width, const ColumnFlags& visible, const ColumnWeights& weights,
                                                    int maxEqualShare);

    // The global band's division of a panel `width` wide: MODULES, THEME and COLOR MAP with the
    // gaps after each, then the routing control.
    struct GlobalBand
    {
        int modulesWidth, modulesGap, themeWidth, themeGap, colourMapWidth, colourMapGap, routingWidth;

        int modulesX() const noexcept { return kGlobalBandMargin; }
        int themeX() const noexcept { return modulesX() + modulesWidth + modulesGap; }
        int colourMapX() const noexcept { return themeX() + themeWidth + themeGap; }
        int routingX() const noexcept { return colourMapX() + colourMapWidth + colourMapGap; }
    };

    static GlobalBand calculateGlobalBand (int width);

    const ColumnFlags& getVisibleColumns() const noexcept { return moduleToggleGrid.getToggleStates(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // A heading or sub-heading followed by the column's controls, each with its height.
    struct StackItem
    {
        juce::Component* component; // null: a gap
        int height;
    };

    std::vector<StackItem> getColumnStack (int module);
    std::array<juce::Rectangle<int>, kNumMeterModules> getColumnRectangles() const;
    std::vector<juce::Component*> getSpectrumMainPage();
    std::vector<juce::Component*> getSpectrumAudioPage();
    std::vector<juce::Component*> getSpectrogramMainPage();
    std::vector<juce::Component*> getSpectrogramFftPage();

    void setupLabel (juce::Label& label, const juce::String& text, float fontHeight, juce::Colour colour);
    void setupSectionLabel (juce::Label& label, const juce::String& text, int moduleIndex);
    void setupSpectrumLabel (juce::Label& label, const juce::String& text);
    void setupGlobalSectionLabel (juce::Label& label, const juce::String& text);
    void configureSlider (MeterStripSettingSlider& slider, int moduleIndex, std::function<void (float)> applyToView);
    void setupSelector (MeterStripSegmentedControl& selector, int moduleIndex, const juce::String& tooltip,
                        std::function<void (int)> applyToView);
    void settingsChanged();
    void applySpectrumDisplayRange();

public:
    // The controls, public so that the editor can push the MODULES flags and the THEME and COLOR
    // MAP selections into them (without callbacks) and tests can drive them.
    MeterStripAudioRoutingControl audioRouting;
    std::array<juce::Colour, kNumMeterModules> moduleColours;

    juce::Label levelsTargetLabel, vuReferenceLabel, bandVesselLabel, bandBallisticsLabel, phaseBallisticsLabel,
        stereoBallisticsLabel, terrainViewLabel, terrainDetailLabel, psrThresholdLabel, spatialColourLabel;
    juce::Label modulesLabel, themeLabel, colourMapLabel;

    MeterStripOptionGrid loudnessTargetGrid;
    MeterStripToggleGrid moduleToggleGrid;

    MeterStripPaletteGrid themeGrid;
    MeterStripPaletteGrid colourMapGrid;

    MeterStripSegmentedControl bandVesselSelector { { "CLASSIC", "GLASS", "DISTILL", "ANALYTIC" } };
    MeterStripSegmentedControl spectrumPageSelector { { "MAIN", "AUDIO", "REF", "TARGET" } };
    MeterStripSegmentedControl spectrumRenderStyleSelector { { "FFT", "BARK", "BOTH" } };
    MeterStripSegmentedControl spectrumDetailSelector { { "SOFT", "BAL", "FINE" } };
    MeterStripSegmentedControl spectrumFftSizeSelector { { "1024", "2048", "4096", "8192", "16384" } };
    MeterStripSegmentedControl spectrumFrequencyScaleSelector { { "MEL", "LOG", "LINEAR" } };
    MeterStripSegmentedControl spectrumChannelSelector { { "L", "R", "BOTH" } };
    MeterStripSegmentedControl spectrogramPageSelector { { "MAIN", "FFT" } };
    MeterStripSegmentedControl spectrogramOrientationSelector { { "HORIZONTAL", "VERTICAL" } };
    MeterStripSegmentedControl spectrogramFftSizeSelector { { "1024", "2048", "4096", "8192" } };
    MeterStripSegmentedControl spectrogramFrequencyScaleSelector { { "MEL", "LOG", "LINEAR" } };
    MeterStripSegmentedControl spectrogramRenderModeSelector { { "SHARPER", "SHARP", "CLASSIC" } };
    MeterStripSegmentedControl terrainCameraSelector { { "LEFT", "FRONT", "RIGHT" } };
    MeterStripSegmentedControl terrainDetailSelector { { "BAL", "HIGH" } };
    MeterStripSegmentedControl spatialColourModeSelector { { "LCR", "3-BAND" } };

    juce::ToggleButton spectrumPeakHoldToggle, spectrogramLoopToggle;

    juce::Label spectrumFftSizeLabel, spectrumDetailLabel, spectrumFrequencyScaleLabel, spectrogramFftSizeLabel,
        spectrogramFftScaleLabel, spectrogramModeLabel;

    MeterStripSettingSlider vuReferenceSlider { "0 VU", -24.0, -12.0, 1.0, " dB", 0 };
    MeterStripSettingSlider bandResponseSlider { "RESPONSE", 0.05, 0.8, 0.01, {}, 2 };
    MeterStripSettingSlider spectrumSmoothingSlider { "SMOOTH", 0.0, 100.0, 1.0, "%", 0 };
    MeterStripSettingSlider spectrumTiltSlider { "TILT dB/OCT", 0.0, 6.0, 0.1, {}, 1 };
    MeterStripSettingSlider spectrumPeakHoldSlider { "HOLD s", 0.0, 2.0, 0.1, {}, 1 };
    MeterStripSettingSlider spectrumRangeSlider { "RANGE dB", 20.0, 120.0, 1.0, {}, 0 };
    MeterStripSettingSlider spectrumCentreSlider { "CENTER dB", -96.0, 0.0, 1.0, {}, 0 };
    MeterStripSettingSlider phaseResponseSlider { "RESPONSE", 0.02, 0.5, 0.01, {}, 2 };
    MeterStripSettingSlider stereoResponseSlider { "RESPONSE", 0.05, 0.8, 0.01, {}, 2 };
    MeterStripSettingSlider spectrogramSpeedSlider { "SPEED", 0.25, 2.0, 0.05, "x", 2 };
    MeterStripSettingSlider spectrogramFadeSlider { "FADE", 0.0, 1.0, 0.05, {}, 2 };
    MeterStripSettingSlider spectrogramRangeSlider { "RANGE", 40.0, 100.0, 1.0, " dB", 0 };
    MeterStripSettingSlider spectrogramTiltSlider { "TILT dB/OCT", 0.0, 6.0, 0.1, {}, 1 };
    MeterStripSettingSlider psrThresholdSlider { "ALERT", 4.0, 14.0, 0.5, {}, 1 };

private:
    LevelsMeterComponent& levelsMeter;
    VUMeterComponent& vuMeter;
    Band3Component& band3;
    SpectrumAnalyzerComponent& spectrumAnalyzer;
    PhaseCorrelationComponent& phaseCorrelation;
    StereoImageComponent& stereoImage;
    SpectrogramComponent& spectrogram;
    SpectralTerrainComponent& spectralTerrain;
    PsrMeterComponent& psrMeter;
    SpatialImpressionComponent& spatialImpression;

    ColumnWeights columnWidthWeights;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripSettingsPanel)
};
} // namespace orbantis
