#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <climits>
#include <span>

namespace orbantis::settings
{
// The keys of the one settings file, each with its default and the range a reader
// applies. Every reader and writer of a key uses these names: the application object,
// the main window's restore, the routing control, the editor and the menu.
struct BoolSetting
{
    const char* name;
    bool defaultValue;
};

struct IntSetting
{
    const char* name;
    int defaultValue;
    int minimum = INT_MIN;
    int maximum = INT_MAX;
};

struct DoubleSetting
{
    const char* name;
    double defaultValue;
    double minimum;
    double maximum;
};

// An int that must be one of a few values; anything else reads as the default.
struct ChoiceSetting
{
    const char* name;
    int defaultValue;
    std::span<const int> allowed;
};

// Missing keys read as the default; values are clamped to the range; a double that is
// not a finite number reads as the default.
bool read (const juce::PropertySet& settings, const BoolSetting& key);
int read (const juce::PropertySet& settings, const IntSetting& key);
double read (const juce::PropertySet& settings, const DoubleSetting& key);
int read (const juce::PropertySet& settings, const ChoiceSetting& key);

// Keys the framework's standalone holder reads and writes itself.
inline constexpr const char* audioSetup = "audioSetup";
inline constexpr const char* shouldMuteInput = "shouldMuteInput";
inline constexpr const char* filterState = "filterState";

// The application's own keys.
inline constexpr const char* recordingDirectory = "recordingDirectory";
inline constexpr const char* skillLoadout = "skillLoadout";

// The audio source and the input routing (see InputRoutingSettings for the masks).
inline constexpr BoolSetting standaloneUseSystemAudio { "standaloneUseSystemAudio", true };
inline constexpr DoubleSetting standaloneInputTrimDb { "standaloneInputTrimDb", 0.0, -24.0, 24.0 };
inline constexpr IntSetting standaloneLeftRouteMask { "standaloneLeftRouteMask", 1 };
inline constexpr IntSetting standaloneRightRouteMask { "standaloneRightRouteMask", 2 };

// The minimal strip (see StripLayoutSettings for the rules that join several keys).
inline constexpr BoolSetting minimalStripModeEnabled { "minimalStripModeEnabled", true };
inline constexpr IntSetting minimalStripLayoutVersion { "minimalStripLayoutVersion", 0 };
inline constexpr int currentStripLayoutVersion = 4;
inline constexpr IntSetting minimalStripWidth { "minimalStripWidth", 0 };
inline constexpr IntSetting minimalStripHeight { "minimalStripHeight", 220, 160, 900 };
inline constexpr const char* minimalCardWidthWeightPrefix = "minimalCardWidthWeight"; // + digit 0..9
inline constexpr double defaultCardWidthWeight = 1.0;
inline constexpr IntSetting minimalStripX { "minimalStripX", -1 };
inline constexpr IntSetting minimalStripY { "minimalStripY", -1 };
inline constexpr const char* minimalStripScreenX = "minimalStripScreenX";
inline constexpr const char* minimalStripScreenY = "minimalStripScreenY";
inline constexpr IntSetting minimalModuleVisibilityMask { "minimalModuleVisibilityMask", 1023, 1, 1023 };
inline constexpr IntSetting minimalDesktopTheme { "minimalDesktopTheme", 0, 0, 15 };
inline constexpr IntSetting minimalDataColourMap { "minimalDataColourMap", 2, 0, 17 };

juce::String cardWidthWeightKey (int moduleIndex);

// The meter views, written together by the editor and read by the main window's restore.
inline constexpr std::array<int, 5> spectrumFftSizes { 1024, 2048, 4096, 8192, 16384 };
inline constexpr std::array<int, 4> spectrogramFftSizes { 1024, 2048, 4096, 8192 };

inline constexpr BoolSetting minimalSpectrumShowLeft { "minimalSpectrumShowLeft", true };
inline constexpr BoolSetting minimalSpectrumShowRight { "minimalSpectrumShowRight", true };
inline constexpr BoolSetting minimalSpectrumShowPeakHold { "minimalSpectrumShowPeakHold", true };
inline constexpr DoubleSetting minimalSpectrumPeakHoldSeconds { "minimalSpectrumPeakHoldSeconds", 0.8, 0.0, 2.0 };
inline constexpr IntSetting minimalSpectrumRenderStyle { "minimalSpectrumRenderStyle", 2, 0, 2 };
inline constexpr ChoiceSetting minimalSpectrumFftSize { "minimalSpectrumFftSize", 4096, spectrumFftSizes };
inline constexpr DoubleSetting minimalSpectrumSmoothing { "minimalSpectrumSmoothing", 0.5, 0.0, 1.0 };
inline constexpr DoubleSetting minimalSpectrumTiltDbPerOctave { "minimalSpectrumTiltDbPerOctave", 4.5, 0.0, 6.0 };
inline constexpr IntSetting minimalSpectrumDetailMode { "minimalSpectrumDetailMode", 2, 0, 2 };
inline constexpr IntSetting minimalSpectrumFrequencyScale { "minimalSpectrumFrequencyScale", 0, 0, 2 };
inline constexpr DoubleSetting minimalSpectrumRangeDb { "minimalSpectrumRangeDb", 96.0, 20.0, 120.0 };
inline constexpr DoubleSetting minimalSpectrumCentreDb { "minimalSpectrumCentreDb", -48.0, -96.0, 0.0 };
inline constexpr IntSetting minimalLevelsTarget { "minimalLevelsTarget", 2, 1, 7 };
inline constexpr DoubleSetting minimalVuReferenceDbfs { "minimalVuReferenceDbfs", -18.0, -24.0, -12.0 };
inline constexpr DoubleSetting minimalBandResponse { "minimalBandResponse", 0.25, 0.05, 0.8 };
inline constexpr IntSetting minimalBandVesselSet { "minimalBandVesselSet", 0, 0, 3 };
inline constexpr DoubleSetting minimalPhaseResponse { "minimalPhaseResponse", 0.1, 0.02, 0.5 };
inline constexpr DoubleSetting minimalStereoResponse { "minimalStereoResponse", 0.35, 0.05, 0.8 };
inline constexpr IntSetting minimalSpectrogramOrientation { "minimalSpectrogramOrientation", 1 }; // > 0: vertical
inline constexpr DoubleSetting minimalSpectrogramSpeed { "minimalSpectrogramSpeed", 1.0, 0.25, 2.0 };
inline constexpr BoolSetting minimalSpectrogramLoop { "minimalSpectrogramLoop", false };
inline constexpr DoubleSetting minimalSpectrogramFade { "minimalSpectrogramFade", 0.5, 0.0, 1.0 };
inline constexpr DoubleSetting minimalSpectrogramRangeDb { "minimalSpectrogramRangeDb", 80.0, 40.0, 100.0 };
inline constexpr ChoiceSetting minimalSpectrogramFftSize { "minimalSpectrogramFftSize", 2048, spectrogramFftSizes };
inline constexpr IntSetting minimalSpectrogramFrequencyScale { "minimalSpectrogramFrequencyScale", 0, 0, 2 };
inline constexpr IntSetting minimalSpectrogramRenderMode { "minimalSpectrogramRenderMode", 0, 0, 2 };
inline constexpr DoubleSetting minimalSpectrogramTiltDbPerOctave { "minimalSpectrogramTiltDbPerOctave", 4.5, 0.0, 6.0 };
inline constexpr DoubleSetting minimalTerrainCameraYaw { "minimalTerrainCameraYaw", 0.0, -1.0, 1.0 };
inline constexpr IntSetting minimalTerrainDetail { "minimalTerrainDetail", 1 };         // > 1: high detail
inline constexpr IntSetting minimalSpatialColourMode { "minimalSpatialColourMode", 0 }; // > 0: 3-band colours
inline constexpr DoubleSetting minimalPsrDangerThreshold { "minimalPsrDangerThreshold", 8.0, 4.0, 14.0 };
} // namespace orbantis::settings
