#include "Source/integrations/kobal/graphics/KobalIconButtons.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace KobalUI
{
void VectorIconButtonBase::paint(juce::Graphics& g)
{
    juce::Button::paint(g);
    g.setColour(findColour(juce::TextButton::textColourOnId));
    g.fillPath(getPath(), getPath().getTransformToScaleToFit(getIconArea(), true, juce::Justification::centred));
}

juce::Rectangle<float> VectorIconButtonBase::getIconArea() const
{
    auto const w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    float const s = std::min(w, h) * iconScale;
    return {w / 2.0f - s / 2.0f + iconOffsetX, h / 2.0f - s / 2.0f, s, s};
}

namespace
{
using P = juce::Point<float>;
constexpr float pi = juce::MathConstants<float>::pi;

/** Builds an icon from solid pieces and holes for the non-zero winding rule: each piece is
    flattened into closed polygons and wound so that solids add and holes take away, whatever
    direction the piece was drawn in. A piece keeps its own inner structure (a stroked ring stays a
    ring). */
class Icon
{
public:
    explicit Icon(float tolerance) : tolerance(tolerance) { path.setUsingNonZeroWinding(true); }

    void solid(juce::Path const& piece) { add(piece, false); }
    void hole(juce::Path const& piece) { add(piece, true); }
    void solid(std::initializer_list<P> points, float cornerRadius = 0.0f)
    {
        add(polygon(points, cornerRadius), false);
    }
    void hole(std::initializer_list<P> points, float cornerRadius = 0.0f) { add(polygon(points, cornerRadius), true); }
    void disc(float cx, float cy, float r, bool isHole = false)
    {
        juce::Path p;
        p.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
        add(p, isHole);
    }
    /** A line of the width through the points, with the given ends and corners. */
    void stroke(std::initializer_list<P> points, float width, bool roundEnds = true,
                juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved)
    {
        juce::Path line;
        bool first = true;
        for (auto const& p : points)
        {
            if (first)
                line.startNewSubPath(p);
            else
                line.lineTo(p);
            first = false;
        }
        strokePath(line, width, roundEnds, joints);
    }
    void strokePath(juce::Path const& line, float width, bool roundEnds = true,
                    juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::curved)
    {
        juce::Path outline;
        juce::PathStrokeType(width, joints, roundEnds ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt)
            .createStrokedPath(outline, line, {}, 1.0f / tolerance);
        add(outline, false);
    }
    /** A ring: a circle's outline between the two radii. */
    void ring(float cx, float cy, float outer, float inner)
    {
        juce::Path circle;
        float const r = (outer + inner) / 2.0f;
        circle.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
        strokePath(circle, outer - inner);
    }

    juce::Path path;

private:
    static juce::Path polygon(std::initializer_list<P> points, float cornerRadius)
    {
        juce::Path p;
        bool first = true;
        for (auto const& q : points)
        {
            if (first)
                p.startNewSubPath(q);
            else
                p.lineTo(q);
            first = false;
        }
        p.closeSubPath();
        return cornerRadius > 0.0f ? p.createPathWithRoundedCorners(cornerRadius) : p;
    }

    void add(juce::Path const& piece, bool isHole)
    {
        std::vector<std::vector<P>> loops;
        for (juce::PathFlatteningIterator it(piece, {}, tolerance); it.next();)
        {
            // The iterator counts segments within a sub-path: 0 starts a new one.
            if (it.subPathIndex == 0 || loops.empty())
                loops.push_back({{it.x1, it.y1}});
            loops.back().push_back({it.x2, it.y2});
        }
        // The piece's orientation is that of its largest loop.
        double largest = 0.0;
        for (auto const& loop : loops)
        {
            double const a = area(loop);
            if (std::abs(a) > std::abs(largest))
                largest = a;
        }
        bool const reverse = isHole ? largest > 0.0 : largest < 0.0;
        for (auto const& loop : loops)
        {
            if (loop.size() < 3)
                continue;
            if (reverse)
            {
                path.startNewSubPath(loop.back());
                for (auto p = loop.rbegin() + 1; p != loop.rend(); ++p)
                    path.lineTo(*p);
            }
            else
            {
                path.startNewSubPath(loop.front());
                for (auto p = loop.begin() + 1; p != loop.end(); ++p)
                    path.lineTo(*p);
            }
            path.closeSubPath();
        }
    }

    static double area(std::vector<P> const& loop)
    {
        double sum = 0.0;
        for (size_t i = 0; i < loop.size(); ++i)
        {
            auto const& a = loop[i];
            auto const& b = loop[(i + 1) % loop.size()];
            sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        }
        return sum / 2.0;
    }

    float tolerance;
};

/** Icons of the 960-unit design square (y from -960 at the top to 0). */
Icon designIcon()
{
    return Icon(0.5f);
}

/** The point at the angle (radians clockwise from 12 o'clock) on the circle. */
P onCircle(float cx, float cy, float r, float angle)
{
    return {cx + r * std::sin(angle), cy - r * std::cos(angle)};
}
} // namespace

juce::Path ButtonMetronome::getPath() const
{
    // 512-unit square, y downwards.
    Icon icon(0.25f);
    icon.solid({{167.6f, 0.0f},
                {264.0f, 0.0f},
                {380.0f, 461.0f},
                {391.1f, 461.0f},
                {391.1f, 480.0f},
                {40.6f, 480.0f},
                {40.6f, 461.0f},
                {52.0f, 461.0f}},
               6.0f);
    icon.stroke({{103.4f, 482.0f}, {103.4f, 497.0f}}, 30.0f);
    icon.stroke({{328.3f, 482.0f}, {328.3f, 497.0f}}, 30.0f);
    icon.stroke({{331.0f, 221.0f}, {391.5f, 160.7f}}, 34.0f);
    icon.disc(424.7f, 127.5f, 47.0f);
    icon.disc(424.7f, 127.5f, 17.0f, true);
    icon.hole({{310.5f, 262.8f}, {325.2f, 321.3f}, {252.1f, 321.3f}});
    icon.hole({{179.4f, 30.0f}, {252.3f, 30.0f}, {326.0f, 321.3f}, {105.5f, 321.3f}}, 4.0f);
    // The rod inside the upper window stays filled (a solid over the hole).
    icon.solid({{200.8f, 321.3f}, {200.8f, 95.0f}, {215.8f, 80.0f}, {230.8f, 95.0f}, {230.8f, 321.3f}}, 8.0f);
    icon.hole({{99.0f, 351.3f}, {332.7f, 351.3f}, {357.3f, 449.9f}, {74.4f, 449.9f}}, 4.0f);
    // The pendulum's arm crosses the triangle's corner: the triangle stays open there.
    return icon.path;
}

juce::Path ButtonCountIn::getPath() const
{
    // 512-unit space, y downwards; strokes 48 wide with round ends.
    Icon icon(0.25f);
    constexpr float w = 48.0f;
    // 1
    icon.stroke({{32.0f, 183.0f}, {83.9f, 158.0f}, {83.9f, 354.0f}}, w);
    icon.stroke({{24.0f, 354.0f}, {140.0f, 354.0f}}, w);
    // 2: a bowl over a diagonal to the foot bar.
    {
        juce::Path two;
        float const cx = 262.6f, cy = 209.4f, r = 51.4f;
        two.startNewSubPath(onCircle(cx, cy, r, -1.25f));
        two.addCentredArc(cx, cy, r, r, 0.0f, -1.25f, 2.2f, false);
        two.lineTo(198.0f, 354.0f);
        two.lineTo(314.0f, 354.0f);
        icon.strokePath(two, w, true, juce::PathStrokeType::curved);
    }
    // 3: the top bar, a diagonal to the lower bowl.
    {
        juce::Path three;
        float const cx = 425.3f, cy = 291.3f, r = 62.7f;
        three.startNewSubPath(374.0f, 158.0f);
        three.lineTo(470.0f, 158.0f);
        three.lineTo(onCircle(cx, cy, r, 0.0f));
        three.addCentredArc(cx, cy, r, r, 0.0f, 0.0f, pi + 0.9f, false);
        icon.strokePath(three, w, true, juce::PathStrokeType::curved);
    }
    return icon.path;
}

juce::Path ButtonRewind::getPath() const
{
    Icon icon = designIcon();
    icon.solid({{452.0f, -693.0f}, {452.0f, -267.0f}, {118.0f, -480.0f}}, 12.0f);
    icon.solid({{854.0f, -693.0f}, {854.0f, -267.0f}, {520.0f, -480.0f}}, 12.0f);
    return icon.path;
}

juce::Path ButtonPlay::getPath() const
{
    Icon icon = designIcon();
    icon.solid({{320.0f, -738.0f}, {320.0f, -228.0f}, {734.0f, -483.0f}}, 12.0f);
    return icon.path;
}

juce::Path ButtonRecord::getPath() const
{
    Icon icon = designIcon();
    icon.disc(480.0f, -480.0f, 280.0f);
    return icon.path;
}

juce::Path ButtonLoop::getPath() const
{
    Icon icon = designIcon();
    constexpr float w = 84.0f;
    // Lower arrow: head on the left, elbow up on the right.
    icon.stroke({{230.0f, -234.0f}, {740.0f, -234.0f}, {740.0f, -436.0f}}, w, false, juce::PathStrokeType::curved);
    icon.solid({{117.0f, -234.0f}, {259.0f, -392.0f}, {259.0f, -75.0f}}, 8.0f);
    // Upper arrow: head on the right, elbow down on the left.
    icon.stroke({{730.0f, -720.0f}, {221.0f, -720.0f}, {221.0f, -517.0f}}, w, false, juce::PathStrokeType::curved);
    icon.solid({{845.0f, -719.0f}, {702.0f, -878.0f}, {702.0f, -559.0f}}, 8.0f);
    return icon.path;
}

juce::Path ButtonSnap::getPath() const
{
    Icon icon = designIcon();
    icon.stroke({{190.0f, -480.0f}, {770.0f, -480.0f}}, 60.0f);
    icon.stroke({{480.0f, -80.0f}, {480.0f, -300.0f}}, 60.0f, false);
    icon.solid({{480.0f, -388.0f}, {627.0f, -282.0f}, {333.0f, -282.0f}});
    icon.stroke({{480.0f, -880.0f}, {480.0f, -660.0f}}, 60.0f, false);
    icon.solid({{480.0f, -572.0f}, {333.0f, -678.0f}, {627.0f, -678.0f}});
    juce::Path p = icon.path;
    // A quarter turn about the origin, clockwise on screen: the bar stands upright.
    p.applyTransform(juce::AffineTransform::rotation(pi / 2.0f));
    return p;
}

juce::Path ButtonScissors::getPath() const
{
    Icon icon = designIcon();
    icon.ring(252.0f, -708.0f, 156.0f, 84.0f);
    icon.ring(252.0f, -252.0f, 156.0f, 84.0f);
    // Lower blade: from the upper ring to the lower right end.
    icon.solid({{330.0f, -600.0f}, {400.0f, -640.0f}, {864.0f, -172.0f}, {864.0f, -144.0f}, {480.0f, -400.0f}}, 6.0f);
    // Upper blade: from its start near the crossing to the upper right end, a piece of its own.
    icon.solid({{521.0f, -594.0f}, {864.0f, -816.0f}, {864.0f, -788.0f}, {560.0f, -520.0f}}, 6.0f);
    icon.solid({{330.0f, -360.0f}, {400.0f, -320.0f}, {560.0f, -520.0f}, {521.0f, -594.0f}}, 6.0f);
    // The pivot: a hole through both blades.
    icon.disc(480.0f, -480.0f, 24.0f, true);
    icon.disc(480.0f, -480.0f, 24.0f, true);
    return icon.path;
}

namespace
{
Icon magnifier()
{
    Icon icon = designIcon();
    icon.ring(376.0f, -585.0f, 256.0f, 196.0f);
    icon.stroke({{376.0f + 181.0f, -585.0f + 181.0f}, {797.0f, -164.0f}}, 60.0f);
    return icon;
}
} // namespace

juce::Path ButtonZoomIn::getPath() const
{
    Icon icon = magnifier();
    icon.stroke({{294.0f, -586.0f}, {457.0f, -586.0f}}, 60.0f);
    icon.stroke({{376.0f, -667.0f}, {376.0f, -504.0f}}, 60.0f);
    return icon.path;
}

juce::Path ButtonZoomOut::getPath() const
{
    Icon icon = magnifier();
    icon.stroke({{305.0f, -586.0f}, {446.0f, -586.0f}}, 60.0f);
    return icon.path;
}

juce::Path ButtonSave::getPath() const
{
    // 8.4-unit square, y downwards.
    Icon icon(0.005f);
    icon.solid({{0.5f, 0.5f}, {6.0f, 0.5f}, {7.9f, 2.5f}, {7.9f, 7.9f}, {0.5f, 7.9f}}, 0.4f);
    icon.hole({{1.05f, 1.05f}, {5.8f, 1.05f}, {7.35f, 2.7f}, {7.35f, 7.35f}, {1.05f, 7.35f}}, 0.2f);
    icon.solid({{2.1f, 1.0f}, {5.0f, 1.0f}, {5.0f, 2.5f}, {2.1f, 2.5f}});
    icon.hole({{2.6f, 1.1f}, {4.5f, 1.1f}, {4.5f, 2.0f}, {2.6f, 2.0f}});
    icon.solid({{1.9f, 4.2f}, {6.6f, 4.2f}, {6.6f, 7.4f}, {1.9f, 7.4f}}, 0.15f);
    icon.hole({{2.4f, 4.8f}, {6.1f, 4.8f}, {6.1f, 7.3f}, {2.4f, 7.3f}}, 0.1f);
    return icon.path;
}

juce::Path ButtonLoad::getPath() const
{
    Icon icon = designIcon();
    icon.solid({{80.0f, -800.0f},
                {481.0f, -800.0f},
                {541.0f, -740.0f},
                {880.0f, -740.0f},
                {880.0f, -160.0f},
                {80.0f, -160.0f}},
               20.0f);
    icon.hole({{140.0f, -740.0f},
               {456.0f, -740.0f},
               {516.0f, -680.0f},
               {820.0f, -680.0f},
               {820.0f, -220.0f},
               {140.0f, -220.0f}},
              10.0f);
    icon.solid({{140.0f, -160.0f}, {230.0f, -575.0f}, {863.0f, -620.0f}, {833.0f, -206.0f}}, 10.0f);
    icon.hole({{203.0f, -220.0f}, {287.0f, -560.0f}, {859.0f, -560.0f}, {775.0f, -220.0f}});
    return icon.path;
}

juce::Path ButtonExport::getPath() const
{
    Icon icon = designIcon();
    icon.stroke({{480.0f, -190.0f}, {480.0f, -440.0f}}, 60.0f);
    icon.solid({{480.0f, -635.0f}, {661.0f, -424.0f}, {300.0f, -424.0f}}, 6.0f);
    icon.stroke({{190.0f, -627.0f}, {190.0f, -770.0f}, {770.0f, -770.0f}, {770.0f, -627.0f}}, 60.0f, true,
                juce::PathStrokeType::mitered);
    return icon.path;
}

juce::Path ButtonMenu::getPath() const
{
    Icon icon = designIcon();
    for (float y : {-693.5f, -480.5f, -267.5f})
        icon.stroke({{140.5f, y}, {819.5f, y}}, 73.0f);
    return icon.path;
}

juce::Path ButtonClose::getPath() const
{
    Icon icon = designIcon();
    icon.stroke({{301.0f, -659.0f}, {658.0f, -302.0f}}, 74.0f);
    icon.stroke({{301.0f, -302.0f}, {658.0f, -659.0f}}, 74.0f);
    return icon.path;
}
} // namespace KobalUI
