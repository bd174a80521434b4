#include "ui/TerrainView.h"

#include "ui/CachedPictureGraphics.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/MeterImageCache.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
constexpr float kLnOfAxisRatio = 5.2983174f;  // ln (20 kHz / 100 Hz)
constexpr float kFloorDb = -120.0f;
constexpr float kSilenceDb = -96.0f;
constexpr float kReferenceFallDbPerFrame = 0.1f;
constexpr int kSilentTicksBeforeFade = 12;
constexpr float kYawPerViewWidth = 2.2f;
// A ridge no higher than this is drawn as the bare floor colour, without its line.
constexpr float kFlatLevel = 0.006f;

// The frequency captions: their font, and the gap between a caption and the ridges.
const juce::Font& captionFont()
{
    static const juce::Font font (9.5f, juce::Font::bold);
    return font;
}

constexpr float kCaptionGap = 3.0f;

// The captions stand in a gutter at the left, beside the front and the back rows and clear of
// every ridge, however high the ridges rise: as wide as the wider caption with its gap.
float captionGutterWidth()
{
    static const float width = std::ceil (captionFont().getStringWidthFloat ("20k")) + kCaptionGap;
    return width;
}

// Where a point (time t, depth d, level z) lands for a view of the given size and camera.
struct TerrainProjection
{
    float left, floorWidth, backShift, frontY, depthExtent, heightScale;
    float captionRight; // where the captions end, left of every ridge

    TerrainProjection (float width, float height, float yaw)
    {
        const auto gutter = captionGutterWidth();
        const auto aw = std::max (width - 12.0f - gutter, 0.0f);
        const auto skew = 0.1f + 0.16f * yaw;
        backShift = aw * skew;
        const auto fw0 = 0.96f * aw;
        floorWidth = skew < 0.0f ? fw0 - std::abs (backShift) : std::min ((fw0 - backShift) / 0.86f, fw0);
        const auto leftmost = 6.0f + gutter + 0.01f * aw; // no ridge reaches further left
        captionRight = leftmost - kCaptionGap;
        left = leftmost + (skew < 0.0f ? std::abs (backShift) : 0.0f);
        const auto e = std::max (height - 4.0f, 0.0f);
        frontY = 2.0f + 0.98f * e;
        depthExtent = 0.72f * e;
        heightScale = 0.22f * e;
    }

    juce::Point<float> operator() (float t, float d, float z) const noexcept
    {
        return { left + floorWidth * t * (1.0f - 0.14f * d) + d * backShift, frontY - d * depthExtent - z * heightScale };
    }
};
} // namespace

SpectralTerrainComponent::SpectralTerrainComponent (ORBANTISAudioProcessor& p)
    : FrameTimer (this), processor (p)
{
    setOpaque (OrbantisLookAndFeel::bgMain.isOpaque());  // the picture fills the whole view
    startTimer (timerIntervalMs);
}

SpectralTerrainComponent::~SpectralTerrainComponent()
{
    stopTimer();
}

//==============================================================================
void SpectralTerrainComponent::analyseFrame() noexcept
{
    const auto rate = processor.getSampleRate();
    const auto nyquist = (float) (rate > 0.0 ? rate / 2.0 : 24000.0);
    constexpr int bins = ORBANTISAudioProcessor::magnitudeBins;
    constexpr auto toAmplitude = 1.0f / (float) ORBANTISAudioProcessor::fftSize;
    std::array<float, numBands> levels {};
    auto loudest = kFloorDb;

    for (int i = 0; i < numBands; ++i)
    {
        const auto fLo = 100.0f * std::exp ((float) i / numBands * kLnOfAxisRatio);
        const auto fHi = 100.0f * std::exp ((float) (i + 1) / numBands * kLnOfAxisRatio);
        const int firstUncapped = std::max ((int) (fLo / nyquist * bins), 1);
        const int lo = std::min (firstUncapped, bins - 1);
        int hi = (int) (fHi / nyquist * bins);

        if (hi < firstUncapped)
            hi = firstUncapped;

        hi = std::max (std::min (hi, bins - 1), lo);
        const auto value = *std::max_element (frame.begin() + lo, frame.begin() + hi + 1) * toAmplitude;
        const auto level = value > 0.0f ? std::max (20.0f * std::log10 (value), kFloorDb) : kFloorDb;
        levels[(size_t) i] = level;
        loudest = std::max (loudest, level);
    }

    if (loudest <= kSilenceDb)
    {
        currentLevels.fill (0.0f);
        decaying = true;
        referenceDb = -60.0f;
    }
    else
    {
        referenceDb = std::max (loudest, referenceDb - kReferenceFallDbPerFrame);
        decaying = false;

        for (size_t i = 0; i < (size_t) numBands; ++i)
            currentLevels[i] = juce::jlimit (0.0f, 1.0f, (levels[i] - (referenceDb - windowDb)) / windowDb);
    }

    hasData = true;
}

