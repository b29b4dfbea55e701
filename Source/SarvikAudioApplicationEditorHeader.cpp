// The editor window's header commands: previous, next and save, the preset selector's choice,
// the routing selector and its lock, the settings menu, the scale step, the stand-alone tempo
// field and TAP, and the header controls the window builds with their handlers but never shows.
// Message thread only.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikStandaloneApp.h"

#include "Source/DesktopServices.h"
#include "Source/PluginProperties.h"
#include "Source/SarvikFavoritePresetsHandler.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "tavrel_core/text/NumberText.h"

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

namespace
{
using App = SarvikAudioApplication;
using Tavrel::String;
using Tavrel::Variant;

// Both limits serve the typed tempo in parseTempoText and the shared tap calculator, so a typed
// and a tapped tempo keep to one range. Changing them here changes both.
constexpr double tempoMinimum = 2.0;
constexpr double tempoMaximum = 960.0;
constexpr double tempoFallback = 120.0;
constexpr int metronomeLearnTarget = 0x10004;
// showMenuAtMouse uses this width as it stands, while the preset options menu multiplies it, and
// the item height, by the window's ratio.
constexpr int menuMinimumWidth = 128;
constexpr int menuItemHeight = 32;
constexpr int menuMaximumColumns = 28;

/** Routing texts by item id 1 to 3. */
char const* routingText(int itemId)
{
    // An id outside 1 to 3 gives nullptr. comboBoxChanged relies on this: a ComboBox with nothing
    // selected reports id 0, and no routing is then written.
    switch (itemId)
    {
        case 1:
            return App::Metadata::Value::RoutingMono;
        case 2:
            return App::Metadata::Value::RoutingMonoToStereo;
        case 3:
            return App::Metadata::Value::RoutingStereo;
        default:
            return nullptr;
    }
}

// Looks the command up when it is called, not when a menu or alert is built, so a replacement put
// into StandaloneCommands later still takes effect. An empty function makes the call do nothing.
void runStandaloneAudioSettings()
{
    auto const& commands = SarvikAudioApplicationEditor::StandaloneCommands::get();
    if (commands.showAudioSettingsDialog)
        commands.showAudioSettingsDialog();
}
} // namespace

//==================================================================================================
SarvikAudioApplicationEditor::StandaloneCommands& SarvikAudioApplicationEditor::StandaloneCommands::get()
{
    // The stand-alone holder's functions by default (inert outside the holder); tests put in
    // their own.
    static StandaloneCommands commands{[] { return SarvikUtils::StandaloneApp::isInputMuted(); },
                                       [] { SarvikUtils::StandaloneApp::showAudioSettingsDialog(); }};
    return commands;
}

// Gives every editor window of the process the same calculator, so a tap in one window continues a
// series begun in another.
Tavrel::TapTempoCalculator& SarvikAudioApplicationEditor::getTapTempoCalculator()
{
    // Made on the first TAP of the process; its history outlives the windows.
    static Tavrel::TapTempoCalculator calculator(3, 3000, tempoMinimum, tempoMaximum);
    return calculator;
}

