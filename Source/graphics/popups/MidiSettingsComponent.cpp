/*
 * Shows the MIDI bindings in two alternating views, one with the special and global tables, the
 * other with the preset table and its note. Opening the pop-up refreshes the tables, and the tabs
 * then only switch what is visible. The menu works on global bindings alone: a choice leads
 * through the file chooser to the application's MIDI learn handler, and a failed result ends in an
 * alert. An import also refreshes the tables and persists the new bindings.
 */
#include "Source/graphics/popups/MidiSettingsComponent.h"

#include "Source/FileChooserService.h"
#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_components/midi/MidiLearnHandler.h"

namespace
{
// The dot is added here, so the extension has to come without one: "abc" would give "*.abc".
juce::String bindingsWildcard()
{
    return "*."
           + Tavrel::Singleton<PluginProperties const>::getInstance()
                 .getGlobalMidiBindingsFileExtension()
                 .toJuceString();
}
} // namespace

MidiSettingsComponent::MidiSettingsComponent(SarvikAudioApplication& app)
    : BasePopupComponent(app, "MidiSettingsView"),
      closeButton(BinaryResources::getImage("IconClose.png"), 0.75f, "MidiSettingsClose"),
      globalTab("Global Bindings"),
      presetTab("Preset Bindings"),
      specialBindingsTable(app, true, 860, 280),
      globalBindingsTable(app, true, 860, 320),
      presetBindingsTable(app, false, 860, 620),
      tooltipWindow(nullptr, 700)
{
    titleLabel.setText("MIDI ASSIGNMENTS", juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFontBold().withHeight(16.0f));
    titleLabel.setAccessible(false);
    titleLabel.setSize(798, 32);

    closeButton.setButtonText({});
    closeButton.setTooltip({});
    closeButton.setSize(28, 28);
    setUpCloseButton(closeButton);

    for (juce::TextButton* tab : {&globalTab, &presetTab})
    {
        tab->setLookAndFeel(&PopupLookAndFeel::getInstance());
        tab->setSize(420, 48);
    }
    globalTab.onClick = [this] { showGlobalView(); };
    presetTab.onClick = [this] { showPresetView(); };

    menuButton.setClickingTogglesState(false);
    menuButton.setColour(juce::TextButton::buttonColourId, SarvikLookAndFeelImpl::getThemeBackgroundColourPopups());
    menuButton.setTitle("Import or export the global bindings");
    menuButton.setSize(24, 24);
    menuButton.onClick = [this] { showMenu(); };

    presetNote.setText("* Save the current Preset to persist the MIDI Bindings", juce::dontSendNotification);
    presetNote.setJustificationType(juce::Justification::centredLeft);
    presetNote.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(11.0f));
    presetNote.setSize(868, 36);

    addAndMakeVisible(titleLabel);
    addAndMakeVisible(closeButton);
    addAndMakeVisible(globalTab);
    addAndMakeVisible(presetTab);
    // The button lies on top of the global tab, covering 406 to 430 of the tab's 30 to 450 units.
    // It is added after the tabs so that it is drawn above them and gets its own clicks.
    addAndMakeVisible(menuButton);
    addAndMakeVisible(globalBindingsTable);
    addAndMakeVisible(specialBindingsTable);
    // The preset table and note are added hidden, while the global tables are added visible, in
    // line with the view chosen below.
    addChildComponent(presetBindingsTable);
    addChildComponent(presetNote);

    // This is the only place that picks the starting view. Opening the pop-up again does not call
    // it, so the last selected tab stays selected.
    showGlobalView();
    setReferenceSize(referenceWidth, referenceHeight);
}

MidiSettingsComponent::~MidiSettingsComponent()
{
    // The tabs drop the shared look-and-feel given to them in the constructor before they are
    // destroyed.
    globalTab.setLookAndFeel(nullptr);
    presetTab.setLookAndFeel(nullptr);
}

void MidiSettingsComponent::refreshContent()
{
    // Hidden tables are refreshed as well, because switching tabs does not refresh anything.
    globalBindingsTable.refreshContent();
    specialBindingsTable.refreshContent();
    presetBindingsTable.refreshContent();
}

void MidiSettingsComponent::onVisibilityChanged()
{
    if (isVisible())
        refreshContent();
}

void MidiSettingsComponent::showGlobalView()
{
    // The selected tab takes no clicks of its own, so it cannot be switched off.
    globalTab.setInterceptsMouseClicks(false, true);
    // The other tab must take clicks again, or there would be no way back to it. Both view methods
    // set the same full group of states, so either may be called at any time, even twice in a row.
    presetTab.setInterceptsMouseClicks(true, true);
    globalTab.setToggleState(true, juce::dontSendNotification);
    presetTab.setToggleState(false, juce::dontSendNotification);
    menuButton.setEnabled(true);
    menuButton.setAlpha(1.0f);
    presetBindingsTable.setVisible(false);
    globalBindingsTable.setVisible(true);
    specialBindingsTable.setVisible(true);
    presetNote.setVisible(false);
}

void MidiSettingsComponent::showPresetView()
{
    globalTab.setInterceptsMouseClicks(true, true);
    presetTab.setInterceptsMouseClicks(false, true);
    globalTab.setToggleState(false, juce::dontSendNotification);
    presetTab.setToggleState(true, juce::dontSendNotification);
    // Import and export concern global bindings only, so the menu is disabled and dimmed while the
    // preset bindings show.
    menuButton.setEnabled(false);
    menuButton.setAlpha(0.4f);
    presetBindingsTable.setVisible(true);
    globalBindingsTable.setVisible(false);
    specialBindingsTable.setVisible(false);
    presetNote.setVisible(true);
}

