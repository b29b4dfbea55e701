/*
 * Switches, saves, adds, renames, removes, reverts, copies and pastes presets. The current preset
 * is the default program of the default bank, and the methods for it pass its two indexes to the
 * general ones. Operations that write to disk prepare a BankUpdate, change its toWrite bank, save
 * that, and touch the live bank only after the save succeeds. Questions are answered in callbacks
 * that may run much later, so indexes and names are checked again before they are used. Live
 * programs are changed under ProgramBanksLock, which is released before the application is told to
 * switch program.
 */
#include "Source/SarvikPresetManager.h"

#include "Source/SarvikPresetManagerDialogs.h"
#include "Source/SarvikPresetManagerShared.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <optional>
#include <utility>

// The preset manager's preset changes, confirmations and preset operations.

using Icon = SarvikPresetManager::Dialogs::Icon;
using namespace SarvikPresetManagerShared;

//==================================================================================================
// Preset changes and confirmations

void SarvikPresetManager::changeCurrentPreset(int bankIndex, int presetIndex)
{
    evaluatePresetChange(bankIndex, presetIndex,
                         [this, bankIndex, presetIndex] {
                             auto& banks = application.getProgramBanks();
                             // The question may have been open for a while, so the indexes are
                             // checked when the answer comes and not when the change is requested.
                             if (!namesPreset(bankIndex, presetIndex))
                                 return;
                             // Noted before the switch, after which these calls would name the new
                             // preset and no longer the one to remove.
                             int const notedBank = currentBankIndex();
                             int const notedPreset = currentPresetIndex();
                             Tavrel::Program& noted = banks.getDefaultProgramBank().getDefaultProgram();
                             bool const wasTemporary = noted.isTemporary();
                             // Choosing the temporary preset itself keeps it: removing it would take the current
                             // program away from under the rig.
                             if (wasTemporary && bankIndex == notedBank && presetIndex == notedPreset)
                                 return;
                             if (!wasTemporary)
                             {
                                 ProgramBanksLock const programs(application);
                                 // An ordinary preset stays in its bank, so it goes back to its
                                 // default values before it is left.
                                 noted.resetParametersToDefaultValue(true);
                             }
                             application.setCurrentProgram(bankIndex, presetIndex, !wasTemporary);
                             // The temporary preset goes only after the switch. With the temporary
                             // preset at 2 and preset 5 chosen in the same bank, removing first
                             // would move the chosen one to 4 and leave the index wrong.
                             if (wasTemporary)
                             {
                                 ProgramBanksLock const programs(application);
                                 banks[notedBank].removeProgram(notedPreset);
                             }
                         },
                         {});
}

// The target indexes play no part: only the state of the preset being left decides whether to ask.
void SarvikPresetManager::evaluatePresetChange(int, int, std::function<void()> accept,
                                               std::function<void()> cancel) const
{
    evaluateProgramIsTemporary(application.getProgramBanks().getDefaultProgramBank().getDefaultProgram(),
                               std::move(accept), std::move(cancel));
}

// Runs accept directly, before returning, when the program is not temporary; otherwise the box
// decides. Any answer other than 1 counts as a refusal, including the 0 given when there is no
// editor. Either function may be empty.
void SarvikPresetManager::evaluateProgramIsTemporary(Tavrel::Program const& program, std::function<void()> accept,
                                                     std::function<void()> cancel) const
{
    if (!program.isTemporary())
    {
        if (accept)
            accept();
        return;
    }
    dialogs->showOkCancelBox(Icon::Warning, warningTitle,
                             "Current Preset is not saved and will be discarded, do you want to continue?", "Yes", "No",
                             [accept = std::move(accept), cancel = std::move(cancel)](int answer) {
                                 if (answer == 1)
                                 {
                                     if (accept)
                                         accept();
                                 }
                                 else if (cancel)
                                     cancel();
                             });
}