void SpectralTerrainComponent::timerCallback()
{
    auto& ring = processor.terrainRing;

    const bool shown = isShownOnScreen (*this, *this, timerIntervalMs);

    // Emptied when it hides and again when it shows (its timer rests in between), so that no
    // stale frames appear.
    if (! shown || hiddenBefore)
    {
        while (ring.pop (frame.data(), (int) frame.size()))
        {
        }
    }

    hiddenBefore = ! shown;

    if (! shown)
        return;

    if (ring.getNumReady() > 0)
    {
        while (ring.pop (frame.data(), (int) frame.size()))
            analyseFrame();

        silentTicks = 0;
    }
    else
    {
        if (! hasData)
            return;

        if (silentTicks++ >= kSilentTicksBeforeFade)
        {
            for (auto& level : currentLevels)
                level *= 0.94f;

            decaying = true;
        }
    }

    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        const auto current = currentLevels[i];
        smoothedLevels[i] += (current >= smoothedLevels[i] ? 0.58f : 0.22f) * (current - smoothedLevels[i]);
    }

    if (decaying)
        for (auto& row : history)
            for (auto& level : row)
                level *= 0.985f;

    history[(size_t) ((historyWriteIndex + historyRows - 1) % historyRows)] = smoothedLevels;

    if (tickPhase == 1)
    {
        history[(size_t) historyWriteIndex] = smoothedLevels;
        historyWriteIndex = (historyWriteIndex + 1) % historyRows;
        tickPhase = 0;
    }
    else
    {
        tickPhase = 1;
    }

    // Once every ridge lies flat on the floor, the picture stays the same until one rises.
    setOpaque (OrbantisLookAndFeel::bgMain.isOpaque());  // after a theme change
    auto tallest = 0.0f;

    for (const auto& row : history)
        tallest = std::max (tallest, *std::max_element (row.begin(), row.end()));

    // A frame is drawn when a ridge moved by a pixel or more since the last one, or when they
    // all came to lie flat; steady input and silence draw nothing once settled.
    if (tallest <= kFlatLevel ? ! flatPainted : movedSincePainted())
        pictureChanged();
}

bool SpectralTerrainComponent::movedSincePainted() const noexcept
{
    if (paintedPixelsPerLevel <= 0.0f)
        return true;

    const auto tolerance = 1.0f / paintedPixelsPerLevel;

    for (int j = 0; j < historyRows; ++j)
    {
        const auto& row = history[(size_t) ((historyWriteIndex + j) % historyRows)];
        const auto& painted = paintedLevels[(size_t) j];

        for (size_t i = 0; i < (size_t) numBands; ++i)
            if (std::abs (juce::jlimit (0.0f, 1.0f, row[i]) - painted[i]) >= tolerance)
                return true;
    }

    return false;
}

void SpectralTerrainComponent::pictureChanged()
{
    frameStale = true;
    repaint();
}

//==============================================================================
void SpectralTerrainComponent::mouseDown (const juce::MouseEvent& e)
{
    dragStartX = e.position.x;
    dragStartYaw = cameraYaw;
}

void SpectralTerrainComponent::mouseDrag (const juce::MouseEvent& e)
{
    cameraYaw = juce::jlimit (-1.0f, 1.0f, dragStartYaw + (e.position.x - dragStartX) / (float) std::max (getWidth(), 1) * kYawPerViewWidth);
    pictureChanged();
}

void SpectralTerrainComponent::setCameraYaw (float yaw)
{
    cameraYaw = juce::jlimit (-1.0f, 1.0f, yaw);
    pictureChanged();
}

void SpectralTerrainComponent::setHighDetail (bool shouldBeHigh)
{
    highDetail = shouldBeHigh;
    pictureChanged();
}

void SpectralTerrainComponent::setDataColourMap (int index)
{
    dataColourMap = index;
    colourMapApplied = true;
    pictureChanged();
}

void SpectralTerrainComponent::setDesktopRendering (bool shouldRenderForDesktop)
{
    desktopRendering = shouldRenderForDesktop;
    repaint();
}

