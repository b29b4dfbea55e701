#pragma once

// The JUCE text button and combo box with the configuration menu, and an invisible area that
// opens a given menu on a plain right click.

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A text button whose configuration click never presses it. */
class TextButtonMidiAware : public juce::TextButton, public MidiConfigurableControl
{
public:
    explicit TextButtonMidiAware(juce::String const& name);

    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
};

/** A combo box that runs `clickCallback` just before its list opens, so its owner can rebuild
    the list first; a configuration click opens the configuration menu instead of the list. */
class ComboBoxWithClickCallback : public juce::ComboBox, public MidiConfigurableControl
{
public:
    std::function<void()> clickCallback;

    explicit ComboBoxWithClickCallback(juce::String const& name);

    void showPopup() override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
};

/** An area that paints nothing and opens its menu (owned by its parent view, may be null) at the
    mouse when released with exactly its modifier keys. */
class PopupMenuTriggerArea : public juce::Component
{
public:
    /** Right button, no key; copied by each area when it is built. */
    static juce::ModifierKeys defaultPopupMenuModifierKeys;

    PopupMenuTriggerArea(juce::PopupMenu* menu, juce::String const& name);

    /** Replaces the menu; null disables the area. */
    void setPopupMenuToTrigger(juce::PopupMenu* newMenu) { menu = newMenu; }
    juce::PopupMenu* getPopupMenuToTrigger() const { return menu; }
    juce::ModifierKeys const& getModifierKeys() const { return modifierKeys; }

    /** Whether a release with these raw flags opens the menu. */
    bool opensMenuFor(juce::ModifierKeys const& keys) const;

    void mouseUp(juce::MouseEvent const& e) override;

protected:
    /** Opens the menu asynchronously at the mouse position on the screen. */
    virtual void showMenu();

private:
    juce::PopupMenu* menu;
    juce::ModifierKeys modifierKeys;
};