// Asks only if the live bank already holds the name. The bank index is not checked here, so the
// caller must pass a valid one; currentBank changes just the wording. Callers pass their retry as
// cancel, so that answering "No" brings the form back.
void SarvikPresetManager::evaluateProgramOverwrite(juce::String const& presetName, int bankIndex, bool currentBank,
                                                   std::function<void()> accept, std::function<void()> cancel) const
{
    Tavrel::ProgramBank const& bank = application.getProgramBanks()[bankIndex];
    if (!bank.containsProgram(toTavrel(presetName)))
    {
        if (accept)
            accept();
        return;
    }
    juce::String const message = "A Preset named '" + presetName + "' already exists in the "
                                 + (currentBank ? "current" : "selected") + " Bank '" + toJuce(bank.getName())
                                 + "'.\n\nDo you want to overwrite it?";
    dialogs->showOkCancelBox(Icon::Warning, warningTitle, message, "Yes", "No",
                             [accept = std::move(accept), cancel = std::move(cancel)](int answer) {
                                 if (answer == 1)
                                 {
                                     if (accept)
                                         accept();
                                 }
                                 else if (cancel)
                                     cancel();
                             });
}

//==================================================================================================
// Preset operations

void SarvikPresetManager::savePreset(int bankIndex, int presetIndex)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex))
        return;
    if (isCurrent(bankIndex, presetIndex))
        send(Message::SavingCurrentPreset);

    BankUpdate update(banks[bankIndex]);
    // Working from a copy keeps the settings the same from here to the write, whatever happens to
    // the live program meanwhile.
    std::unique_ptr<Tavrel::Program const> const copied = copyOfPreset(bankIndex, presetIndex);
    Tavrel::Program const& preset = *copied;
    if (preset.isReadOnly() || update.working.isReadOnly())
    {
        showError("Factory presets cannot be overwritten.");
        return;
    }

    juce::String const saveFailure = "Error saving the Preset." + juce::String(permissionsNote) + getBanksPath();
    juce::String error;
    // On failure the text to show comes back in error, and nothing has been changed in the live
    // bank.
    if (!prepareBankUpdate(bankIndex, update, saveFailure, error))
    {
        showError(error);
        return;
    }

    // Matched by name and not by presetIndex, since the bank to be written may order its programs
    // differently from the live one.
    int const stored = update.toWrite.getProgramIndex(preset.getName());
    if (stored >= 0)
        update.toWrite.getProgram(stored).copySettingsFrom(preset);
    else
        update.toWrite.addProgram(preset, false);

    if (persistenceManager.saveToFile(update.file, update.toWrite).failed())
    {
        showError(saveFailure);
        return;
    }
    {
        ProgramBanksLock const programs(application);
        // The default values are what reverting or leaving a preset resets it to. They move to the
        // present settings only after a successful save; doing it earlier would make unsaved
        // settings look stored.
        banks[bankIndex].getProgram(presetIndex).setCurrentParametersAsDefaultValue();
    }
    send(Message::PresetSaved);
}

void SarvikPresetManager::saveCurrentPreset()
{
    savePreset(currentBankIndex(), currentPresetIndex());
}

// Chooses between replacing the stored preset and saving a new one. A temporary preset goes
// straight to the form for a new one. A factory preset does so at once only when
// factoryPresetsToSaveAs is set; otherwise the question is asked first and "Save" leads to the
// same form.
void SarvikPresetManager::saveCurrentPresetWithConfirmDialog(bool factoryPresetsToSaveAs)
{
    if (isCurrentProgramTemporary())
    {
        addPresetIntoBank({}, false);
        return;
    }
    if (factoryPresetsToSaveAs && isCurrentProgramReadOnly())
    {
        addPresetIntoBank({}, true);
        return;
    }
    dialogs->showYesNoCancelBox(Icon::Question, "Save Preset", "Would you like to replace your currently saved preset?",
                                "Save", "Save as new Preset", "Cancel", [this](int answer) {
                                    // Answer 2 is "Save as new Preset", 1 is "Save", and anything
                                    // else leaves the preset alone.
                                    if (answer == 2)
                                        addPresetIntoBank({}, false);
                                    else if (answer == 1)
                                    {
                                        // Checked when the answer arrives, because the current
                                        // preset may have changed since the box was opened.
                                        if (!isCurrentProgramReadOnly())
                                            saveCurrentPreset();
                                        else
                                            addPresetIntoBank({}, true);
                                    }
                                });
}

// The entry for a new bank must stay first, since addPresetIntoBank takes position 0 to mean
// creating one. Item ids follow the bank index but positions do not: if banks 0 and 1 are
// read-only, bank 2 has id firstBankItemId + 2 and stands at position 1.
void SarvikPresetManager::populateSaveIntoBankMenu(juce::PopupMenu& menu)
{
    menu.addItem(createNewBankItemId, "Create new Bank...", true, false);
    menu.addSeparator();
    auto& banks = application.getProgramBanks();
    for (int i = 0; i < banks.size(); ++i)
        if (!banks[i].isReadOnly())
            menu.addItem(firstBankItemId + i, toJuce(banks[i].getName()), true, false);
}