//==============================================================================
// The floor (the background and its grid) is drawn once per size, camera and palette; each
// frame fills the ridges front to back over it, straight into the pixels of an opaque picture,
// which a paint blits before the captions.
void SpectralTerrainComponent::paint (juce::Graphics& g)
{
    const FloorKey floor { getWidth(), getHeight(), MeterImageCache::getScaleFor (*this), cameraYaw,
                           OrbantisLookAndFeel::bgMain, OrbantisLookAndFeel::textMain, OrbantisLookAndFeel::textMuted };

    if (floor.width < 1 || floor.height < 1)
        return;

    const bool dark = perceivedBrightness (floor.bgMain) < 0.45f;
    const auto pixels = [&floor] (int logical) { return std::max (1, juce::roundToInt ((float) logical * floor.scale)); };

    if (! (floorKey == floor) || ! floorImage.isValid())
    {
        floorImage = juce::Image (juce::Image::RGB, pixels (floor.width), pixels (floor.height), false, juce::SoftwareImageType());
        frameImage = juce::Image (juce::Image::RGB, floorImage.getWidth(), floorImage.getHeight(), false, juce::SoftwareImageType());
        juce::Graphics fg (floorImage);
        fg.addTransform (juce::AffineTransform::scale (floor.scale));
        drawFloor (fg, dark);
        drawCaptions (dark, floor.scale);
        floorKey = floor;
        frameKey = {};
        ridgesInFrame = false;
    }

    if (frameStale || ! (frameKey == floor))
    {
        drawRidges (dark, floor.scale);
        frameKey = floor;
        frameStale = false;
    }

    if (floor.scale == 1.0f)
        g.drawImageAt (frameImage, 0, 0);
    else
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale (1.0f / floor.scale));

    for (const auto& caption : captions)
    {
        if (floor.scale == 1.0f)
            g.drawImageAt (caption.picture, caption.at.x, caption.at.y);
        else
            g.drawImageTransformed (caption.picture, juce::AffineTransform::scale (1.0f / floor.scale).translated (caption.at.toFloat()));
    }
}

// The frequency captions beside the front row's and the back row's rest lines, in the gutter.
void SpectralTerrainComponent::drawCaptions (bool dark, float scale)
{
    const TerrainProjection at ((float) getWidth(), (float) getHeight(), cameraYaw);
    constexpr int captionWidth = 30, captionHeight = 10;
    const auto captionAt = [&at] (float y)
    { return juce::Point<int> ((int) std::floor (at.captionRight) - captionWidth, juce::roundToInt (y - 0.5f * (float) captionHeight)); };
    const std::pair<const char*, juce::Point<int>> texts[] { { "100", captionAt (at.frontY) },
                                                             { "20k", captionAt (at.frontY - at.depthExtent) } };

    for (size_t i = 0; i < captions.size(); ++i)
    {
        auto& caption = captions[i];
        caption.at = texts[i].second;
        caption.picture = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt ((float) captionWidth * scale)),
                                       std::max (1, juce::roundToInt ((float) captionHeight * scale)), true, juce::SoftwareImageType());
        CachedPictureGraphics picture (caption.picture);
        auto& g = picture.get();
        g.addTransform (juce::AffineTransform::scale (scale));
        // Opaque: the caption pictures are laid over the floor faded already.
        g.setColour (dark ? juce::Colours::white
                          : withDrawnContrastAgainst (OrbantisLookAndFeel::textMuted, OrbantisLookAndFeel::bgMain, captionFont(), texts[i].first));
        g.setFont (captionFont());
        g.drawText (texts[i].first, juce::Rectangle<int> (0, 0, captionWidth, captionHeight), juce::Justification::centredRight, false);
    }
}

