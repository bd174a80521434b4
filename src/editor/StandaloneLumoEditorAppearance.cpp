// The desktop theme, which recolours every window of the program through the shared palette,
// and the data colour map, with which the meter views draw their data and the strip its
// dividers and grip. Applying either only drops what was drawn in the old colours; each view
// draws again lazily, the spectrogram at once under its own lock.
#include "editor/StandaloneLumoEditor.h"

#include "ui/Band3Component.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

namespace orbantis
{
namespace
{
constexpr float kStripChromeMix = 0.56f; // of the way from stop 2 towards stop 3
} // namespace

void StandaloneLumoEditor::applyMinimalDesktopTheme (int theme)
{
    desktopThemeIndex = juce::jlimit (0, kNumDesktopThemes - 1, theme);
    applyDesktopThemeToPalette (desktopThemeIndex);
    lookAndFeel.refreshStandardColours();
    loudnessTargetLabel.setColour (juce::Label::textColourId, OrbantisLookAndFeel::textMain);

    if (settingsPanel != nullptr)
    {
        settingsPanel->themeGrid.setSelectedIndex (desktopThemeIndex);
        settingsPanel->refreshAppearance();
    }

    // What each view cached in the old colours.
    if (levelsMeter != nullptr)
        levelsMeter->refreshAppearance();

    if (vuMeter != nullptr)
        vuMeter->dropCachedImages();

    if (band3Meter != nullptr)
        band3Meter->dropCachedImages();

    if (spectrumAnalyzer != nullptr)
        spectrumAnalyzer->repaint();

    if (phaseMeter != nullptr)
        phaseMeter->dropCachedImages();

    if (stereoImage != nullptr)
        stereoImage->refreshAppearance();

    if (spectrogram != nullptr)
        spectrogram->refreshAppearance(); // rebuilds its image under its lock

    if (spectralTerrain != nullptr)
        spectralTerrain->repaint();

    if (psrMeter != nullptr)
        psrMeter->refreshAppearance();

    if (spatialImpression != nullptr)
        spatialImpression->repaint();

    // A card's header image is keyed on the text colours, so a repaint redraws it.
    for (auto& card : cards)
        if (card != nullptr)
            card->repaint();

    if (minimalStripWindow != nullptr)
        minimalStripWindow->repaint();

    repaint();
}

void StandaloneLumoEditor::applyMinimalDataColourMap (int map)
{
    dataColourMapIndex = juce::jlimit (0, kNumDataColourMaps - 1, map);

    // Each view's setter refreshes it only for a map it does not show yet.
    if (levelsMeter != nullptr)
        levelsMeter->setDataColourMap (dataColourMapIndex);

    if (vuMeter != nullptr)
        vuMeter->setDataColourMap (dataColourMapIndex);

    if (band3Meter != nullptr)
        band3Meter->setDataColourMap (dataColourMapIndex);

    if (spectrumAnalyzer != nullptr)
        spectrumAnalyzer->setDataColourMap (dataColourMapIndex);

    if (phaseMeter != nullptr)
        phaseMeter->setDataColourMap (dataColourMapIndex);

    if (stereoImage != nullptr)
        stereoImage->setDataColourMap (dataColourMapIndex);

    if (spectrogram != nullptr)
        spectrogram->setDataColourMap (dataColourMapIndex); // under its lock, rebuilt only for a new map

    if (spectralTerrain != nullptr)
        spectralTerrain->setDataColourMap (dataColourMapIndex);

    if (psrMeter != nullptr)
        psrMeter->setDataColourMap (dataColourMapIndex);

    if (spatialImpression != nullptr)
        spatialImpression->setDataColourMap (dataColourMapIndex);

    // In every mode, so that the chrome is ready whenever the strip opens.
    const auto chrome = getStripChromeColour (dataColourMapIndex);

    if (stripResizeHandle != nullptr)
    {
        stripResizeHandle->colour = chrome;
        stripResizeHandle->repaint();
    }

    for (auto& divider : stripDividers)
    {
        if (divider != nullptr)
        {
            divider->colour = chrome;
            divider->repaint();
        }
    }

    if (settingsPanel != nullptr)
        settingsPanel->colourMapGrid.setSelectedIndex (dataColourMapIndex);
}

juce::Colour StandaloneLumoEditor::getStripChromeColour (int map)
{
    const auto stops = getDataColourMapSwatchColours (map);
    return stops[2].interpolatedWith (stops[3], kStripChromeMix);
}
} // namespace orbantis
