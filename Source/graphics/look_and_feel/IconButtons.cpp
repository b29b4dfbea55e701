/*
 * Implements three text buttons that draw a picture over the normal button body: one image, one of
 * a list of images, or a vector path. Each paintButton lets JUCE draw the body first and then adds
 * its picture, placed from the current size and icon scale. Their mouse handlers share two helpers
 * that keep configuration clicks away from JUCE's button logic. Setters store state and most
 * request a repaint, so the geometry is worked out afresh at each paint.
 */
#include "Source/graphics/look_and_feel/IconButtons.h"

namespace
{
/** Centred, proportions kept (xMid | yMid). */
juce::RectanglePlacement const centredPlacement(36);

/** Mouse down and drag: true when the event belongs to the configuration menu (and so is not
    the button's). */
bool isConfigurationClick(MidiConfigurableControl const& control, juce::MouseEvent const& e)
{
    // Only asks the question; the menu opens on release. Press and drag must both be withheld from
    // the base class, or the button would show itself as pressed.
    return control.shouldShowConfigurationPopup(e.mods);
}

/** Mouse up: a configuration release opens the menu; true when the event was one. */
bool handleConfigurationRelease(MidiConfigurableControl& control, juce::MouseEvent const& e)
{
    // Decided again from the release's own modifiers, with no memory of the press. Returning true
    // keeps the release from the base class, so no click or toggle follows.
    if (!control.shouldShowConfigurationPopup(e.mods))
        return false;
    control.showConfigurationPopup();
    return true;
}

// The result is relative to (0, 0) and ignores the position of bounds, so callers must pass local
// bounds. A 40 x 20 button at scale 0.75 gives (5, 2.5, 30, 15).
juce::Rectangle<float> scaledCentre(juce::Rectangle<float> bounds, float scale)
{
    float const w = bounds.getWidth() * scale, h = bounds.getHeight() * scale;
    return {(bounds.getWidth() - w) * 0.5f, (bounds.getHeight() - h) * 0.5f, w, h};
}
} // namespace

// ---------------------------------------------------------------------------------------------
// IconButton

IconButton::IconButton(juce::String const& name) : juce::TextButton(name), scale(1.0f) {}

IconButton::IconButton(juce::Image const& image, float iconScale, juce::String const& name)
    : juce::TextButton(name),
      icon(image),
      scale(iconScale)
{
    if (icon.isValid())
        setSize(icon.getWidth(), icon.getHeight());
}

// Keeps the button's size, unlike the constructor. The repaint comes from the scale setter, which
// returns early on a negative scale: the new picture is then stored with the old scale.
void IconButton::setIcon(juce::Image const& image, float iconScale)
{
    icon = image;
    setIconScalingFactor(iconScale);
}

void IconButton::setIconScalingFactor(float iconScale)
{
    if (iconScale < 0.0f)
        return;
    scale = iconScale;
    repaint();
}

void IconButton::setAlertVisible(bool visible)
{
    if (visible == alertVisible)
        return;
    alertVisible = visible;
    repaint();
}

void IconButton::setAlertColor(juce::Colour colour)
{
    if (colour == alertColour)
        return;
    alertColour = colour;
    if (alertVisible)
        repaint();
}

void IconButton::setIconColorReplacement(bool replace, juce::Colour colour)
{
    if (replace == replaceColour && colour == replacementColour)
        return;
    replaceColour = replace;
    replacementColour = colour;
    repaint();
}

juce::Rectangle<float> IconButton::getIconArea() const
{
    return scaledCentre(getLocalBounds().toFloat(), scale);
}

// A 40 x 40 button gets a dot 10 across centred on (30, 10), that is the square (25, 5, 10, 10).
juce::Rectangle<float> IconButton::getAlertDotArea() const
{
    float const d = static_cast<float>(juce::jmin(getWidth(), getHeight())) * 0.25f;
    float const cx = static_cast<float>(getWidth()) * alertCentreX, cy = static_cast<float>(getHeight()) * alertCentreY;
    return {cx - d * 0.5f, cy - d * 0.5f, d, d};
}

void IconButton::drawPicture(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The colour must be set before drawing, because with replacement on the image serves only as
    // a mask for the current colour.
    if (replaceColour)
        g.setColour(replacementColour);
    if (icon.isValid())
        g.drawImage(icon, area, centredPlacement, replaceColour);
}

void IconButton::paintIcon(juce::Graphics& g)
{
    juce::Rectangle<float> const area = getIconArea();
    if (!alertVisible)
    {
        drawPicture(g, area);
        return;
    }
    juce::Rectangle<float> const dot = getAlertDotArea();
    juce::Path clip;
    // Under the even-odd rule the overlap of rectangle and ellipse drops out of the clip, which
    // leaves the hole. Where the ellipse reaches beyond the icon area it stays in the clip, but no
    // picture is drawn there.
    clip.setUsingNonZeroWinding(false);
    clip.addRectangle(area);
    // Expanding by a quarter of the dot on every side makes a 10-pixel dot cut a 15-pixel hole,
    // leaving a 2.5-pixel ring.
    clip.addEllipse(dot.expanded(dot.getWidth() * 0.25f));
    {
        juce::Graphics::ScopedSaveState const state(g);
        g.reduceClipRegion(clip);
        drawPicture(g, area);
    }
    // Drawn after the saved state is restored, since the clip would otherwise cut the dot away.
    g.setColour(alertColour);
    g.fillEllipse(dot);
}

void IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    paintIcon(g);
}

void IconButton::mouseDown(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDown(e);
}

void IconButton::mouseDrag(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDrag(e);
}

void IconButton::mouseUp(juce::MouseEvent const& e)
{
    if (!handleConfigurationRelease(*this, e))
        juce::TextButton::mouseUp(e);
}

// ---------------------------------------------------------------------------------------------
// MultiIconButton

MultiIconButton::MultiIconButton(float iconScale, juce::String const& name) : juce::TextButton(name), scale(iconScale)
{}

// An invalid picture is still stored and takes up an index; paintButton then draws only the
// background for it.
void MultiIconButton::addIcon(juce::Image const& image)
{
    icons.add(image);
    if (icons.size() == 1)
    {
        setSize(image.getWidth(), image.getHeight());
        activeIcon = 0;
    }
}

void MultiIconButton::setIconScalingFactor(float iconScale)
{
    if (iconScale >= 0.0f)
        scale = iconScale;
}

void MultiIconButton::setActiveIcon(int index)
{
    // With an empty list every index is refused, so activeIcon stays -1 until the first addIcon.
    if (!juce::isPositiveAndBelow(index, icons.size()) || index == activeIcon)
        return;
    activeIcon = index;
    repaint();
}

void MultiIconButton::setBackgroundColors(juce::Colour normal, juce::Colour underMouse, float corner)
{
    background = normal;
    backgroundUnderMouse = underMouse;
    cornerSize = corner;
    // Clears JUCE's own body fill in both toggle states so that it does not show behind the
    // rounded background.
    setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x00000000));
    repaint();
}

void MultiIconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    auto const bounds = getLocalBounds().toFloat();
    g.setColour(isMouseOver(false) ? backgroundUnderMouse : background);
    g.fillRoundedRectangle(bounds, cornerSize);
    // Images are drawn with the opacity of the current colour, so without this a transparent
    // background colour would make the picture vanish too.
    g.setColour(juce::Colour(0xFFFFFFFF));
    if (juce::isPositiveAndBelow(activeIcon, icons.size()) && icons.getReference(activeIcon).isValid())
        g.drawImage(icons.getReference(activeIcon), scaledCentre(bounds, scale), centredPlacement, false);
}

void MultiIconButton::mouseDown(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDown(e);
}

void MultiIconButton::mouseDrag(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDrag(e);
}

void MultiIconButton::mouseUp(juce::MouseEvent const& e)
{
    if (!handleConfigurationRelease(*this, e))
        juce::TextButton::mouseUp(e);
}

// ---------------------------------------------------------------------------------------------
// VectorIconButton

VectorIconButton::VectorIconButton(juce::String const& name) : juce::TextButton(name)
{
    // The toggle happens in the base class on a click, so a release taken by the configuration
    // menu leaves the state alone.
    setClickingTogglesState(true);
}

void VectorIconButton::setIcon(juce::Path const& path, float iconScale)
{
    // With the same path in both slots, toggling changes only the colour of the icon.
    iconOn = path;
    iconOff = path;
    setIconScalingFactor(iconScale);
}

void VectorIconButton::setIconScalingFactor(float iconScale)
{
    if (iconScale < 0.0f)
        return;
    scale = iconScale;
    repaint();
}

// A 30 x 20 button at scale 0.65 gives a side of 13 and the square (8.5, 3.5, 13, 13).
juce::Rectangle<float> VectorIconButton::getIconArea() const
{
    float const w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    float const side = juce::jmax(0.0f, juce::jmin(w, h) * scale);
    return {0.5f * w - 0.5f * side, 0.5f * h - 0.5f * side, side, side};
}

juce::Path VectorIconButton::getPlacedIcon() const
{
    juce::Path const& icon = getToggleState() ? iconOn : iconOff;
    auto const area = getIconArea();
    // A path without width or height, such as a single straight horizontal line, has no
    // proportions to fit and yields an empty result, which paintButton skips.
    if (area.isEmpty() || icon.getBounds().isEmpty())
        return {};
    juce::Path placed(icon);
    placed.applyTransform(icon.getTransformToScaleToFit(area, true, juce::Justification(36)));
    return placed;
}

void VectorIconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    juce::Path const placed = getPlacedIcon();
    if (placed.isEmpty())
        return;
    // Looked up through the button, so the icon takes the text colours of whichever look and feel
    // is in use.
    g.setColour(findColour(getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.fillPath(placed);
}

void VectorIconButton::mouseDown(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDown(e);
}

void VectorIconButton::mouseDrag(juce::MouseEvent const& e)
{
    if (!isConfigurationClick(*this, e))
        juce::TextButton::mouseDrag(e);
}

void VectorIconButton::mouseUp(juce::MouseEvent const& e)
{
    if (!handleConfigurationRelease(*this, e))
        juce::TextButton::mouseUp(e);
}