void SarvikAudioApplicationEditor::initialiseHeaderCommands()
{
    juce::Colour const brighter = SarvikLookAndFeelImpl::getThemeBackgroundColourBrighter();
    // The tooltip is set only on controls that derive from SettableTooltipClient; for others the
    // cast gives null and the tooltip is skipped. The title, which names the control to
    // accessibility tools, is set either way.
    auto describe = [](juce::Component& control, juce::String const& tooltip, juce::String const& title) {
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&control))
            client->setTooltip(tooltip);
        control.setTitle(title);
    };
    auto icon = [](IconButton& button, char const* image, float scale) {
        button.setIcon(BinaryResources::getImage(image), scale);
    };

    icon(saveInNewBankButton, "IconAddFolder.png", 0.75f);
    describe(saveInNewBankButton, "Save Preset in new Bank", "Save Preset in new Bank");
    saveInNewBankButton.setSize(36, 36);
    icon(uploadPresetButton, "IconUpload.png", 0.75f);
    describe(uploadPresetButton, "Upload Preset to Cloud", "Upload Preset to Cloud");
    uploadPresetButton.setSize(36, 36);
    icon(presetOptionsButton, "IconMenu.png", 0.75f);
    describe(presetOptionsButton, "Preset options", "Preset options");
    presetOptionsButton.setSize(36, 36);
    undoButton.setSize(72, 28);
    redoButton.setSize(72, 28);
    userManualButton.setTooltip("User Manual");
    userManualButton.setTitle("User Manual");
    userManualButton.setSize(54, 54);

    icon(myRigButton, "IconHome.png", 0.75f);
    myRigButton.setColour(juce::TextButton::buttonColourId, brighter);
    describe(myRigButton, "My Rig", "My Rig");
    icon(looperButton, "IconTapeRecorder.png", 0.95f);
    looperButton.setColour(juce::TextButton::buttonColourId, brighter);
    describe(looperButton, "Looper / Multitrack Recorder", "Looper / Multitrack Recorder");
    icon(metronomeButton, "IconMetronome.png", 0.75f);
    metronomeButton.setColour(juce::TextButton::buttonColourId, brighter);
    describe(metronomeButton, "Tempo settings", "Tempo Settings");
    metronomeButton.setConfigurationMenuItemChecker(MidiConfigurableControl::getGlobalOnlyMenuItemStatusChecker());
    metronomeButton.setMidiLearn(&application, learnData(metronomeLearnTarget), nullptr);
    icon(routingButton, "IconTuner.png", 0.75f);
    describe(routingButton, "Audio routing configuration", "Audio Routing");
    icon(updateButton, "IconUpdate.png", 0.75f);
    updateButton.setColour(juce::TextButton::buttonColourId, brighter);
    describe(updateButton, "New version available!\nClick to download it", "New version available");
    // The casts give all elements one pointer type, which a braced list in a range-for needs.
    for (juce::Component* button :
         {static_cast<juce::Component*>(&myRigButton), static_cast<juce::Component*>(&looperButton),
          static_cast<juce::Component*>(&metronomeButton), static_cast<juce::Component*>(&routingButton),
          static_cast<juce::Component*>(&updateButton)})
        button->setSize(54, 54);

    // Listened to like the shown buttons; the routing and update buttons act through their own
    // click callbacks.
    for (juce::Button* button :
         {static_cast<juce::Button*>(&saveInNewBankButton), static_cast<juce::Button*>(&uploadPresetButton),
          static_cast<juce::Button*>(&presetOptionsButton), static_cast<juce::Button*>(&undoButton),
          static_cast<juce::Button*>(&redoButton), static_cast<juce::Button*>(&myRigButton),
          static_cast<juce::Button*>(&looperButton), static_cast<juce::Button*>(&metronomeButton)})
        button->addListener(this);
    // The menu is built anew on each click, so its ticks and enabled items match the routing, the
    // lock and the output count of that moment.
    routingButton.onClick = [this] { showMenuAtMouse(createRoutingMenu()); };
    updateButton.onClick = [this] { setPopupShown(softwareUpdateView, !softwareUpdateView.isVisible()); };

    auto caption = [](juce::Label& label, char const* text, int width, int height, float fontHeight, bool squeezable) {
        label.setText(text, juce::dontSendNotification);
        label.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(fontHeight));
        label.setJustificationType(juce::Justification::centred);
        // Keeps the caption out of the accessibility tree, so that a screen reader does not stop
        // at it as a control of its own.
        label.setAccessible(false);
        // A squeezable caption may be narrowed to half its normal width before its text is cut
        // short; the tempo caption keeps the default limit.
        if (squeezable)
            label.setMinimumHorizontalScale(0.5f);
        label.setSize(width, height);
    };
    caption(presetsCaption, "PRESETS", 380, 36, 13.0f, true);
    caption(tempoCaption, "TEMPO (BPM)", 380, 36, 10.0f, false);
    caption(routingCaption, "ROUTING", 180, 32, 13.0f, true);
}

