/*
 * Turns a column rectangle into the geometry of one vessel, without painting anything.
 * makeGlassware picks a builder, and each builder works out its levels upwards from the column's
 * bottom (y grows downwards, so a top is b minus a height), then traces the outline clockwise from
 * the mouth's left corner. Widths are shares of the column's width and heights shares of its
 * height, so a vessel stretches with its column. The liquid rectangle spans the body's width and
 * starts at the mouth, so it overlaps the space beside a narrow neck and relies on clipping to the
 * outline. The builders share no state, and two of them differ just in the proportions passed to
 * makeBulbFlask.
 */
#include "ui/GlasswareShapes.h"

namespace orbantis
{
namespace
{
// In every builder: cx is the column's centre, b its bottom.
GlasswareShape makeConicalFlask (juce::Rectangle<float> column)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto cx = column.getCentreX(), b = column.getBottom();
    const auto r = 0.45f * w;
    const auto height = 0.88f * h;
    const auto top = b - height;
    const auto neck = 0.12f * w;
    const auto neckEnd = top + 0.35f * height;
    // The wall's control point lies 25% of the way down but just 15% of the way out, so the side
    // bends slightly inwards instead of running straight to the base.
    const auto t = neckEnd + 0.25f * (b - neckEnd);
    // The corner radius is 0.036 of the width, held at 5 once the column is wider than about 139,
    // so large flasks keep a crisp base.
    const auto k = juce::jmin (0.45f * w * 0.08f, 5.0f);

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (cx - neck, top);
    p.lineTo (cx + neck, top);
    p.lineTo (cx + neck, neckEnd);
    p.quadraticTo (cx + neck + 0.15f * (r - neck), t, cx + r, b - k);
    p.quadraticTo (cx + r, b, cx + r - k, b);
    p.lineTo (cx - r + k, b);
    p.quadraticTo (cx - r, b, cx - r, b - k);
    p.quadraticTo (cx - neck - 0.15f * (r - neck), t, cx - neck, neckEnd);
    p.lineTo (cx - neck, top);
    p.closeSubPath();
    shape.liquid = { cx - r, top, 2.0f * r, height };
    return shape;
}

GlasswareShape makeReagentBottle (juce::Rectangle<float> column)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto cx = column.getCentreX(), b = column.getBottom();
    const auto bodyWidth = 0.68f * w;
    const auto half = bodyWidth / 2.0f;
    const auto k = 0.08f * bodyWidth;
    // Half the neck's width, though taken from the full body width: in a column 100 wide the body
    // is 68 across and the neck reaches 12.92 to each side.
    const auto neck = 0.19f * bodyWidth;
    const auto height = 0.82f * h;
    const auto top = b - height;
    const auto neckEnd = top + 0.25f * height;

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (cx - neck, top);
    p.lineTo (cx + neck, top);
    p.lineTo (cx + neck, neckEnd);
    p.cubicTo (cx + neck, neckEnd + 0.04f * height, cx + half, neckEnd + 0.06f * height, cx + half, neckEnd + 0.14f * height);
    p.lineTo (cx + half, b - k);
    p.quadraticTo (cx + half, b, cx + half - k, b);
    p.lineTo (cx - half + k, b);
    p.quadraticTo (cx - half, b, cx - half, b - k);
    p.lineTo (cx - half, neckEnd + 0.14f * height);
    p.cubicTo (cx - half, neckEnd + 0.06f * height, cx - neck, neckEnd + 0.04f * height, cx - neck, neckEnd);
    p.closeSubPath();
    shape.liquid = { cx - half, top, bodyWidth, height };

    // The stopper starts above the outline's top by 0.025 of the height. As the bottle takes 0.82
    // of the column, it still fits inside.
    shape.accessory.addRoundedRectangle (cx - 1.18f * neck, top - 0.025f * height, 2.36f * neck, 0.07f * height, 1.5f);
    // The label runs from 0.47 to 0.65 of the height, below the shoulder, which ends at 0.39.
    shape.accessory.addRoundedRectangle (cx - 0.54f * half, neckEnd + 0.22f * height, 1.08f * half, 0.18f * height, 2.0f);
    shape.accessoryThickness = 1.2f;
    return shape;
}

