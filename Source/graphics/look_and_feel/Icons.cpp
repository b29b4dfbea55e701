#include "Source/graphics/look_and_feel/Icons.h"

namespace
{
/** A rectangle whose two bottom corners are rounded with the radius. */
void addBottomRoundedRectangle(juce::Path& path, float x, float y, float w, float h, float r)
{
    path.addRoundedRectangle(x, y, w, h, r, r, false, false, true, true);
}
} // namespace

juce::Path Icons::getDeleteIcon()
{
    juce::Path path;
    // Even-odd filling: the body's inner outline cuts its hollow, the bars inside fill again.
    path.setUsingNonZeroWinding(false);
    float const centre = 480.0f;
    float const top = -795.0f;
    path.addRectangle(centre - 125.5f, top, 251.0f, 26.0f);         // handle
    path.addRectangle(centre - 279.0f, top + 26.0f, 558.0f, 30.0f); // lid
    float const bodyTop = top + 56.0f;
    addBottomRoundedRectangle(path, centre - 239.0f, bodyTop, 478.0f, 572.0f, 55.0f); // body, outside
    addBottomRoundedRectangle(path, centre - 209.0f, bodyTop, 418.0f, 542.0f, 25.0f); // body, hollow
    float const hollowMiddle = bodyTop + 542.0f * 0.5f;
    for (float offset : {-69.0f, 69.0f})
        path.addRectangle(centre + offset - 15.0f, hollowMiddle - 189.0f, 30.0f, 378.0f);
    return path;
}

juce::Path Icons::getRenameIcon()
{
    // Drawn lying along the x axis from the foot (x 0) to the cap, then turned onto the square's
    // diagonal from the bottom-left to the top-right corner.
    float const length = 638.0f * std::sqrt(2.0f) - 80.0f;
    float const half = 70.0f;
    float const wall = 30.0f;
    float const capLength = 100.0f * std::sqrt(2.0f);
    juce::Path path;
    path.setUsingNonZeroWinding(false);
    // The shaft as an outline: outer and inner contours.
    path.startNewSubPath(0.0f, -half);
    path.lineTo(length - capLength, -half);
    path.lineTo(length - capLength, half);
    path.lineTo(0.0f, half);
    path.closeSubPath();
    path.startNewSubPath(wall, -half + wall);
    path.lineTo(length - capLength - wall, -half + wall);
    path.lineTo(length - capLength - wall, half - wall);
    path.lineTo(wall, half - wall);
    path.closeSubPath();
    // The solid cap, squared off with rounded corners.
    juce::Path cap;
    cap.addRoundedRectangle(length - capLength + wall * 0.5f, -half, capLength - wall * 0.5f, 2.0f * half, 18.0f);
    path.addPath(cap);
    // The flat foot: a square block at the start.
    path.addRectangle(-56.0f, -half, 56.0f, 2.0f * half);
    path.applyTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::pi * 0.25f)
                            .translated(40.0f + 160.0f, -40.0f - 160.0f));
    return path;
}

juce::Path Icons::getMenuIcon()
{
    juce::Path path;
    for (int i = 0; i < 3; ++i)
        path.addRectangle(161.0f, -675.0f + 195.0f * float(i), 638.0f, 30.0f);
    return path;
}

juce::Path Icons::getPublisherIcon()
{
    // A ring around a "V".
    juce::Path path;
    path.setUsingNonZeroWinding(false);
    path.addEllipse(80.0f, -880.0f, 800.0f, 800.0f);
    path.addEllipse(140.0f, -820.0f, 680.0f, 680.0f);
    juce::Path v;
    v.startNewSubPath(250.0f, -700.0f);
    v.lineTo(350.0f, -700.0f);
    v.lineTo(480.0f, -360.0f);
    v.lineTo(610.0f, -700.0f);
    v.lineTo(710.0f, -700.0f);
    v.lineTo(530.0f, -250.0f);
    v.lineTo(430.0f, -250.0f);
    v.closeSubPath();
    path.addPath(v);
    return path;
}