void SarvikAudioApplicationEditor::showMenuAtMouse(juce::PopupMenu menu)
{
    // Returns before the user has chosen, so the items' actions run later and must not assume that
    // the window still exists. With the editor as parent, the menu is drawn inside it rather than
    // as a desktop window of its own.
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withMousePosition()
                           .withItemThatMustBeVisible(0)
                           .withMinimumWidth(menuMinimumWidth)
                           .withMaximumNumColumns(menuMaximumColumns)
                           .withParentComponent(this));
}

//==================================================================================================
void SarvikAudioApplicationEditor::sliderValueChanged(juce::Slider*) {}

// Steps to the neighbouring preset of the current bank, wrapping at both ends. The change itself
// sits in the accept callback given to the preset manager, which may run it later, so the callback
// checks again all that was true here.
void SarvikAudioApplicationEditor::stepPreset(int delta)
{
    auto& banks = application.getProgramBanks();
    int const bank = currentBankIndex();
    // Stops before getDefaultProgram() is asked for a preset in a bank that does not exist or is
    // empty.
    if (bank < 0 || bank >= banks.size() || banks[bank].size() < 1)
        return;
    int const count = banks[bank].size();
    int const current = currentPresetIndex();
    // With five presets, back from 0 gives 5 - 1 = 4 and forward from 4 gives 0. With a single
    // preset both directions give 0, so the target can equal the current preset.
    int const target = delta < 0 ? (current > 0 ? current : count) - 1 : (current < count - 1 ? current + 1 : 0);

    // A copy taken at the time of the step, so the temporary check in the callback goes by the
    // preset as it was then. The shared pointer lets the callback be copied without copying the
    // program again.
    auto const left = std::make_shared<Tavrel::Program const>(banks[bank].getDefaultProgram());
    juce::Component::SafePointer<SarvikAudioApplicationEditor> window(this);
    auto accept = [window, left, bank, current, target] {
        // The pointer turns null when the window is deleted, so an answer given after that changes
        // nothing.
        if (window == nullptr)
            return;
        auto& all = window->application.getProgramBanks();
        // The answer may come after the banks changed: then the preset it was asked for is gone.
        if (all.getDefaultProgramBankIndex() != bank || bank >= all.size()
            || all[bank].getDefaultProgramIndex() != current || target >= all[bank].size())
            return;
        bool const temporary = left->isTemporary();
        // The live banks change under their lock, as the preset manager's own preset change does
        // (never across the program change, which takes it itself).
        using ProgramBanksLock = Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock;
        // The reset has to come before setCurrentProgram: getDefaultProgram() names the preset
        // being left only until the current program changes. The inner block gives the lock back
        // before that call, which takes it itself.
        if (!temporary)
        {
            ProgramBanksLock const programs(window->application);
            all[bank].getDefaultProgram().resetParametersToDefaultValue(true);
        }
        window->application.setCurrentProgram(target, false);
        // A temporary preset is removed only once another one is current. In a bank of one,
        // current and target are both 0, and removing it would empty the bank, so it stays.
        if (temporary && current != target)
        {
            ProgramBanksLock const programs(window->application);
            all[bank].removeProgram(current);
        }
    };
    presetManager.evaluatePresetChange(bank, target, accept, {});
    // Runs straight after the request, whether or not the callback has run by then.
    refreshPresetSelector(true);
}