void SpectralTerrainComponent::drawFloor (juce::Graphics& g, bool dark) const
{
    g.fillAll (OrbantisLookAndFeel::bgMain);
    const TerrainProjection at ((float) getWidth(), (float) getHeight(), cameraYaw);
    g.setColour (dark ? juce::Colours::white.withAlpha ((juce::uint8) 0x24) : OrbantisLookAndFeel::textMain.withAlpha ((juce::uint8) 0x1A));

    for (const auto t : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        g.drawLine (juce::Line<float> (at (t, 0.0f, 0.0f), at (t, 1.0f, 0.0f)), 0.6f);

    g.drawLine (juce::Line<float> (at (0.0f, 0.0f, 0.0f), at (1.0f, 0.0f, 0.0f)), 1.1f);
}

// Each ridge line hides what lies behind it: its area reaches down to the bottom of the view.
void SpectralTerrainComponent::drawRidges (bool dark, float scale)
{
    const auto bgMain = OrbantisLookAndFeel::bgMain;
    const TerrainProjection logical ((float) getWidth(), (float) getHeight(), cameraYaw);
    const int lines = highDetail ? 41 : 27;
    const auto stops = getDataColourMapStops (dataColourMap);
    const auto lineBase = dark ? juce::Colours::white : OrbantisLookAndFeel::ink;
    const auto tintAmount = dark ? (colourMapApplied ? 0.62f : 0.35f) : (colourMapApplied ? 0.58f : 0.0f);

    // The projection at the display scale: the logical one's offsets and extents times the scale.
    TerrainProjection scaled = logical;
    scaled.left *= scale;
    scaled.floorWidth *= scale;
    scaled.backShift *= scale;
    scaled.frontY *= scale;
    scaled.depthExtent *= scale;
    scaled.heightScale *= scale;

    ridgeFiller.reset (frameImage.getWidth(), frameImage.getHeight());
    flatPainted = true;
    paintedPixelsPerLevel = scaled.heightScale;

    for (int j = 0; j < historyRows; ++j)
    {
        const auto& row = history[(size_t) ((historyWriteIndex + j) % historyRows)];

        for (size_t i = 0; i < (size_t) numBands; ++i)
            paintedLevels[(size_t) j][i] = juce::jlimit (0.0f, 1.0f, row[i]);
    }

    std::array<juce::Point<float>, historyRows> points;

    for (int k = 0; k <= lines; ++k)
    {
        const auto d = (float) k / (float) lines;
        const auto p = (float) k * (float) (numBands - 1) / (float) lines;
        const int lower = (int) std::floor (p);
        const int upper = std::min (lower + 1, numBands - 1);
        const auto fraction = p - (float) lower;
        auto u = 0.0f;

        for (int j = 0; j < historyRows; ++j)
        {
            const auto& row = history[(size_t) ((historyWriteIndex + j) % historyRows)];
            const auto level = row[(size_t) lower] + fraction * (row[(size_t) upper] - row[(size_t) lower]);
            const auto z = juce::jlimit (0.0f, 1.0f, level);
            u = std::max (u, z);
            points[(size_t) j] = scaled ((float) j / (float) (historyRows - 1), d, z);
        }

        if (u <= kFlatLevel)
        {
            const auto layer = ridgeFiller.addLayer (points.front().x, points.back().x, false);
            ridgeFiller.setTopEdge (layer, points.data(), historyRows);
            ridgeFiller.setFillColour (layer, bgMain);
            continue;
        }

        flatPainted = false;
        juce::Colour tint;

        if (colourMapApplied)
            tint = getColourAtPosition (stops, 4.0f * juce::jlimit (0.0f, 1.0f, dark ? 0.3f + 0.65f * d : 0.24f + 0.62f * d));
        else if (dark)
            tint = d < 0.55f ? juce::Colour (0xFF2A4FC0).interpolatedWith (juce::Colour (0xFF3D9BE9), d / 0.55f)
                             : juce::Colour (0xFF3D9BE9).interpolatedWith (juce::Colour (0xFF56E1F2), (d - 0.55f) / 0.45f);
        else
            tint = juce::Colour (0xFF64748B);

        // The occluding fill with the tint over it, and the line along its top.
        const auto line = lineBase.interpolatedWith (tint, tintAmount).withAlpha (dark ? 0.2f + 0.55f * u : 0.24f + 0.58f * u);
        const auto layer = ridgeFiller.addLayer (points.front().x, points.back().x, false, line, (u > 0.02f ? 1.1f : 0.6f) * scale);
        ridgeFiller.setTopEdge (layer, points.data(), historyRows);
        ridgeFiller.setFillColour (layer, bgMain.overlaidWith (tint.withAlpha (dark ? 0.16f + 0.22f * u : 0.12f + 0.18f * u)));
    }

    // A frame that only brought a new spectrum in moves the newest points alone (each second
    // one scrolls them all): the columns where no layer changed keep what they show.
    if (ridgesInFrame)
    {
        const auto changed = ridgeFiller.getColumnsChangedSinceLastFrame();
        ridgeFiller.render (floorImage, frameImage, changed.getStart(), changed.getEnd());
    }
    else
    {
        ridgeFiller.render (floorImage, frameImage);
        ridgesInFrame = true;
    }
}
} // namespace orbantis
