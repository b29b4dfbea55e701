/*
 * Keeps a control's popup menu, decides which clicks open it and refreshes its item states just
 * before it shows. The MIDI variant fills the same menu with learn entries: a chosen entry reaches
 * the control through a weak handle, builds a request from the stored target, lets the
 * preprocessor change it and passes it to the listener. The alert window at the end is a modal box
 * whose ways of cancelling share one result.
 */
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

juce::ModifierKeys ConfigurableControl::defaultConfigurationMenuModifierKeys{juce::ModifierKeys::rightButtonModifier};

ConfigurableControl::ConfigurableControl() : configurationMenuModifierKeys(defaultConfigurationMenuModifierKeys) {}

void ConfigurableControl::setConfigurationMenuModifierKeys(juce::ModifierKeys const& keys)
{
    configurationMenuModifierKeys = keys;
}

void ConfigurableControl::addConfigurationMenuItem(juce::String text, std::function<void()> action)
{
    juce::PopupMenu::Item item(std::move(text));
    // Since the items share one id, a choice is carried out by the item's own action and not by a
    // result number.
    item.itemID = configurationMenuItemId;
    item.action = std::move(action);
    configurationMenu.addItem(std::move(item));
}

void ConfigurableControl::addConfigurationMenuSubMenu(juce::String text, juce::PopupMenu subMenu, bool enabled)
{
    configurationMenu.addSubMenu(std::move(text), std::move(subMenu), enabled);
}

void ConfigurableControl::addConfigurationMenuSeparator()
{
    configurationMenu.addSeparator();
}

void ConfigurableControl::clearConfigurationMenu()
{
    configurationMenu.clear();
}

// Only the pointer is kept, so the checker must stay alive while it is set here. Null stops the
// refresh and leaves the item states as they are.
void ConfigurableControl::setConfigurationMenuItemChecker(ConfigurationMenuItemStatusChecker const* checker)
{
    itemChecker = checker;
}

// Separators do not count as items, so a menu of separators alone stays shut. With the default
// keys, a right click with Shift held has an extra flag and does not match.
bool ConfigurableControl::shouldShowConfigurationPopup(juce::ModifierKeys const& keys) const
{
    return configurationMenu.getNumItems() > 0 && keys.getRawFlags() == configurationMenuModifierKeys.getRawFlags();
}

void ConfigurableControl::showConfigurationPopup()
{
    // Must come before the menu is shown, because the window is built from the item states of that
    // moment.
    refreshConfigurationMenu();
    configurationMenu.showMenuAsync(juce::PopupMenu::Options()
                                        .withMousePosition()
                                        .withItemThatMustBeVisible(0)
                                        .withMinimumWidth(128)
                                        .withMaximumNumColumns(28));
}

void ConfigurableControl::refreshConfigurationMenu()
{
    if (itemChecker == nullptr)
        return;
    // The iterator does not descend into submenus, so their inner items keep the states they were
    // added with. A submenu's own entry is top level, and the checker decides its state too.
    for (juce::PopupMenu::MenuItemIterator it(configurationMenu); it.next();)
    {
        juce::PopupMenu::Item& item = it.getItem();
        item.isEnabled = itemChecker->isItemEnabled ? itemChecker->isItemEnabled(item.itemID, item.text) : true;
        item.isTicked = itemChecker->isItemTicked ? itemChecker->isItemTicked(item.itemID, item.text) : false;
    }
}

//======================================================================================================
juce::String const MidiConfigurableControl::presetLearnItemText{"MIDI Learn - Preset"};
juce::String const MidiConfigurableControl::globalLearnItemText{"MIDI Learn - Global"};

// The shared cell holds this control's address; menu actions keep weak references to the cell.
MidiConfigurableControl::MidiConfigurableControl() : self(std::make_shared<MidiConfigurableControl*>(this)) {}

// An action that has locked the cell can keep it alive beyond this object, so the address inside
// is nulled as well.
MidiConfigurableControl::~MidiConfigurableControl()
{
    *self = nullptr;
}

void MidiConfigurableControl::setMidiLearn(MidiLearnListener* listener, MidiLearnRequest::Data const& data,
                                           MidiLearnRequestPreprocessor const* preprocessor)
{
    // Tested before the new listener is stored, or the items would not be installed. A null
    // listener leaves the entries in place but makes the next call clear and rebuild the menu,
    // dropping items added in between.
    if (learnListener == nullptr)
        resetConfigurationMenu(true);
    learnListener = listener;
    learnData = data;
    learnPreprocessor = preprocessor;
}

void MidiConfigurableControl::resetConfigurationMenu(bool withMidiLearnItems)
{
    clearConfigurationMenu();
    if (!withMidiLearnItems)
        return;
    std::weak_ptr<MidiConfigurableControl*> const weak = self;
    // Each action captures the weak handle and a type instead of the control, so copies of the
    // menu hold no direct pointer to it.
    auto actionFor = [weak](int type) {
        return [weak, type] {
            if (auto const alive = weak.lock(); alive != nullptr && *alive != nullptr)
                (*alive)->sendMidiLearnRequest(type);
        };
    };
    // The menu has just been cleared, so this separator is dropped; the last one divides the learn
    // items from whatever is added later.
    addConfigurationMenuSeparator();
    addConfigurationMenuItem(presetLearnItemText, actionFor(Tavrel::MidiBinding::Type::Preset));
    addConfigurationMenuItem(globalLearnItemText, actionFor(Tavrel::MidiBinding::Type::Global));
    addConfigurationMenuSeparator();
}

void MidiConfigurableControl::sendMidiLearnRequest(int type) const
{
    // The learn items can be installed by resetConfigurationMenu without a listener; choosing one
    // then does nothing.
    if (learnListener == nullptr)
        return;
    MidiLearnRequest request;
    request.type = type;
    request.data = learnData;
    // Runs once type and data are both set, so the preprocessor sees the full request and the
    // listener gets its result.
    if (learnPreprocessor != nullptr && learnPreprocessor->preprocess)
        learnPreprocessor->preprocess(request);
    learnListener->onMidiLearn(request);
}

// Built on the first call and shared afterwards. It compares texts because both learn items carry
// the same id.
ConfigurableControl::ConfigurationMenuItemStatusChecker const*
MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker()
{
    // Never destroyed: controls may point to it until the very end of the process.
    static auto const* const checker = new ConfigurationMenuItemStatusChecker{
        [](int, juce::String const& text) { return text != presetLearnItemText; }, {}};
    return checker;
}

//======================================================================================================
MidiLearnAlertWindow::MidiLearnAlertWindow(juce::String const& title, juce::String const& message)
    : juce::AlertWindow(title, message, juce::MessageBoxIconType::InfoIcon, nullptr)
{
    addButton("Cancel", cancelResult, juce::KeyPress(juce::KeyPress::escapeKey));
    setEscapeKeyCancels(true);
    setAlwaysOnTop(true);
    toFront(false);
}

void MidiLearnAlertWindow::inputAttemptWhenModal()
{
    // Passing false counts the window as modal even when another modal component lies above it.
    if (isCurrentlyModal(false))
        exitModalState(cancelResult);
}

bool MidiLearnAlertWindow::keyPressed(juce::KeyPress const& key)
{
    // JUCE's alert ends with 0 on Escape; here Escape is the same as "Cancel".
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        exitModalState(cancelResult);
        return true;
    }
    return juce::AlertWindow::keyPressed(key);
}