// Builds the form for saving the current preset under a name, in an existing bank or a new one.
// The bank field is the single source of the bank name: it is filled from the chooser even while
// hidden, and the callback reads only that field. factoryNote adds an explanation to the box and
// is carried through the retries.
void SarvikPresetManager::addPresetIntoBank(juce::String const& proposedBankName, bool factoryNote)
{
    send(Message::AddingPresetIntoBank);

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    body->setSize(320, 64);

    auto chooser = std::make_unique<juce::ComboBox>(juce::String());
    chooser->setSize(220, 32);
    populateSaveIntoBankMenu(*chooser->getRootMenu());
    int const items = chooser->getNumItems();
    // Position 1 is the first writable bank. Without one, the list holds only the entry for a new
    // bank, and that is selected. A proposed name found in the list then takes precedence.
    chooser->setSelectedItemIndex(items > 1 ? 1 : 0, juce::dontSendNotification);
    for (int k = 0; k < items; ++k)
        if (chooser->getItemText(k) == proposedBankName)
        {
            chooser->setSelectedItemIndex(k, juce::dontSendNotification);
            break;
        }

    int const selected = chooser->getSelectedItemIndex();
    bool const creating = selected == 0;
    auto bankField = makeField(!creating && items > 1 ? chooser->getText() : juce::String("My Bank"));
    // For an existing bank the field is disabled and made fully transparent but not removed, so it
    // keeps its text for the callback and can come back when the choice changes.
    bankField->setEnabled(creating);
    bankField->setAlpha(creating ? 1.0f : 0.0f);
    auto presetField = makeField(toJuce(getCurrentProgramName()));

    // Taken before the release() calls below, after which the unique pointers are empty and the
    // container owns the components.
    juce::ComboBox* const chooserView = chooser.get();
    juce::TextEditor* const bankView = bankField.get();
    juce::TextEditor* const presetView = presetField.get();
    AlertHelper::CustomComponentsContainer* const container = body.get();

    body->addCustomComponent(presetField.release(), "Preset name", true);
    body->addCustomComponent(chooser.release(), "Bank", false);
    body->addCustomComponent(bankField.release(), "Bank name", false);
    // The caption can be looked up only after its field has been added, and it follows the field's
    // visibility.
    if (juce::Label* caption = body->getAssociatedLabel(bankView))
        caption->setAlpha(creating ? 1.0f : 0.0f);

    // Runs when the user picks another entry. The captured pointers stay good because the chooser,
    // the field and the container belong together and go together. An existing bank's name is
    // copied into the hidden field, while the entry for a new bank restores "My Bank".
    chooserView->onChange = [chooserView, bankView, container] {
        int const position = chooserView->getSelectedItemIndex();
        bool const create = position == 0;
        bankView->setEnabled(create);
        bankView->setAlpha(create ? 1.0f : 0.0f);
        if (juce::Label* caption = container->getAssociatedLabel(bankView))
            caption->setAlpha(create ? 1.0f : 0.0f);
        bankView->setText(create ? juce::String("My Bank") : chooserView->getText(), false);
        if (create)
        {
            // JUCE expects a component to be showing before it takes the keyboard focus.
            if (bankView->isShowing())
                bankView->grabKeyboardFocus();
            bankView->selectAll();
        }
    };

    auto const editor = dialogs->watchEditor();
    juce::String const message =
        factoryNote ? "This is a factory Preset, if you want to save it, select an existing Bank or create a new one"
                    : juce::String();
    dialogs->showOkCancelBoxWithCustomComponent(
        Icon::Question, "Save Preset", message, "Save", "Cancel", std::move(body),
        [this, editor, bankView, presetView, proposedBankName, factoryNote](int answer) {
            if (!editor() || answer != 1)
                return;
            juce::String const presetName = presetView->getText().trim();
            juce::String const bankName = bankView->getText().trim();
            // Carries the arguments of this call and not what was typed, so a reopened form starts
            // from its initial values.
            auto retry = [this, proposedBankName, factoryNote] { addPresetIntoBank(proposedBankName, factoryNote); };
            if (presetName.isEmpty())
            {
                showError("Preset name cannot be empty.", retry);
                return;
            }
            if (bankName.isEmpty())
            {
                showError("Bank name cannot be empty.", retry);
                return;
            }
            // The bank is found by its name, so typing the name of an existing bank under "Create
            // new Bank..." adds the preset to that bank. Only an unknown name leads to addBank.
            int const bankIndex = application.getProgramBanks().getProgramBankIndex(toTavrel(bankName));
            if (bankIndex < 0)
            {
                addBank(bankName, presetName, retry);
                return;
            }
            // A factory bank typed by name is not written into.
            if (application.getProgramBanks()[bankIndex].isReadOnly())
            {
                showError("Factory presets cannot be overwritten.", retry);
                return;
            }
            // An existing name needs the user's consent first. The retry doubles as the refusal,
            // so "No" returns to the form.
            evaluateProgramOverwrite(
                presetName, bankIndex, false,
                [this, bankIndex, presetName, proposedBankName, factoryNote] {
                    addIntoExistingBank(bankIndex, presetName, proposedBankName, factoryNote);
                },
                retry);
        });
}

