/*
 * Configures the icon buttons, dims a background, and lays out and paints a pop-up menu row with
 * two inline buttons. The up and down buttons replace only how the body is painted and reuse the
 * inherited icon drawing. The menu row paints its own background and tick dot, leaves the text to
 * a child label, and has to trigger its menu item itself.
 */
#include "Source/graphics/look_and_feel/CommonWidgets.h"

#include "Source/graphics/resources/BinaryResources.h"

void BackgroundDimmer::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.5f));
}

// The base constructor also sizes the button to a valid picture: a 32 x 32 image gives a 32 x 32
// button with the picture drawn at 24 x 24.
ButtonClose::ButtonClose() : IconButton(BinaryResources::getImage("IconClose.png"), 0.75f, {}) {}
ButtonNext::ButtonNext() : IconButton(BinaryResources::getImage("IconNext.png"), 0.75f, {}) {}
ButtonPrev::ButtonPrev() : IconButton(BinaryResources::getImage("IconPrev.png"), 0.75f, {}) {}

namespace
{
// The saved state ends with this function, so the icon that the callers draw next stands upright.
// The qualified call is needed because a virtual one would re-enter the caller's paintButton
// without end.
void paintTurned(juce::TextButton& button, juce::Graphics& g, bool highlighted, bool down)
{
    juce::Graphics::ScopedSaveState const state(g);
    g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi, float(button.getWidth() / 2),
                                                   float(button.getHeight() / 2)));
    button.juce::TextButton::paintButton(g, highlighted, down);
}
} // namespace

void ButtonUp::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintTurned(*this, g, highlighted, down);
    paintIcon(g);
}

void ButtonDown::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    paintTurned(*this, g, highlighted, down);
    paintIcon(g);
}

// Sets no size, unlike the image buttons. At 24 x 24 the icon square has a side of 0.7 × 24 =
// 16.8.
ButtonDelete::ButtonDelete() : VectorIconButton({})
{
    setIcon(Icons::getDeleteIcon(), 0.7f);
}
ButtonRename::ButtonRename() : VectorIconButton({})
{
    setIcon(Icons::getRenameIcon(), 0.65f);
}
ButtonMenu::ButtonMenu() : VectorIconButton({})
{
    setIcon(Icons::getMenuIcon(), 0.65f);
}
ButtonPublisherLogo::ButtonPublisherLogo() : VectorIconButton({})
{
    setIcon(Icons::getPublisherIcon(), 0.65f);
}

// Passing false turns off automatic triggering, so mouseUp has to trigger the item.
PopupMenuEditableAndRemovableItem::PopupMenuEditableAndRemovableItem(juce::String const& itemText)
    : juce::PopupMenu::CustomComponent(false),
      text(itemText)
{
    // Clicks on the text fall through to the row, so they reach its mouseUp.
    label.setInterceptsMouseClicks(false, true);
    label.setJustificationType(juce::Justification::left);
    label.setText(text, juce::dontSendNotification);
    addAndMakeVisible(label);
    addAndMakeVisible(removeButton);
    addAndMakeVisible(renameButton);
    removeButton.setSize(24, 24);
    renameButton.setSize(24, 24);
    removeButton.onClick = [this] {
        if (onRemove)
            onRemove();
    };
    renameButton.onClick = [this] {
        if (onRename)
            onRename();
    };
}

void PopupMenuEditableAndRemovableItem::setRemoveButtonVisible(bool visible)
{
    removeButton.setVisible(visible);
}
void PopupMenuEditableAndRemovableItem::setRenameButtonVisible(bool visible)
{
    renameButton.setVisible(visible);
}

// At 200 wide the label spans 20 to 152, rename 144 to 168 and remove 172 to 196. Sizes come first
// because centring uses the current size. Hiding a button does not widen the label.
void PopupMenuEditableAndRemovableItem::resized()
{
    int const w = getWidth();
    int const h = getHeight();
    removeButton.setSize(24, 24);
    renameButton.setSize(24, 24);
    label.setBounds(20, 0, w - 68, h);
    removeButton.setCentrePosition(w - 16, h / 2);
    renameButton.setCentrePosition(w - 16 - 28, h / 2);
}

// Text 100.3 wide with 10 of border gives 101 + 10 + 76 = 187. resized() then makes the label 119
// wide, which leaves 8 pixels to spare.
void PopupMenuEditableAndRemovableItem::getIdealSize(int& idealWidth, int& idealHeight)
{
    juce::Font const font = getLookAndFeel().getLabelFont(label);
    juce::BorderSize<int> const border = label.getBorderSize();
    idealWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(text))) + border.getLeftAndRight() + 76;
    idealHeight = 28;
}

void PopupMenuEditableAndRemovableItem::paint(juce::Graphics& g)
{
    int const w = getWidth();
    int const h = getHeight();
    bool const highlighted = isItemHighlighted();
    juce::LookAndFeel& lf = getLookAndFeel();
    g.setColour(lf.findColour(highlighted ? juce::PopupMenu::highlightedBackgroundColourId
                                          : juce::PopupMenu::backgroundColourId));
    g.fillRect(0, 1, w, juce::jmax(0, h - 2));
    if (!isTicked)
        return;

    juce::Rectangle<int> const inner(1, 1, juce::jmax(0, w - 2), juce::jmax(0, h - 2));
    bool const enabled = isEnabled() && (getItem() == nullptr || getItem()->isEnabled);
    juce::Colour colour;
    if (highlighted && enabled)
    {
        g.setColour(lf.findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(inner);
        colour = lf.findColour(juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        colour = lf.findColour(juce::PopupMenu::textColourId);
        if (!enabled)
            colour = colour.withMultipliedAlpha(0.5f);
    }

    int const margin = juce::jmin(w / 20, 5);
    int const usableWidth = juce::jmax(0, inner.getWidth() - 2 * margin);
    juce::Font font = lf.getPopupMenuFont();
    float const maxFontHeight = float(inner.getHeight()) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    int const side = juce::jmin(juce::roundToInt(maxFontHeight), usableWidth);
    int const iconLeft = inner.getX() + margin;
    if (side <= 0 || inner.getHeight() <= 0)
        return;

    // For a 200 x 28 row, side is 20 and iconLeft 6. The circle is first fitted at 20 across,
    // centred on (10, 13), then shrunk to 0.3 about (16, 14). The result is a dot 6 across near
    // (14.2, 13.7), clear of the label that starts at 20.
    juce::Path tick;
    tick.addEllipse(0.0f, 0.0f, 1.0f, 1.0f);
    tick.applyTransform(
        tick.getTransformToScaleToFit(juce::Rectangle<float>(0.0f, 0.0f, float(side), float(inner.getHeight())), true));
    tick.applyTransform(juce::AffineTransform::scale(0.3f, 0.3f, float(iconLeft) + float(side) / 2.0f,
                                                     1.0f + float(inner.getHeight()) / 2.0f));
    g.setColour(colour);
    g.fillPath(tick);
}

// The callback runs before the trigger because triggering dismisses the menu.
void PopupMenuEditableAndRemovableItem::mouseUp(juce::MouseEvent const& e)
{
    if (onMouseUp)
        onMouseUp(e);
    setHighlighted(false);
    triggerMenuItem();
}

// Runs on both showing and hiding, so a row shown again does not start out highlighted.
void PopupMenuEditableAndRemovableItem::visibilityChanged()
{
    setHighlighted(false);
}
