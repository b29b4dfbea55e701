/*
 * Turns the theme's buttons into pills whose state shows as a red wash or a red ring, changing
 * colours and the background painting and inheriting the rest.
 */
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"

PopupLookAndFeelImpl::PopupLookAndFeelImpl()
{
    // The base constructor has already filled in the theme's colours, so these calls replace just
    // the ids named here.
    juce::Colour const transparent(0x00000000);
    setColour(juce::Label::textColourId, juce::Colour(219, 39, 39));
    setColour(juce::TextButton::buttonOnColourId, transparent);
    setColour(juce::TextButton::buttonColourId, transparent);
    setColour(juce::ComboBox::outlineColourId, transparent);
    setDefaultSansSerifTypeface(Fonts::getDefaultFont().getTypefacePtr());
}

PopupLookAndFeelImpl::~PopupLookAndFeelImpl() = default;

void PopupLookAndFeelImpl::drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const&,
                                                bool highlighted, bool)
{
    // Half the shorter side gives full round ends: 100 by 30 yields 15.
    float const corner = static_cast<float>(juce::jmin(button.getWidth() / 2, button.getHeight() / 2));
    juce::Colour const ring =
        button.getToggleState() ? juce::Colours::red : button.findColour(juce::ComboBox::outlineColourId);
    int const fill = static_cast<int>(button.getProperties().getWithDefault(Properties::Buttons::FillBackground, 1));
    juce::Colour const fillColour =
        highlighted ? juce::Colours::red.withAlpha(0.2f) : button.findColour(juce::TextButton::buttonColourId);
    juce::Path const path = buttonPath(button, insetBody(button), corner);
    // A button with FillBackground 0 still gets the wash under the mouse.
    if (fill != 0 || highlighted)
    {
        g.setColour(fillColour);
        g.fillPath(path);
    }
    g.setColour(ring);
    g.strokePath(path, juce::PathStrokeType(2.0f));
}
