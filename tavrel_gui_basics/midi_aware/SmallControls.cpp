/*
 * Keeps configuration clicks apart from a control's normal use. The button and combo box test each
 * press, drag and release with shouldShowConfigurationPopup, hold matching ones back from the JUCE
 * base class, and open the menu on the release. The trigger area has no base behaviour to shield,
 * so it acts on the release alone, passing opensMenuFor before showMenu.
 */
#include "tavrel_gui_basics/midi_aware/SmallControls.h"

TextButtonMidiAware::TextButtonMidiAware(juce::String const& name) : juce::TextButton(name) {}

void TextButtonMidiAware::mouseDown(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::TextButton::mouseDown(e);
}

void TextButtonMidiAware::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::TextButton::mouseDrag(e);
}

void TextButtonMidiAware::mouseUp(juce::MouseEvent const& e)
{
    // JUCE gives a mouseUp the buttons held just before the release, so the test used on the press
    // still matches here.
    if (shouldShowConfigurationPopup(e.mods))
    {
        showConfigurationPopup();
        return;
    }
    juce::TextButton::mouseUp(e);
}

//======================================================================================================
ComboBoxWithClickCallback::ComboBoxWithClickCallback(juce::String const& name) : juce::ComboBox(name) {}

void ComboBoxWithClickCallback::showPopup()
{
    // Hooked in here rather than in mouseDown, so the callback also precedes a list opened by
    // keyboard or from code.
    if (clickCallback)
        clickCallback();
    juce::ComboBox::showPopup();
}

void ComboBoxWithClickCallback::mouseDown(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::ComboBox::mouseDown(e);
}

void ComboBoxWithClickCallback::mouseDrag(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
        return;
    juce::ComboBox::mouseDrag(e);
}

void ComboBoxWithClickCallback::mouseUp(juce::MouseEvent const& e)
{
    if (shouldShowConfigurationPopup(e.mods))
    {
        showConfigurationPopup();
        return;
    }
    juce::ComboBox::mouseUp(e);
}

//======================================================================================================
juce::ModifierKeys PopupMenuTriggerArea::defaultPopupMenuModifierKeys{juce::ModifierKeys::rightButtonModifier};

PopupMenuTriggerArea::PopupMenuTriggerArea(juce::PopupMenu* m, juce::String const& name)
    : juce::Component(name),
      menu(m),
      modifierKeys(defaultPopupMenuModifierKeys)
{}

bool PopupMenuTriggerArea::opensMenuFor(juce::ModifierKeys const& keys) const
{
    // Compares the whole flag word: with the default keys a right click (32) matches, and the same
    // click with shift (33) does not.
    return menu != nullptr && keys.getRawFlags() == modifierKeys.getRawFlags();
}

void PopupMenuTriggerArea::mouseUp(juce::MouseEvent const& e)
{
    if (opensMenuFor(e.mods))
        showMenu();
}

void PopupMenuTriggerArea::showMenu()
{
    if (menu == nullptr)
        return;
    // The zero-size target area makes the menu open at the mouse point itself, and item id 0 asks
    // for no particular item.
    auto const at = juce::Desktop::getMousePosition();
    menu->showMenuAsync(juce::PopupMenu::Options()
                            .withTargetScreenArea({at.x, at.y, 0, 0})
                            .withItemThatMustBeVisible(0)
                            .withMinimumWidth(128)
                            .withMaximumNumColumns(28));
}