// Stores the current preset under a new name in an existing bank and makes it current. The index
// is checked again because an overwrite question may have been open in between.
void SarvikPresetManager::addIntoExistingBank(int bankIndex, juce::String const& presetName,
                                              juce::String const& proposedBankName, bool factoryNote)
{
    auto& banks = application.getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size())
        return;
    auto retry = [this, proposedBankName, factoryNote] { addPresetIntoBank(proposedBankName, factoryNote); };
    Tavrel::String const name = toTavrel(presetName);
    // Records whether the name was already in the live bank, which is the case the user was asked
    // about. It has to be compared with the bank to be written further down.
    bool const liveHeldName = banks[bankIndex].containsProgram(name);
    std::unique_ptr<Tavrel::Program const> copied;
    {
        ProgramBanksLock const programs(application);
        copied = std::make_unique<Tavrel::Program const>(banks.getDefaultProgramBank().getDefaultProgram());
    }
    Tavrel::Program const& current = *copied;

    juce::String const saveFailure = "Error saving the Preset." + juce::String(permissionsNote) + getBanksPath();
    BankUpdate update(banks[bankIndex]);
    juce::String error;
    if (!prepareBankUpdate(bankIndex, update, saveFailure, error))
    {
        showError(error, retry);
        return;
    }

    Tavrel::Program const preset = Tavrel::Program::buildFromPrototype(name, current);
    // The name is in the bank to be written but was not in the live one, so nobody has agreed to
    // overwrite it.
    if (!liveHeldName && update.toWrite.containsProgram(name))
    {
        showAlertErrorPresetNameAlreadyUsed(presetName, callbackFor(retry));
        return;
    }
    update.toWrite.addProgram(preset, false);
    if (persistenceManager.saveToFile(update.file, update.toWrite).failed())
    {
        showError(saveFailure, retry);
        return;
    }

    {
        ProgramBanksLock const programs(application);
        // The settings now live on in the new preset, so the one they came from returns to its
        // default values. This must precede the addition: if both are in the current bank, the new
        // preset becomes the default program and the same call would reset it instead.
        banks.getDefaultProgramBank().getDefaultProgram().resetParametersToDefaultValue(true);
        banks[bankIndex].addProgram(preset, true);
    }
    // The position is read back from the bank, because the addition decides where the preset ends
    // up.
    application.setCurrentProgram(bankIndex, banks[bankIndex].getDefaultProgramIndex(), true);
    application.getUndoRedoHandler().resetHistory();
    send(Message::PresetAdded);
}

// For a name that turns up in the bank to be written but not in the live one. The callback is
// owned in the same way as for reserved bank names.
void SarvikPresetManager::showAlertErrorPresetNameAlreadyUsed(juce::String const& name,
                                                              juce::ModalComponentManager::Callback* callback)
{
    std::shared_ptr<juce::ModalComponentManager::Callback> const owned(callback);
    dialogs->showMessageBox(Icon::Warning, errorTitle,
                            "A Preset named '" + name
                                + "' has already been stored by another instance, please choose another name.",
                            closeButton, [owned](int answer) {
                                if (owned != nullptr)
                                    owned->modalStateFinished(answer);
                            });
}