// The volumetric and the round-bottom flask: a neck over a bulb drawn with four cubics.
struct BulbFlask
{
    // Filled by position, so the order matters. radius and neck are shares of the column's width,
    // height of its height, and bulb of the vessel's height. The next four are multiples of the
    // bulb's lower half, and the last is a share of the radius.
    float radius, height, neck, bulb, neckEndShare, upperNeckControl, upperBulbControl, lowerBulbControl, lowerBottomControl;
};

GlasswareShape makeBulbFlask (juce::Rectangle<float> column, const BulbFlask& f)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto cx = column.getCentreX(), b = column.getBottom();
    const auto r = f.radius * w;
    const auto height = f.height * h;
    const auto top = b - height;
    const auto a = f.neck * w;
    const auto l = f.bulb * height;
    // The bulb's widest level. With the volumetric flask's values in a column 100 high, l is 17.6,
    // so this lies 17.6 above the bottom and the neck ends about 30.3 above it.
    const auto middle = b - l;
    const auto neckEnd = middle - f.neckEndShare * l;

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (cx - 1.25f * a, top);
    p.lineTo (cx + 1.25f * a, top);
    p.lineTo (cx + a, neckEnd);
    // The control points beside the widest level share its x, and those beside the bottom share
    // its y, so the four curves meet there without a kink.
    p.cubicTo (cx + a, neckEnd + f.upperNeckControl * l, cx + r, middle - f.upperBulbControl * l, cx + r, middle);
    p.cubicTo (cx + r, middle + f.lowerBulbControl * l, cx + f.lowerBottomControl * r, b, cx, b);
    p.cubicTo (cx - f.lowerBottomControl * r, b, cx - r, middle + f.lowerBulbControl * l, cx - r, middle);
    p.cubicTo (cx - r, middle - f.upperBulbControl * l, cx - a, neckEnd + f.upperNeckControl * l, cx - a, neckEnd);
    // Closing the path draws the left side of the neck, from its lower end up to the wider mouth.
    p.closeSubPath();
    shape.liquid = { cx - r, top, 2.0f * r, height };
    return shape;
}

GlasswareShape makeVolumetricFlask (juce::Rectangle<float> column)
{
    auto shape = makeBulbFlask (column, { 0.34f, 0.88f, 0.085f, 0.2f, 0.72f, 0.35f, 0.75f, 0.65f, 0.55f });
    // These two factors repeat the neck and height passed above and must change with them, or the
    // graduation line leaves its place on the neck.
    const auto a = 0.085f * column.getWidth();
    const auto height = 0.88f * column.getHeight();
    // In a column 100 high this is about 58 above the bottom, well above the neck's end at 30.3.
    const auto y = column.getBottom() - height + 0.34f * height;
    shape.accessory.startNewSubPath (column.getCentreX() - 1.9f * a, y);
    shape.accessory.lineTo (column.getCentreX() + 1.9f * a, y);
    shape.accessoryThickness = 1.0f;
    return shape;
}

GlasswareShape makeRoundBottomFlask (juce::Rectangle<float> column)
{
    return makeBulbFlask (column, { 0.38f, 0.84f, 0.11f, 0.3f, 0.7f, 0.28f, 0.72f, 0.62f, 0.52f });
}

GlasswareShape makeBoilingFlask (juce::Rectangle<float> column)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto cx = column.getCentreX(), b = column.getBottom();
    const auto width = 0.8f * w;
    const auto height = 0.9f * h;
    const auto r = 0.5f * width;
    const auto neckWidth = 0.28f * width;
    const auto neck = 0.5f * neckWidth;
    // Half the lip's width, taken from the full neck width, so the lip reaches 1.4 times as far
    // out as the neck.
    const auto lip = 0.7f * neckWidth;
    const auto shoulder = b - 0.66f * height;
    const auto neckTop = shoulder - 0.28f * height;
    // The shares 0.66, 0.28 and 0.06 add up to 1, which puts the lip at the vessel's full height.
    const auto lipTop = neckTop - 0.06f * height;
    const auto middle = b - 0.29f * height;
    const auto shoulderControl = b - 0.58f * height + 0.15f * 0.29f * height;
    // A factor near 0.55 is the usual one for drawing a quarter ellipse as a cubic, so the lower
    // half of the bulb is almost elliptical.
    const auto lowerControl = middle + 0.55f * 0.29f * height;

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (cx - lip, lipTop);
    p.lineTo (cx + lip, lipTop);
    p.lineTo (cx + neck, neckTop);
    p.lineTo (cx + neck, shoulder);
    p.cubicTo (cx + neck + 0.1f * r, shoulder + 0.024f * height, cx + r, shoulderControl, cx + r, middle);
    p.cubicTo (cx + r, lowerControl, cx + 0.55f * r, b, cx, b);
    p.cubicTo (cx - 0.55f * r, b, cx - r, lowerControl, cx - r, middle);
    p.cubicTo (cx - r, shoulderControl, cx - neck - 0.1f * r, shoulder + 0.024f * height, cx - neck, shoulder);
    p.lineTo (cx - neck, neckTop);
    p.lineTo (cx - lip, lipTop);
    p.closeSubPath();
    shape.liquid = { cx - r, lipTop, width, b - lipTop };
    return shape;
}