juce::PopupMenu MidiSettingsComponent::createMenu() const
{
    juce::PopupMenu menu;
    menu.addItem(importItem, "Import...");
    menu.addItem(exportItem, "Export...");
    return menu;
}

void MidiSettingsComponent::showMenu()
{
    double const r = getResizeHelper() != nullptr ? getResizeHelper()->getRatio() : 1.0;
    // The menu answers asynchronously, and the pop-up may have been deleted by then. The safe
    // pointer turns null in that case and the choice is dropped.
    juce::Component::SafePointer<MidiSettingsComponent> self(this);
    createMenu().showMenuAsync(juce::PopupMenu::Options()
                                   .withMousePosition()
                                   .withMinimumWidth(static_cast<int>(128 * r))
                                   .withStandardItemHeight(static_cast<int>(36 * r))
                                   .withMaximumNumColumns(28),
                               [self](int item) {
                                   if (self != nullptr)
                                       self->menuItemChosen(item);
                               });
}

void MidiSettingsComponent::menuItemChosen(int item)
{
    // JUCE reports 0 when a menu is dismissed without a choice, which matches neither item and
    // does nothing.
    if (item == importItem)
        importGlobalBindings();
    else if (item == exportItem)
        exportGlobalBindings();
}

juce::String MidiSettingsComponent::startFolderPath()
{
    // Both file dialogs start in the folder that holds the global bindings file.
    return Tavrel::Singleton<PluginProperties const>::getInstance()
        .getGlobalMidiBindingsFile()
        .toJuceFile()
        .getParentDirectory()
        .getFullPathName();
}

void MidiSettingsComponent::importGlobalBindings()
{
    FileChooserService::Request request;
    request.title = "Select a Global MIDI Bindings file to import...";
    request.start = juce::File(startFolderPath());
    request.wildcard = bindingsWildcard();
    request.save = false;
    FileChooserService::get().browse(request, *this, [this](juce::File const& chosen) {
        // The handler is fetched when the answer arrives rather than when the dialog opens, so a
        // handler that is absent by then is noticed. Without a handler or a chosen file the
        // request ends silently.
        auto* handler = getApplication().getMidiLearnHandler();
        if (chosen == juce::File() || handler == nullptr)
            return;
        Tavrel::Result const imported = handler->importGlobalBindingsFromFile(Tavrel::File(chosen));
        // A failed import returns before the persist step, so its outcome is not written to the
        // global bindings file.
        if (imported.failed())
        {
            showError(imported.message.toJuceString());
            return;
        }
        // The tables are refreshed before the bindings are persisted, so they show the imported
        // bindings even if writing fails. Such a failure is reported, but the import is not
        // undone.
        refreshContent();
        // The import replaced the bindings in memory; the file makes them last.
        Tavrel::Result const persisted = handler->persistGlobalBindings();
        if (persisted.failed())
            showError(persisted.message.toJuceString());
    });
}

void MidiSettingsComponent::exportGlobalBindings()
{
    FileChooserService::Request request;
    request.title = "Save Global MIDI Bindings to file...";
    request.start = juce::File(startFolderPath());
    request.wildcard = bindingsWildcard();
    request.save = true;
    FileChooserService::get().browse(request, *this, [this](juce::File const& chosen) {
        auto* handler = getApplication().getMidiLearnHandler();
        if (chosen == juce::File() || handler == nullptr)
            return;
        // Exporting calls for no refresh or persist step, and success is not announced.
        Tavrel::Result const exported = handler->exportGlobalBindingsToFile(Tavrel::File(chosen));
        if (exported.failed())
            showError(exported.message.toJuceString());
    });
}

void MidiSettingsComponent::showError(juce::String const& message)
{
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", message, "OK", this);
}

void MidiSettingsComponent::paint(juce::Graphics& g)
{
    // The panel background has to be painted first, or it would cover the frame.
    BasePopupComponent::paint(g);
    double const r = getResizeHelper() != nullptr ? getResizeHelper()->getRatio() : 1.0;
    float const w = std::round(static_cast<float>(840.0 * r));
    float const h = std::round(static_cast<float>(48.0 * r));
    float const x = std::round(static_cast<float>(getWidth()) / 2.0f - w / 2.0f);
    // At ratio 1 the frame is 840 × 48 with its top at 74 − 24 = 50. It encloses both 420-unit
    // tabs, which meet in the middle: 30 to 450 and 450 to 870.
    float const y = std::round(static_cast<float>(74.0 * r) - h / 2.0f);
    g.setColour(SarvikLookAndFeelImpl::getThemeTextColourDarker().darker(0.6f));
    g.drawRoundedRectangle(x, y, w, h, juce::jmin(w / 2.0f, h / 2.0f), 0.5f);
}

void MidiSettingsComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    helper->setCenter(titleLabel, 450, 20);
    helper->resizeLabelFont(titleLabel, 19.0f);
    helper->setCenter(closeButton, 880, 20);
    helper->setCenter(globalTab, 240, 74);
    helper->setCenter(presetTab, 660, 74);
    helper->setCenter(menuButton, 418, 74);
    // The two global tables fill 120 to 400 and 420 to 740 vertically. The preset table, 620 high
    // around 430, covers the same 120 to 740, so both views occupy one area and only one may be
    // visible at a time.
    helper->setCenter(specialBindingsTable, 450, 260);
    helper->setCenter(globalBindingsTable, 450, 580);
    helper->setCenter(presetBindingsTable, 450, 430);
    helper->setCenter(presetNote, 450, 760);
    helper->resizeLabelFont(presetNote, 11.0f);
}