// Asks for the new name and, if that is taken, for consent to overwrite. The preset is copied into
// the callback so that its old name and settings are still known when the answer comes.
void SarvikPresetManager::renamePreset(int bankIndex, int presetIndex)
{
    if (!namesPreset(bankIndex, presetIndex))
        return;
    Tavrel::Program const preset(*copyOfPreset(bankIndex, presetIndex));
    if (preset.isReadOnly())
    {
        showError("Factory presets cannot be renamed.");
        return;
    }

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    auto field = makeField(toJuce(preset.getName()));
    juce::TextEditor* const fieldView = field.get();
    body->addCustomComponent(field.release(), "Preset name", true);

    auto const editor = dialogs->watchEditor();
    dialogs->showOkCancelBoxWithCustomComponent(
        Icon::Question, "Rename Preset", {}, "Rename", "Cancel", std::move(body),
        [this, editor, fieldView, preset, bankIndex, presetIndex](int answer) {
            if (!editor() || answer != 1)
                return;
            juce::String const newName = fieldView->getText().trim();
            juce::String const oldName = toJuce(preset.getName());
            auto again = [this, bankIndex, presetIndex] { renamePreset(bankIndex, presetIndex); };
            if (newName.isEmpty())
            {
                showError("Preset name cannot be empty.", again);
                return;
            }
            // A change of letter case alone ends here and leaves the preset's name as it was.
            if (newName.equalsIgnoreCase(oldName))
                return;
            // evaluateProgramOverwrite uses the index unchecked, and banks may have been removed
            // while the box was open.
            if (bankIndex >= application.getProgramBanks().size())
                return;
            evaluateProgramOverwrite(
                newName, bankIndex, true,
                [this, bankIndex, presetIndex, newName, oldName, preset] {
                    renamePresetUnchecked(bankIndex, presetIndex, newName, oldName, preset);
                },
                again);
        });
}

// Renames in the bank to be written, saves it, then repeats the change in the live bank. The two
// are searched separately by name, because their positions may differ. If the live bank held the
// new name, the preset with that name is removed from both.
void SarvikPresetManager::renamePresetUnchecked(int bankIndex, int presetIndex, juce::String const& newName,
                                                juce::String const& oldName, Tavrel::Program const& prototype)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex))
        return;
    auto again = [this, bankIndex, presetIndex] { renamePreset(bankIndex, presetIndex); };
    Tavrel::String const name = toTavrel(newName);
    bool const overwrite = banks[bankIndex].containsProgram(name);
    std::unique_ptr<Tavrel::Program const> const copied = copyOfPreset(bankIndex, presetIndex);
    Tavrel::Program const& preset = *copied;

    juce::String const saveFailure = "Error saving the Preset." + juce::String(permissionsNote) + getBanksPath();
    BankUpdate update(banks[bankIndex]);
    juce::String error;
    if (!prepareBankUpdate(bankIndex, update, saveFailure, error))
    {
        showError(error, again);
        return;
    }

    Tavrel::ProgramBank& stored = update.toWrite;
    // Negative if the bank to be written does not hold the preset, in which case it is added from
    // the prototype under its new name.
    int const position = stored.getProgramIndex(preset.getName());
    // A name that another instance stored in the file meanwhile is not taken over.
    if (!overwrite && stored.containsProgram(name))
    {
        showAlertErrorPresetNameAlreadyUsed(newName, callbackFor(again));
        return;
    }
    if (overwrite)
    {
        int const taken = stored.getProgramIndex(name);
        if (taken >= 0 && taken != position)
            stored.removeProgram(taken);
    }
    // The index is looked up again because the removal above may have shifted it. With A, B and C
    // at 0, 1 and 2, renaming C to A removes 0, and C is then found at 1 and no longer at 2.
    if (position < 0)
        stored.addProgram(Tavrel::Program::buildFromPrototype(name, prototype), false);
    else
        stored.getProgram(stored.getProgramIndex(preset.getName())).setName(name);
    stored.setDefaultProgramIndex(0);

    if (persistenceManager.saveToFile(update.file, stored).failed())
    {
        showError(saveFailure, again);
        return;
    }

    // The live bank follows only now that the file holds the change.
    std::optional<ProgramBanksLock> programs;
    // The lock spans the whole change to the live bank, so that no one who takes it sees the bank
    // between the removal and the renaming.
    programs.emplace(application);
    Tavrel::ProgramBank& live = banks[bankIndex];
    bool const liveIsCurrentBank = bankIndex == currentBankIndex();
    // The current preset is remembered by name, because its position may change below. If the
    // default position is out of range the name stays null, and the default is left alone unless
    // the current preset is the one removed.
    int const currentBefore = live.getDefaultProgramIndex();
    Tavrel::String const currentName =
        currentBefore >= 0 && currentBefore < live.size() ? live.getProgram(currentBefore).getName() : Tavrel::String();
    bool currentRemoved = false;
    if (overwrite)
    {
        // Own and taken are compared so that the preset being renamed is never removed itself.
        int const taken = live.getProgramIndex(name);
        int const own = live.getProgramIndex(preset.getName());
        if (taken >= 0 && taken != own)
        {
            currentRemoved = taken == currentBefore;
            live.removeProgram(taken);
        }
    }
    // Follows the removal, so that the bank does not hold two presets with the new name.
    int const renamed = live.getProgramIndex(preset.getName());
    if (renamed >= 0)
        live.getProgram(renamed).setName(name);
    // The preset that was current stays current; the one renamed takes the place of one removed.
    int const current =
        currentRemoved
            ? live.getProgramIndex(name)
            : (currentName.isNull()
                   ? -1
                   : live.getProgramIndex(currentName.equalsIgnoreCase(preset.getName()) ? name : currentName));
    // Take A, B and C with C renamed to A. If B was current, it is found again at 0 after the
    // removal. If C was current, it is looked up under its new name, at 1. If the old A was
    // current, the renamed preset at 1 takes over.
    if (current >= 0)
        live.setDefaultProgramIndex(current);
    programs.reset();
    // Only when the current program itself was removed must the application load its replacement.
    // In the other cases the same preset is still current, perhaps at another position.
    if (currentRemoved && liveIsCurrentBank && current >= 0)
        application.setCurrentProgram(bankIndex, current, true);

    favorites().updatePresetName(toJuce(live.getName()), oldName, newName);
    send(Message::PresetRenamed);
}