GlasswareShape makeGraduatedCylinder (juce::Rectangle<float> column)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto b = column.getBottom();
    const auto tubeWidth = 0.38f * w;
    const auto height = 0.9f * h;
    const auto left = column.getCentreX() - tubeWidth / 2.0f;
    const auto right = left + tubeWidth;
    const auto top = b - height;
    const auto lip = 0.08f * tubeWidth;
    const auto k = juce::jmin (lip, 3.0f);
    const auto shoulder = top + 0.15f * tubeWidth;

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (left - lip, top);
    p.lineTo (right + lip, top);
    p.lineTo (right, shoulder);
    p.lineTo (right, b - k);
    p.quadraticTo (right, b, right - k, b);
    p.lineTo (left + k, b);
    p.quadraticTo (left, b, left, b - k);
    p.lineTo (left, shoulder);
    // Closing draws the left slope of the lip, mirroring the line from the right lip to the
    // shoulder.
    p.closeSubPath();
    shape.liquid = { left, top, tubeWidth, height };

    for (int tenth = 9; tenth >= 1; --tenth)
    {
        // Counted from the top: with a height of 90, tenth 9 lies 81 down, level with liquid
        // filling a tenth of the rectangle. The mouth and the base get no mark.
        const auto y = top + (float) tenth * 0.1f * height;
        const bool half = tenth == 5;
        shape.marks.push_back ({ { right - (half ? 0.45f : 0.25f) * tubeWidth, y, right, y }, half ? 1.0f : 0.6f });
    }

    return shape;
}

GlasswareShape makeTestTube (juce::Rectangle<float> column)
{
    const auto w = column.getWidth(), h = column.getHeight();
    const auto cx = column.getCentreX(), b = column.getBottom();
    const auto r = 0.15f * w;
    const auto height = 0.84f * h;
    const auto top = b - height;
    const auto lip = 0.036f * w;
    // The round end stops 2% of the height above the column's bottom; the liquid's 0.98 below
    // matches this and must change with it.
    const auto end = b - 0.02f * height;

    GlasswareShape shape;
    auto& p = shape.outline;
    p.startNewSubPath (cx - r - lip, top);
    p.lineTo (cx + r + lip, top);
    p.lineTo (cx + r, top + lip);
    p.lineTo (cx + r, end - r);
    p.cubicTo (cx + r, end - 0.35f * r, cx + 0.45f * r, end, cx, end);
    p.cubicTo (cx - 0.45f * r, end, cx - r, end - 0.35f * r, cx - r, end - r);
    p.lineTo (cx - r, top + lip);
    p.closeSubPath();
    shape.liquid = { cx - r, top, 2.0f * r, 0.98f * height };

    shape.accessory.startNewSubPath (cx - r - lip, top + 0.35f * lip);
    shape.accessory.lineTo (cx + r + lip, top + 0.35f * lip);
    shape.accessoryThickness = 1.0f;
    return shape;
}
} // namespace

GlasswareShape makeGlassware (Glassware vessel, juce::Rectangle<float> column)
{
    // Without a default case, compilers can warn when a new vessel has no builder here.
    switch (vessel)
    {
        case Glassware::conicalFlask:      return makeConicalFlask (column);
        case Glassware::reagentBottle:     return makeReagentBottle (column);
        case Glassware::volumetricFlask:   return makeVolumetricFlask (column);
        case Glassware::roundBottomFlask:  return makeRoundBottomFlask (column);
        case Glassware::boilingFlask:      return makeBoilingFlask (column);
        case Glassware::graduatedCylinder: return makeGraduatedCylinder (column);
        case Glassware::testTube:          return makeTestTube (column);
    }

    // Reached just by a value outside the enumeration, which gets a shape with empty paths and no
    // marks.
    return {};
}
} // namespace orbantis
