#pragma once

// The configuration menu that every control of the editor opens on a plain right click, and the
// MIDI learn entries that controls driven by MIDI put into it.

#include "tavrel_components/midi/MidiBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

using Tavrel::MidiLearnListener;
using Tavrel::MidiLearnRequest;

/** The configuration menu of a control: inherited next to the control's JUCE component class,
    whose mouse handlers route a click with exactly the menu's modifier keys here. */
class ConfigurableControl
{
public:
    /** Decides the state of each top-level item when the menu opens; an empty callable leaves
        every item enabled (isItemEnabled) or unticked (isItemTicked). */
    struct ConfigurationMenuItemStatusChecker
    {
        std::function<bool(int itemId, juce::String const& itemText)> isItemEnabled;
        std::function<bool(int itemId, juce::String const& itemText)> isItemTicked;
    };

    /** Right button, no key; copied by each control when it is built. */
    static juce::ModifierKeys defaultConfigurationMenuModifierKeys;

    /** The id of every item added with addConfigurationMenuItem: checkers tell them by text. */
    static constexpr int configurationMenuItemId = -1;

    ConfigurableControl();
    virtual ~ConfigurableControl() = default;

    virtual void setConfigurationMenuModifierKeys(juce::ModifierKeys const& keys);
    virtual void addConfigurationMenuItem(juce::String text, std::function<void()> action);
    virtual void addConfigurationMenuSubMenu(juce::String text, juce::PopupMenu subMenu, bool enabled);
    /** Dropped by the menu when it would come first or right after another separator. */
    virtual void addConfigurationMenuSeparator();
    virtual void clearConfigurationMenu();
    virtual void setConfigurationMenuItemChecker(ConfigurationMenuItemStatusChecker const* checker);
    /** True when the menu has an item and the raw flags equal the menu's exactly. */
    virtual bool shouldShowConfigurationPopup(juce::ModifierKeys const& keys) const;
    /** Refreshes the item states and opens the menu asynchronously at the mouse position. */
    virtual void showConfigurationPopup();
    virtual void refreshConfigurationMenu();

    juce::PopupMenu const& getConfigurationMenu() const { return configurationMenu; }
    juce::ModifierKeys const& getConfigurationMenuModifierKeys() const { return configurationMenuModifierKeys; }

private:
    juce::ModifierKeys configurationMenuModifierKeys;
    juce::PopupMenu configurationMenu;
    ConfigurationMenuItemStatusChecker const* itemChecker = nullptr;
};

/** A configurable control with the two MIDI learn entries; choosing one hands the learn listener
    a request for the control's target. */
class MidiConfigurableControl : public ConfigurableControl
{
public:
    /** May rewrite a request just before it is handed over; an empty callable is skipped. */
    struct MidiLearnRequestPreprocessor
    {
        std::function<void(MidiLearnRequest&)> preprocess;
    };

    static juce::String const presetLearnItemText; // "MIDI Learn - Preset"
    static juce::String const globalLearnItemText; // "MIDI Learn - Global"

    MidiConfigurableControl();
    ~MidiConfigurableControl() override;

    /** Enables learn. The first call that finds no listener stored installs the two learn items
        (clearing the menu); later calls only replace listener, data and preprocessor. The
        listener and the preprocessor must outlive the control. */
    void setMidiLearn(MidiLearnListener* listener, MidiLearnRequest::Data const& data,
                      MidiLearnRequestPreprocessor const* preprocessor);

    /** Clears the menu and, when asked, puts the two learn items and a separator back. */
    void resetConfigurationMenu(bool withMidiLearnItems);

    /** The shared checker of controls whose target may only be bound globally: "MIDI Learn -
        Preset" is disabled, everything else enabled. Lives until the process ends. */
    static ConfigurationMenuItemStatusChecker const* getGlobalOnlyMenuItemStatusChecker();

    MidiLearnRequest::Data const& getMidiLearnData() const { return learnData; }
    MidiLearnListener* getMidiLearnListener() const { return learnListener; }

private:
    void sendMidiLearnRequest(int type) const;

    MidiLearnRequest::Data learnData;
    MidiLearnListener* learnListener = nullptr;
    MidiLearnRequestPreprocessor const* learnPreprocessor = nullptr;
    // The learn items' actions reach the control through this, so an item chosen from a menu
    // that outlived its control does nothing.
    std::shared_ptr<MidiConfigurableControl*> self;
};

/** The modal window the editor shows while it waits for the MIDI message to learn. Escape, its
    "Cancel" button and a click outside all end it with result 1. */
class MidiLearnAlertWindow : public juce::AlertWindow
{
public:
    static constexpr int cancelResult = 1;

    MidiLearnAlertWindow(juce::String const& title, juce::String const& message);

    void inputAttemptWhenModal() override;
    bool keyPressed(juce::KeyPress const& key) override;
};