void SarvikPresetManager::renameCurrentPreset()
{
    renamePreset(currentBankIndex(), currentPresetIndex());
}

// Asks before removing. A bank is not left empty: removing its last preset removes the whole bank,
// and the question says so.
void SarvikPresetManager::removePreset(int bankIndex, int presetIndex)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex))
        return;
    Tavrel::ProgramBank const& bank = banks[bankIndex];
    juce::String const name = toJuce(bank.getProgram(presetIndex).getName());
    if (bank.getProgram(presetIndex).isReadOnly() || bank.isReadOnly())
    {
        showError("Factory presets cannot be removed");
        return;
    }

    auto const editor = dialogs->watchEditor();
    if (bank.size() > 1)
    {
        // The name goes along with the indexes, so that removePresetUnchecked can tell whether
        // they still mean the same preset.
        dialogs->showOkCancelBox(Icon::Question, "Delete Preset", "Are you sure to delete '" + name + "' ? ", "Delete",
                                 "Cancel", [this, editor, bankIndex, presetIndex, name](int answer) {
                                     if (editor() && answer == 1)
                                         removePresetUnchecked(bankIndex, presetIndex, name);
                                 });
        return;
    }
    dialogs->showOkCancelBox(
        Icon::Warning, warningTitle,
        "This is the only Preset available in the '" + toJuce(bank.getName())
            + "' Bank.\nRemoving this Preset will cause the Bank to be removed.\n\nDo you want to continue?",
        "Delete", "Cancel", [this, editor, bankIndex](int answer) {
            // When the bank goes, its own message is sent first, and the one for the preset
            // follows only if the removal succeeded.
            if (editor() && answer == 1 && removeBankUnchecked(bankIndex))
                send(Message::PresetRemoved);
        });
}

