#pragma once

#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/popups/BasePopupComponent.h"
#include "Source/graphics/popups/MidiSettingsTableListBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The MIDI assignments pop-up ("MidiSettingsView", 900 × 780 reference units): every MIDI
    binding of the plug-in in two views chosen by two tabs. The global view shows the special
    function bindings and the global parameter bindings (the global bindings file); the preset
    view shows the current preset's parameter bindings. Rows are edited, relearned and removed in
    the tables; the menu button on the global tab imports the global bindings from a file or
    exports them to one.

    Every opening reloads the three tables, and so does refreshContent(), which the window calls
    once a learn has made a binding. The view chosen survives closing and reopening.

    Files are asked for through FileChooserService, whose chooser is asynchronous: the pop-up goes
    on running while it is open, and an answer that arrives after the window closed is dropped. An
    import is checked whole by the MIDI learn handler before anything changes, then written to the
    global bindings file, so the next start has it. Message thread only. */
class MidiSettingsComponent : public BasePopupComponent
{
public:
    static constexpr int referenceWidth = 900;
    static constexpr int referenceHeight = 780;

    /** The menu button's items. */
    enum MenuItem
    {
        importItem = 1,
        exportItem = 2
    };

    explicit MidiSettingsComponent(SarvikAudioApplication& application);
    ~MidiSettingsComponent() override;

    /** Reloads the global, special and preset tables from the MIDI learn handler. */
    void refreshContent();

    /** Whether the global view shows (else the preset view). */
    bool isGlobalViewShown() const { return globalTab.getToggleState(); }
    void showGlobalView();
    void showPresetView();

    /** The menu the menu button opens. */
    juce::PopupMenu createMenu() const;
    /** Runs a menu item as choosing it does (0: the menu was dismissed). */
    void menuItemChosen(int item);
    /** Asks for a file and imports the global bindings from it, or exports them into it. */
    void importGlobalBindings();
    void exportGlobalBindings();

    void paint(juce::Graphics& g) override;
    void onResize() override;
    void onVisibilityChanged() override;

    // The children, for the tests.
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    IconButton& getCloseButton() noexcept { return closeButton; }
    juce::TextButton& getGlobalTab() noexcept { return globalTab; }
    juce::TextButton& getPresetTab() noexcept { return presetTab; }
    ButtonMenu& getMenuButton() noexcept { return menuButton; }
    MidiSettingsSpecialBindingsTableListBox& getSpecialBindingsTable() noexcept { return specialBindingsTable; }
    MidiSettingsTableListBox& getGlobalBindingsTable() noexcept { return globalBindingsTable; }
    MidiSettingsTableListBox& getPresetBindingsTable() noexcept { return presetBindingsTable; }
    juce::Label& getPresetNote() noexcept { return presetNote; }

private:
    void showMenu();
    /** Where both choosers start: the folder of the global bindings file. */
    static juce::String startFolderPath();
    void showError(juce::String const& message);

    juce::Label titleLabel;
    IconButton closeButton;
    juce::TextButton globalTab;
    juce::TextButton presetTab;
    ButtonMenu menuButton;
    MidiSettingsSpecialBindingsTableListBox specialBindingsTable;
    MidiSettingsTableListBox globalBindingsTable;
    MidiSettingsTableListBox presetBindingsTable;
    juce::Label presetNote;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MidiSettingsComponent)
};