// Tells the senders apart by address. The routing and update buttons have no branch here because
// their onClick handlers do the work.
void SarvikAudioApplicationEditor::buttonClicked(juce::Button* button)
{
    if (button == &previousPresetButton)
        stepPreset(-1);
    else if (button == &nextPresetButton)
        stepPreset(1);
    else if (button == &uploadPresetButton)
    {
        // No cloud to upload to.
    }
    else if (button == &saveInNewBankButton)
        presetManager.addBank();
    else if (button == &savePresetButton)
    {
        presetManager.saveCurrentPresetWithConfirmDialog(false);
        refreshPresetSelector(true);
    }
    else if (button == &presetOptionsButton)
    {
        // Scales the menu with the window: at a ratio of 1.5 the items are 48 high and the menu at
        // least 192 wide. Without a resize helper the ratio is 1.
        double const ratio = getResizeHelper() != nullptr ? getResizeHelper()->getRatio() : 1.0;
        createPresetOptionsMenu().showMenuAsync(juce::PopupMenu::Options()
                                                    .withTargetComponent(&presetOptionsButton)
                                                    .withItemThatMustBeVisible(0)
                                                    .withMinimumWidth(static_cast<int>(ratio * menuMinimumWidth))
                                                    .withStandardItemHeight(static_cast<int>(ratio * menuItemHeight))
                                                    .withMaximumNumColumns(menuMaximumColumns));
    }
    else if (button == &undoButton)
        (void)application.getUndoRedoHandler().undo();
    else if (button == &redoButton)
        (void)application.getUndoRedoHandler().redo();
    else if (button == &routingLockButton)
    {
        // The button's toggle state picks the direction. onIdle sets that state from the stored
        // lock with dontSendNotification, so its refresh does not come through here and cannot
        // lock or unlock anything.
        if (routingLockButton.getToggleState())
            lockRouting();
        else
            unlockRouting();
    }
    else if (button == &myRigButton)
        looperView.setVisible(false);
    else if (button == &looperButton)
        openLooper();
    else if (button == &midiButton)
        setPopupShown(midiSettingsPopup, !midiSettingsPopup.isVisible());
    else if (button == &metronomeButton)
        setPopupShown(tempoSettingsPopup, !tempoSettingsPopup.isVisible());
    else if (button == &tunerButton)
        changeTunerVisibility();
}

void SarvikAudioApplicationEditor::comboBoxChanged(juce::ComboBox* comboBox)
{
    if (comboBox == &presetSelector)
    {
        // Noted before the id is checked, so it records what the selector shows even when that id
        // leads to no preset change.
        presetSelectorKnownId = presetSelector.getSelectedId();
        int bank = -1;
        int preset = -1;
        auto& banks = application.getProgramBanks();
        // Only an id that names an existing bank and preset changes the preset.
        if (PresetItemId::decode(presetSelector.getSelectedId(), bank, preset) && bank < banks.size()
            && preset < banks[bank].size())
            presetManager.changeCurrentPreset(bank, preset);
        // Also runs when the id was rejected, so the selector does not depend on a successful
        // change to be refreshed.
        refreshPresetSelector(true);
    }
    else if (comboBox == &routingSelector)
    {
        if (char const* text = routingText(routingSelector.getSelectedId()))
            setRouting(text);
    }
}

//==================================================================================================
void SarvikAudioApplicationEditor::setRouting(juce::String const& routing)
{
    (void)application.setMetadataValue(String(App::Metadata::Routing), Variant(String(routing.toRawUTF8())));
}

// Copies the current routing into the session value RoutingLocked. That value is the lock itself,
// with no separate flag: while it is not null, onIdle disables the routing selector and shows the
// locked routing in it.
void SarvikAudioApplicationEditor::lockRouting()
{
    Variant const routing = application.getMetadataValue(String(App::Metadata::Routing));
    // Without a routing there is nothing to keep.
    if (routing.isNull())
        return;
    (void)application.setSessionMetadataValue(String(App::Metadata::Session::RoutingLocked), routing);
}

// Clears the lock and writes the routing it held back as the current one, so a routing that
// changed while the lock was on is replaced by the locked one.
void SarvikAudioApplicationEditor::unlockRouting()
{
    String const lockedKey(App::Metadata::Session::RoutingLocked);
    // Held as a copy because the key is cleared before the value is written back; a reference to
    // the stored entry could read null by then.
    Variant const kept = application.getSessionMetadataValue(lockedKey);
    // Nothing locked: nothing to give back.
    if (kept.isNull())
        return;
    (void)application.setSessionMetadataValue(lockedKey, Variant::null);
    (void)application.setMetadataValue(String(App::Metadata::Routing), kept);
}