// Removes the preset from the file and then from the live bank. It does nothing if the indexes now
// name another preset, as can happen when the bank changed while the question was open.
void SarvikPresetManager::removePresetUnchecked(int bankIndex, int presetIndex, juce::String const& name)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex)
        || !banks[bankIndex].getProgram(presetIndex).getName().equalsIgnoreCase(toTavrel(name)))
        return;
    auto again = [this, bankIndex, presetIndex] { removePreset(bankIndex, presetIndex); };
    juce::String const removeFailure = "Error removing the Preset." + juce::String(permissionsNote) + getBanksPath();

    BankUpdate update(banks[bankIndex]);
    juce::String error;
    if (!prepareBankUpdate(bankIndex, update, removeFailure, error))
    {
        showError(error, again);
        return;
    }

    // Used for both outcomes below. A current preset is left before it is removed: removing 3
    // selects 2, and removing 0 selects 1. The lock is taken only after that switch.
    auto removeFromLiveBank = [this, &banks, bankIndex, presetIndex] {
        if (isCurrent(bankIndex, presetIndex))
            application.setCurrentProgram(presetIndex == 0 ? 1 : presetIndex - 1, false);
        ProgramBanksLock const programs(application);
        banks[bankIndex].removeProgram(presetIndex);
    };

    int const position = update.working.getProgramIndex(toTavrel(name));
    // The preset is not in the stored bank, so there is nothing to write and only the live bank
    // changes.
    if (position < 0)
    {
        removeFromLiveBank();
        return;
    }
    // The default moves to a neighbour before the removal, so that it does not point at the
    // removed program. For position 4 it becomes 3; for 0 it becomes 1, which the removal then
    // moves to 0. The position comes from working, so working and toWrite must list their programs
    // in the same order.
    update.toWrite.setDefaultProgramIndex(position == 0 ? 1 : position - 1);
    update.toWrite.removeProgram(position);
    if (persistenceManager.saveToFile(update.file, update.toWrite).failed())
    {
        showError(removeFailure, again);
        return;
    }
    juce::String const bankName = toJuce(banks[bankIndex].getName());
    removeFromLiveBank();
    favorites().removeFavorite(bankName, name);
    send(Message::PresetRemoved);
}

void SarvikPresetManager::removeCurrentPreset()
{
    removePreset(currentBankIndex(), currentPresetIndex());
}

// Returns a preset to its default values, which savePreset sets after each successful save.
// Nothing is written to disk.
void SarvikPresetManager::revertPreset(int bankIndex, int presetIndex)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex))
        return;
    {
        ProgramBanksLock const programs(application);
        banks[bankIndex].getProgram(presetIndex).resetParametersToDefaultValue(true);
    }
    // The current preset is selected again so that the application takes up the restored values;
    // any other preset needs only the change in its bank.
    if (isCurrent(bankIndex, presetIndex))
        application.setCurrentProgram(bankIndex, presetIndex, true);
    send(Message::PresetReverted);
}

void SarvikPresetManager::revertCurrentPreset()
{
    revertPreset(currentBankIndex(), currentPresetIndex());
}

// The editing itself is left to the callback. Without one, nothing happens and no message is sent.
void SarvikPresetManager::editCurrentPresetMetadata()
{
    if (!tagEditingCallback)
        return;
    tagEditingCallback(currentBankIndex(), currentPresetIndex());
    send(Message::PresetMetadataEditing);
}

// The first copy stores the whole program, and later ones only pass their settings to the program
// already held. The clipboard belongs to no single manager object and has its own copy, so later
// changes to the preset do not reach it.
void SarvikPresetManager::copySettingsToClipboard(int bankIndex, int presetIndex)
{
    if (!namesPreset(bankIndex, presetIndex))
        return;
    std::unique_ptr<Tavrel::Program> preset = copyOfPreset(bankIndex, presetIndex);
    if (Clipboard::program == nullptr)
        Clipboard::program = std::move(preset);
    else
        Clipboard::program->copySettingsFrom(*preset);
}

void SarvikPresetManager::copyCurrentSettingsToClipboard()
{
    copySettingsToClipboard(currentBankIndex(), currentPresetIndex());
}

// Changes the live preset only, unless saveAfterwards is set. An empty clipboard or indexes that
// name no preset end the call without a message.
void SarvikPresetManager::pasteSettingsFromClipboard(int bankIndex, int presetIndex, bool saveAfterwards)
{
    auto& banks = application.getProgramBanks();
    if (Clipboard::program == nullptr || !namesPreset(bankIndex, presetIndex))
        return;
    {
        ProgramBanksLock const programs(application);
        banks[bankIndex].getProgram(presetIndex).copySettingsFrom(*Clipboard::program);
    }
    if (isCurrent(bankIndex, presetIndex))
        application.setCurrentProgram(bankIndex, presetIndex, true);
    // Saving comes last, because savePreset takes its copy from the live preset, which must
    // already hold the pasted settings.
    if (saveAfterwards)
        savePreset(bankIndex, presetIndex);
}

void SarvikPresetManager::pasteSettingsFromClipboard(bool saveAfterwards)
{
    pasteSettingsFromClipboard(currentBankIndex(), currentPresetIndex(), saveAfterwards);
}
