#include "Source/graphics/look_and_feel/IconButtons.h"

IconButton::IconButton(juce::Image const& image, float iconScale, juce::String const& name)
    : juce::TextButton(name), icon(image), scale(iconScale)
{
    if (icon.isValid())
        setSize(icon.getWidth(), icon.getHeight());
}

juce::Rectangle<float> IconButton::getIconArea() const
{
    auto const bounds = getLocalBounds().toFloat();
    return bounds.withSizeKeepingCentre(bounds.getWidth() * scale, bounds.getHeight() * scale);
}

void IconButton::paintIcon(juce::Graphics& g)
{
    auto const area = getIconArea();
    if (!icon.isValid() || area.isEmpty())
        return;
    g.drawImage(icon, area, juce::RectanglePlacement::centred);
}

void IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    paintIcon(g);
}

VectorIconButton::VectorIconButton(juce::String const& name) : juce::TextButton(name) {}

void VectorIconButton::setIcon(juce::Path const& path, float iconScale)
{
    icon = path;
    scale = iconScale;
    repaint();
}

juce::Rectangle<float> VectorIconButton::getIconArea() const
{
    auto const bounds = getLocalBounds().toFloat();
    float const side = juce::jmin(bounds.getWidth(), bounds.getHeight()) * scale;
    return bounds.withSizeKeepingCentre(side, side);
}

juce::Path VectorIconButton::getPlacedIcon() const
{
    juce::Path placed(icon);
    auto const area = getIconArea();
    auto const bounds = icon.getBounds();
    if (area.isEmpty() || bounds.isEmpty())
        return {};
    placed.applyTransform(icon.getTransformToScaleToFit(area, true));
    return placed;
}

void VectorIconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    juce::Path const placed = getPlacedIcon();
    if (placed.isEmpty())
        return;
    g.setColour(findColour(getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.fillPath(placed);
}