// Brings the selector into line with the output count and the stored routing just before its list
// opens. Items 2 and 3 need more than one output channel.
void SarvikAudioApplicationEditor::onRoutingSelectorOpening()
{
    bool const stereo = application.getTotalNumOutputChannels() > 1;
    routingSelector.setItemEnabled(2, stereo);
    routingSelector.setItemEnabled(3, stereo);
    if (!stereo)
    {
        // No notification is sent, so comboBoxChanged does not run and the stored routing survives
        // a spell with a single output.
        routingSelector.setSelectedItemIndex(0, juce::dontSendNotification);
        return;
    }
    // A routing that is missing or not a string leaves the selection as it is.
    Variant const& routing = application.getMetadataValue(String(App::Metadata::Routing));
    if (!routing.isString())
        return;
    for (int index = 0; index < routingSelector.getNumItems(); ++index)
        if (routing.stringValue().equals(String(routingSelector.getItemText(index).toRawUTF8())))
        {
            // If this changes the selection, comboBoxChanged runs later and sets the routing by
            // the selected id, as it does for a choice by the user.
            routingSelector.setSelectedItemIndex(index, juce::sendNotificationAsync);
            return;
        }
}

// Builds the menu from the state at this moment. The lock, the output count and the current
// routing are read once, and the items do not follow later changes while the menu is open.
juce::PopupMenu SarvikAudioApplicationEditor::createRoutingMenu()
{
    String const lockedKey(App::Metadata::Session::RoutingLocked);
    Variant const locked = application.getSessionMetadataValue(lockedKey);
    bool const unlocked = locked.isNull();
    bool const stereo = application.getTotalNumOutputChannels() > 1;
    Variant const& routing = application.getMetadataValue(String(App::Metadata::Routing));
    juce::String const current =
        routing.isString() ? juce::String(routing.stringValue().toJuceString()) : juce::String();

    juce::PopupMenu menu;
    juce::Component::SafePointer<SarvikAudioApplicationEditor> window(this);
    for (int id = 1; id <= 3; ++id)
    {
        juce::String const text = routingText(id);
        // Item 1 needs only an open lock, items 2 and 3 also a second output. Unlocked with one
        // output, only item 1 can be chosen; while locked, none can. The tick does not depend on
        // this, so a disabled item can still show the current routing.
        menu.addItem(text, unlocked && (id == 1 || stereo), current.equalsIgnoreCase(text), [window, text] {
            if (window != nullptr)
                window->setRouting(text);
        });
    }
    menu.addSeparator();
    // The action follows the lock as it was when the menu was built: if there was one, it clears
    // the key and restores the captured routing. Otherwise lockRouting reads the routing at the
    // time of the click.
    menu.addItem("Lock on Preset change", true, !unlocked, [window, locked] {
        if (window == nullptr)
            return;
        if (!locked.isNull())
        {
            (void)window->application.setSessionMetadataValue(String(App::Metadata::Session::RoutingLocked),
                                                              Variant::null);
            (void)window->application.setMetadataValue(String(App::Metadata::Routing), locked);
        }
        else
            window->lockRouting();
    });
    return menu;
}

//==================================================================================================
juce::PopupMenu SarvikAudioApplicationEditor::createSettingsMenu() const
{
    juce::PopupMenu menu;
    if (isInStandaloneHolder())
    {
        auto const& commands = StandaloneCommands::get();
        juce::PopupMenu::Item item("Audio/MIDI Settings");
        // Captures nothing from the window, so the action still works if the editor closes while
        // the menu is open.
        item.setEnabled(true).setAction([] { runStandaloneAudioSettings(); });
        // The function is tested before the call because an empty std::function throws when
        // called. The red dot shows the muted state at the time the menu is built.
        if (commands.isInputMuted && commands.isInputMuted())
            item.setImage(SarvikLookAndFeelImpl::Icons::getCircleIcon(8.0f, juce::Colours::red));
        menu.addItem(std::move(item));
    }
    // JUCE ignores a separator added to an empty menu, so outside the stand-alone holder the menu
    // starts directly with the manual.
    menu.addSeparator();
    menu.addItem("User Manual", [] {
        DesktopServices::get().openUrlInBrowser(
            Tavrel::Singleton<PluginProperties const>::getInstance().getApplicationManualUrl());
    });
    return menu;
}

juce::PopupMenu SarvikAudioApplicationEditor::createPresetOptionsMenu()
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<SarvikAudioApplicationEditor> window(this);
    // Takes a plain function pointer, so an action cannot capture anything: it gets the preset
    // manager through the window pointer at the time of the click, and does nothing if the window
    // has gone. The enabled flags, in contrast, are worked out while the menu is built.
    auto add = [&menu, window](char const* text, bool enabled, void (*action)(SarvikPresetManager&)) {
        menu.addItem(text, enabled, false, [window, action] {
            if (window != nullptr)
                action(window->presetManager);
        });
    };
    SarvikPresetManager& m = presetManager;
    add("Save", m.canSaveCurrentPreset(), [](SarvikPresetManager& p) { p.saveCurrentPreset(); });
    add("Save as...", m.canSaveAsCurrentPreset(), [](SarvikPresetManager& p) { p.addPresetIntoBank("", false); });
    menu.addSeparator();
    add("Edit Tags...", m.canEditPresetMetadataCurrentPreset(),
        [](SarvikPresetManager& p) { p.editCurrentPresetMetadata(); });
    add("Revert", m.canRevertCurrentPreset(), [](SarvikPresetManager& p) { p.revertCurrentPreset(); });
    add("Rename", m.canRenameCurrentPreset(), [](SarvikPresetManager& p) { p.renameCurrentPreset(); });
    add("Delete", m.canDeleteCurrentPreset(), [](SarvikPresetManager& p) { p.removeCurrentPreset(); });
    menu.addSeparator();
    add("Copy settings to clipboard", m.canCopySettingsToClipoardCurrentPreset(),
        [](SarvikPresetManager& p) { p.copyCurrentSettingsToClipboard(); });
    add("Paste settings from clipboard", m.canPasteSettingsFromClipoardCurrentPreset(),
        [](SarvikPresetManager& p) { p.pasteSettingsFromClipboard(false); });
    menu.addSeparator();
    // The state and both names are captured with the menu, so the click acts on the preset the
    // label was written for, even if another one has become current meanwhile.
    bool const favourite = m.isCurrentProgramFavorite();
    juce::String const bankName = m.getCurrentBankName().toJuceString();
    juce::String const presetName = m.getCurrentProgramName().toJuceString();
    menu.addItem(favourite ? "Remove from Favorites" : "Add to Favorites", m.canAddToFavoritesCurrentPreset(), false,
                 [window, favourite, bankName, presetName] {
                     // Unlike the other items, this one acts without the window: the handler is
                     // process-wide, and only the error message needs an editor to show it.
                     auto& favourites = Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance();
                     Tavrel::Result const written = favourite ? favourites.removeFavorite(bankName, presetName)
                                                              : favourites.addFavorite(bankName, presetName);
                     // The change holds for this session; the user learns that it was not kept.
                     if (written.failed() && window != nullptr)
                         AlertHelper::showMessageBox(
                             juce::MessageBoxIconType::WarningIcon, "Error",
                             juce::String("The favourites could not be saved, the change is kept only until the "
                                          "plug-in is closed.\n")
                                 + written.message.toJuceString()
                                 + "\nPlease check your user permissions for the presets folder.",
                             "Close", window.getComponent());
                 });
    menu.addSeparator();
    return menu;
}

//==================================================================================================
std::optional<double> SarvikAudioApplicationEditor::parseTempoText(juce::String const& text)
{
    std::string const utf8 = text.toStdString();
    std::istringstream stream(utf8);
    stream.imbue(std::locale::classic());
    double value = 0.0;
    stream >> value;
    // One number that uses the whole text: only the end of the input is reached, nothing failed.
    if (stream.fail() || !stream.eof())
        return std::nullopt;
    double const number = Tavrel::Characters::Conversion::toNumber<double>(utf8.c_str());
    if (!std::isfinite(number))
        return std::nullopt;
    return juce::jlimit(tempoMinimum, tempoMaximum, number);
}

void SarvikAudioApplicationEditor::onTempoTextChanged()
{
    std::optional<double> const bpm = parseTempoText(tempoValueLabel.getText());
    if (!bpm.has_value())
        tempoValueLabel.setText(juce::String(tempoFallback, 1), juce::dontSendNotification);
    (void)application.setMetadataValue(String(App::Metadata::PresetBPM), Variant(bpm.value_or(tempoFallback)));
}

void SarvikAudioApplicationEditor::onTapTempo()
{
    if (getTapTempoCalculator().tap())
        (void)application.setMetadataValue(String(App::Metadata::PresetBPM), Variant(getTapTempoCalculator().getBpm()));
}

void SarvikAudioApplicationEditor::tapTempoAt(long long timeMs)
{
    if (getTapTempoCalculator().tapAsync(timeMs))
        (void)application.setMetadataValue(String(App::Metadata::PresetBPM), Variant(getTapTempoCalculator().getBpm()));
}

//==================================================================================================
double SarvikAudioApplicationEditor::nextScalingFactor(double currentRatio,
                                                       std::optional<juce::Rectangle<int>> const& area)
{
    double const r = currentRatio + 0.001;
    int const first = r < 0.55 ? 0 : r < 0.75 ? 1 : r < 1.0 ? 2 : r < 1.5 ? 3 : r < 2.0 ? 4 : 0;
    if (!area.has_value())
        return scalingSteps[static_cast<size_t>(first)];
    auto fits = [&area](double factor) {
        return area->getWidth() >= static_cast<int>(referenceWidth * factor)
               && area->getHeight() >= static_cast<int>(referenceHeight * factor);
    };
    int const count = static_cast<int>(scalingSteps.size());
    for (int step = 0; step < count; ++step)
    {
        double const factor = scalingSteps[static_cast<size_t>((first + step) % count)];
        if (fits(factor))
            return factor;
    }
    return scalingSteps[static_cast<size_t>(first)];
}

double SarvikAudioApplicationEditor::nextScalingFactor() const
{
    auto* helper = getResizeHelper();
    double const ratio = helper != nullptr ? helper->getRatio() : 1.0;
    std::optional<juce::Rectangle<int>> const area =
        scalingDisplayArea ? scalingDisplayArea(getScreenBounds()) : std::optional<juce::Rectangle<int>>();
    return nextScalingFactor(ratio, area);
}

void SarvikAudioApplicationEditor::onResizeButton()
{
    double const factor = nextScalingFactor();
    setSize(static_cast<int>(referenceWidth * factor), static_cast<int>(referenceHeight * factor));
}

//==================================================================================================
void SarvikAudioApplicationEditor::openLooper()
{
    if (application.getTotalNumOutputChannels() > 1)
    {
        looperView.setVisible(true);
        juce::Component::SafePointer<SarvikAudioApplicationEditor> window(this);
        juce::MessageManager::callAsync([window] {
            if (window != nullptr)
                window->restoreLooperProject();
        });
        return;
    }
    AlertHelper::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, "Error",
        "You need at least 2 output channels enabled on your soundcard to use the Looper / Multitrack Recorder.",
        "Audio Settings", "Cancel", this, juce::ModalCallbackFunction::create([](int result) {
            if (result == 1)
                runStandaloneAudioSettings();
        }));
}

void SarvikAudioApplicationEditor::restoreLooperProject()
{
    KobalAudioProcessor& looper = application.looper;
    Variant const& stored = application.getSessionMetadataValue(String(App::Metadata::Session::LooperProjectFilePath));
    if (!stored.isString())
        return;
    juce::String const path = stored.stringValue().toJuceString();
    // Takes that are not saved are never replaced; an open project stays.
    if (path.isEmpty() || !juce::File::isAbsolutePath(path) || looper.projectFile.existsAsFile()
        || looper.hasProjectBeenEdited())
        return;
    juce::File const file(path);
    if (!file.existsAsFile())
        return;
    // The engine reads and converts on a worker it owns (and joins before it goes) and swaps the
    // takes in on the message thread.
    looper.launchJob([&looper, file] { (void)looper.loadProject(file); });
}
