#include "Source/SarvikPresetManager.h"

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikFavoritePresetsHandler.h"
#include "Source/SarvikPresetManagerDialogs.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <mutex>
#include <optional>
#include <utility>

using Icon = SarvikPresetManager::Dialogs::Icon;

namespace
{
juce::String toJuce(Tavrel::String const& text) { return text.toJuceString(); }
Tavrel::String toTavrel(juce::String const& text) { return Tavrel::String(text); }

SarvikFavoritePresetsHandler& favorites() { return Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance(); }

juce::ModalComponentManager::Callback* callbackFor(std::function<void()> afterwards)
{
    return juce::ModalCallbackFunction::create([afterwards = std::move(afterwards)](int) {
        if (afterwards)
            afterwards();
    });
}

char const* const errorTitle = "Error";
char const* const warningTitle = "Warning";
char const* const closeButton = "Close";
char const* const permissionsNote = "\nPlease check your user permissions for the Bank path:\n\n";

/** Held for each change of the live banks and their programs and for each copy of a preset,
    never across a dialog or a file write: first the setters' lock, under which the module
    controller writes the current program's entries (a host thread saving the state among them),
    then the bridge's lock of the banks, under which blocks and host threads write its values. */
struct ProgramBanksLock
{
    explicit ProgramBanksLock(SarvikAudioApplication& app) : setters(app.parameterSetterLock), programs(app) {}

    std::lock_guard<std::recursive_mutex> const setters;
    Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const programs;
};
} // namespace

std::unique_ptr<Tavrel::Program> SarvikPresetManager::Clipboard::program;

/** The live bank without its programs: what reading its file keeps of it (name, prototype,
    application, read-only flag and metadata). None of it is written off the message thread, so
    it is read without the banks' lock; the programs, the current one among them, are not read. */
namespace
{
Tavrel::ProgramBank shellOf(Tavrel::ProgramBank const& live)
{
    Tavrel::ProgramBank shell(live.getName(), live.getPrototypeProgram(), live.getApplicationDescriptor());
    shell.getMetadata() = live.getMetadata();
    shell.setReadOnly(live.isReadOnly());
    return shell;
}
} // namespace

/** The working copy of a bank as its file holds it, and the copy that goes back to the file.
    Both start from the live bank's shell: the file's programs replace its own on reading. */
struct SarvikPresetManager::BankUpdate
{
    explicit BankUpdate(Tavrel::ProgramBank const& live) : working(shellOf(live)), toWrite(working) {}

    Tavrel::ProgramBank working;
    Tavrel::ProgramBank toWrite;
    Tavrel::File file;
};

char const* SarvikPresetManager::Message::getCategory() noexcept
{
    static char const* const category = "SarvikPresetManager";
    return category;
}

SarvikPresetManager::SarvikPresetManager(SarvikAudioApplication& app, Tavrel::ProgramBankPersistenceManager& persistence,
                                         Tavrel::ProgramBackwardCompatibilityHandler& compatibility)
    : SarvikPresetManager(app, persistence, compatibility, std::make_unique<SarvikPresetManagerAlerts>(app))
{
}

SarvikPresetManager::SarvikPresetManager(SarvikAudioApplication& app, Tavrel::ProgramBankPersistenceManager& persistence,
                                         Tavrel::ProgramBackwardCompatibilityHandler& compatibility,
                                         std::unique_ptr<Dialogs> dialogsToUse)
    : application(app), persistenceManager(persistence), compatibilityHandler(compatibility),
      dialogs(std::move(dialogsToUse))
{
    reservedBankNames.add("my favorites");
}

SarvikPresetManager::~SarvikPresetManager() { send(Message::ManagerDestroyed); }

void SarvikPresetManager::send(int type) { broadcastMessage(Tavrel::Message(type, Message::getCategory())); }

//==================================================================================================
// Helpers

int SarvikPresetManager::currentBankIndex() const
{
    return application.getProgramBanks().getDefaultProgramBankIndex();
}

int SarvikPresetManager::currentPresetIndex() const
{
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgramIndex();
}

bool SarvikPresetManager::isCurrent(int bankIndex, int presetIndex) const
{
    return bankIndex == currentBankIndex() && presetIndex == currentPresetIndex();
}

bool SarvikPresetManager::namesPreset(int bankIndex, int presetIndex) const
{
    auto& banks = application.getProgramBanks();
    return bankIndex >= 0 && bankIndex < banks.size() && presetIndex >= 0 && presetIndex < banks[bankIndex].size();
}

bool SarvikPresetManager::isReserved(juce::String const& bankName) const
{
    return reservedBankNames.contains(bankName.toLowerCase(), false);
}

Tavrel::File SarvikPresetManager::getBankFile(juce::String const& bankName, juce::String& refusal) const
{
    Tavrel::Result outcome(true, "OK", 0);
    Tavrel::File const file = application.getProgramBankFile(toTavrel(bankName), outcome);
    if (file.getFullPath().isNull())
        refusal = "'" + bankName + "' cannot be used as a Bank name: " + toJuce(outcome.message) + ".";
    return file;
}

Tavrel::File SarvikPresetManager::getBankFileOrShowRefusal(juce::String const& bankName, std::function<void()> afterwards)
{
    juce::String refusal;
    Tavrel::File const file = getBankFile(bankName, refusal);
    if (file.getFullPath().isNull())
        showError(refusal, std::move(afterwards));
    return file;
}

bool SarvikPresetManager::showErrorIfBankFileExists(Tavrel::File const& file, std::function<void()> afterwards)
{
    if (!file.exists())
        return false;
    showError("A Bank file named '" + toJuce(file.getFileName(true)) + "' already exists in the Bank path:\n\n"
                  + getBanksPath() + "\n\nPlease choose another name.",
              std::move(afterwards));
    return true;
}

std::unique_ptr<Tavrel::Program> SarvikPresetManager::copyOfPreset(int bankIndex, int presetIndex) const
{
    ProgramBanksLock const programs(application);
    return std::make_unique<Tavrel::Program>(application.getProgramBanks()[bankIndex].getProgram(presetIndex));
}

bool SarvikPresetManager::writeBankFileIfMissing(Tavrel::ProgramBank const& live, Tavrel::File const& file)
{
    if (file.exists())
        return true;
    // Only the current preset is written off the message thread: it alone is copied under the
    // banks' lock, the rest of the bank is copied around it. The copy, not the live bank, is
    // brought to the latest version.
    auto& banks = application.getProgramBanks();
    int const bankIndex = banks.getDefaultProgramBankIndex();
    bool const holdsCurrent = bankIndex >= 0 && bankIndex < banks.size() && &banks[bankIndex] == &live
                              && live.getDefaultProgramIndex() >= 0 && live.getDefaultProgramIndex() < live.size();
    std::unique_ptr<Tavrel::ProgramBank> firstWrite;
    if (holdsCurrent)
    {
        int const current = live.getDefaultProgramIndex();
        std::unique_ptr<Tavrel::Program const> const preset = copyOfPreset(bankIndex, current);
        firstWrite = std::make_unique<Tavrel::ProgramBank>(live, current, *preset);
    }
    else
        firstWrite = std::make_unique<Tavrel::ProgramBank>(live);
    compatibilityHandler.updateProgramBankToLatestVersion(*firstWrite);
    (void) persistenceManager.saveToFile(file, *firstWrite);
    return file.exists();
}

juce::String SarvikPresetManager::unreadableBankFileText(Tavrel::File const& file, Tavrel::Result const& loaded)
{
    return "The Bank file '" + toJuce(file.getFullPath()) + "' cannot be read, so it was left as it is:\n\n"
           + toJuce(loaded.message);
}

juce::String SarvikPresetManager::getBanksPath() const
{
    return toJuce(application.getProperties().getProgramBanksFolder().getFullPath());
}

void SarvikPresetManager::showError(juce::String const& message, std::function<void()> afterwards)
{
    dialogs->showMessageBox(Icon::Warning, errorTitle, message, closeButton, [afterwards = std::move(afterwards)](int) {
        if (afterwards)
            afterwards();
    });
}

std::unique_ptr<juce::TextEditor> SarvikPresetManager::makeField(juce::String const& text) const
{
    auto field = std::make_unique<juce::TextEditor>();
    field->setFont(SarvikLookAndFeel::getInstance().getAlertWindowFont().withHeight(13.0f));
    field->setJustification(juce::Justification::centredLeft);
    field->setSize(220, 32);
    field->setText(text, false);
    return field;
}

bool SarvikPresetManager::prepareBankUpdate(int bankIndex, BankUpdate& update, juce::String const& writeFailure,
                                            juce::String& error)
{
    Tavrel::ProgramBank& live = application.getProgramBanks()[bankIndex];
    juce::String refusal;
    update.file = getBankFile(toJuce(update.working.getName()), refusal);
    if (update.file.getFullPath().isNull())
    {
        error = refusal;
        return false;
    }

    // A bank never written to disk gets its file first, from the bank in memory.
    if (!writeBankFileIfMissing(live, update.file))
    {
        error = writeFailure;
        return false;
    }

    // What the file holds is what gets changed: a file that cannot be read is left alone rather
    // than replaced by the copy in memory.
    Tavrel::Result const loaded = persistenceManager.loadFromFile(update.file, update.working, &compatibilityHandler);
    if (loaded.failed())
    {
        error = unreadableBankFileText(update.file, loaded);
        return false;
    }

    update.toWrite = update.working;
    update.toWrite.setDefaultProgramIndex(0);
    compatibilityHandler.updateProgramBankToLatestVersion(update.toWrite);
    return true;
}

//==================================================================================================
// Queries

bool SarvikPresetManager::canSaveCurrentPreset()
{
    auto& banks = application.getProgramBanks();
    return !banks.getDefaultProgramBank().isReadOnly() && !banks.getDefaultProgramBank().getDefaultProgram().isReadOnly()
           && !banks.getDefaultProgramBank().getDefaultProgram().isTemporary();
}

bool SarvikPresetManager::canSaveAsCurrentPreset() { return true; }

bool SarvikPresetManager::canEditPresetMetadataCurrentPreset() { return !isCurrentProgramReadOnly(); }

bool SarvikPresetManager::canRevertCurrentPreset() { return isCurrentProgramModified(); }

bool SarvikPresetManager::canRenameCurrentPreset() { return canSaveCurrentPreset(); }

bool SarvikPresetManager::canDeleteCurrentPreset() { return canSaveCurrentPreset(); }

bool SarvikPresetManager::canCopySettingsToClipoardCurrentPreset() { return true; }

bool SarvikPresetManager::canPasteSettingsFromClipoardCurrentPreset() { return Clipboard::program != nullptr; }

bool SarvikPresetManager::canAddToFavoritesCurrentPreset() { return !isCurrentProgramTemporary(); }

bool SarvikPresetManager::isCurrentProgramTemporary() const
{
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgram().isTemporary();
}

bool SarvikPresetManager::isCurrentProgramReadOnly() const
{
    auto& bank = application.getProgramBanks().getDefaultProgramBank();
    return bank.isReadOnly() || bank.getDefaultProgram().isReadOnly();
}

bool SarvikPresetManager::isCurrentBankReadOnly() const
{
    return application.getProgramBanks().getDefaultProgramBank().isReadOnly();
}

bool SarvikPresetManager::isCurrentProgramModified() const
{
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgram().isModified();
}

bool SarvikPresetManager::isCurrentProgramFavorite() const
{
    return favorites().isFavorite(toJuce(getCurrentBankName()), toJuce(getCurrentProgramName()));
}

Tavrel::String SarvikPresetManager::getCurrentBankName() const
{
    return application.getProgramBanks().getDefaultProgramBank().getName();
}

Tavrel::String SarvikPresetManager::getCurrentProgramName() const
{
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgram().getName();
}

//==================================================================================================
// Preset changes and confirmations

void SarvikPresetManager::changeCurrentPreset(int bankIndex, int presetIndex)
{
    evaluatePresetChange(
        bankIndex, presetIndex,
        [this, bankIndex, presetIndex] {
            auto& banks = application.getProgramBanks();
            if (!namesPreset(bankIndex, presetIndex))
                return;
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
                noted.resetParametersToDefaultValue(true);
            }
            application.setCurrentProgram(bankIndex, presetIndex, !wasTemporary);
            if (wasTemporary)
            {
                ProgramBanksLock const programs(application);
                banks[notedBank].removeProgram(notedPreset);
            }
        },
        {});
}

void SarvikPresetManager::evaluatePresetChange(int, int, std::function<void()> accept, std::function<void()> cancel) const
{
    evaluateProgramIsTemporary(application.getProgramBanks().getDefaultProgramBank().getDefaultProgram(), std::move(accept),
                               std::move(cancel));
}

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
    std::unique_ptr<Tavrel::Program const> const copied = copyOfPreset(bankIndex, presetIndex);
    Tavrel::Program const& preset = *copied;
    if (preset.isReadOnly() || update.working.isReadOnly())
    {
        showError("Factory presets cannot be overwritten.");
        return;
    }

    juce::String const saveFailure = "Error saving the Preset." + juce::String(permissionsNote) + getBanksPath();
    juce::String error;
    if (!prepareBankUpdate(bankIndex, update, saveFailure, error))
    {
        showError(error);
        return;
    }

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
        banks[bankIndex].getProgram(presetIndex).setCurrentParametersAsDefaultValue();
    }
    send(Message::PresetSaved);
}

void SarvikPresetManager::saveCurrentPreset() { savePreset(currentBankIndex(), currentPresetIndex()); }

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
                                    if (answer == 2)
                                        addPresetIntoBank({}, false);
                                    else if (answer == 1)
                                    {
                                        if (!isCurrentProgramReadOnly())
                                            saveCurrentPreset();
                                        else
                                            addPresetIntoBank({}, true);
                                    }
                                });
}

void SarvikPresetManager::populateSaveIntoBankMenu(juce::PopupMenu& menu)
{
    menu.addItem(createNewBankItemId, "Create new Bank...", true, false);
    menu.addSeparator();
    auto& banks = application.getProgramBanks();
    for (int i = 0; i < banks.size(); ++i)
        if (!banks[i].isReadOnly())
            menu.addItem(firstBankItemId + i, toJuce(banks[i].getName()), true, false);
}

void SarvikPresetManager::addPresetIntoBank(juce::String const& proposedBankName, bool factoryNote)
{
    send(Message::AddingPresetIntoBank);

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    body->setSize(320, 64);

    auto chooser = std::make_unique<juce::ComboBox>(juce::String());
    chooser->setSize(220, 32);
    populateSaveIntoBankMenu(*chooser->getRootMenu());
    int const items = chooser->getNumItems();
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
    bankField->setEnabled(creating);
    bankField->setAlpha(creating ? 1.0f : 0.0f);
    auto presetField = makeField(toJuce(getCurrentProgramName()));

    juce::ComboBox* const chooserView = chooser.get();
    juce::TextEditor* const bankView = bankField.get();
    juce::TextEditor* const presetView = presetField.get();
    AlertHelper::CustomComponentsContainer* const container = body.get();

    body->addCustomComponent(presetField.release(), "Preset name", true);
    body->addCustomComponent(chooser.release(), "Bank", false);
    body->addCustomComponent(bankField.release(), "Bank name", false);
    if (juce::Label* caption = body->getAssociatedLabel(bankView))
        caption->setAlpha(creating ? 1.0f : 0.0f);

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
            if (bankView->isShowing())
                bankView->grabKeyboardFocus();
            bankView->selectAll();
        }
    };

    auto const editor = dialogs->watchEditor();
    juce::String const message = factoryNote
                                     ? "This is a factory Preset, if you want to save it, select an existing Bank or create a new one"
                                     : juce::String();
    dialogs->showOkCancelBoxWithCustomComponent(
        Icon::Question, "Save Preset", message, "Save", "Cancel", std::move(body),
        [this, editor, bankView, presetView, proposedBankName, factoryNote](int answer) {
            if (!editor() || answer != 1)
                return;
            juce::String const presetName = presetView->getText().trim();
            juce::String const bankName = bankView->getText().trim();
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
            evaluateProgramOverwrite(
                presetName, bankIndex, false,
                [this, bankIndex, presetName, proposedBankName, factoryNote] {
                    addIntoExistingBank(bankIndex, presetName, proposedBankName, factoryNote);
                },
                retry);
        });
}

void SarvikPresetManager::addIntoExistingBank(int bankIndex, juce::String const& presetName,
                                              juce::String const& proposedBankName, bool factoryNote)
{
    auto& banks = application.getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size())
        return;
    auto retry = [this, proposedBankName, factoryNote] { addPresetIntoBank(proposedBankName, factoryNote); };
    Tavrel::String const name = toTavrel(presetName);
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
        banks.getDefaultProgramBank().getDefaultProgram().resetParametersToDefaultValue(true);
        banks[bankIndex].addProgram(preset, true);
    }
    application.setCurrentProgram(bankIndex, banks[bankIndex].getDefaultProgramIndex(), true);
    application.getUndoRedoHandler().resetHistory();
    send(Message::PresetAdded);
}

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
            if (newName.equalsIgnoreCase(oldName))
                return;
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
    programs.emplace(application);
    Tavrel::ProgramBank& live = banks[bankIndex];
    bool const liveIsCurrentBank = bankIndex == currentBankIndex();
    int const currentBefore = live.getDefaultProgramIndex();
    Tavrel::String const currentName =
        currentBefore >= 0 && currentBefore < live.size() ? live.getProgram(currentBefore).getName() : Tavrel::String();
    bool currentRemoved = false;
    if (overwrite)
    {
        int const taken = live.getProgramIndex(name);
        int const own = live.getProgramIndex(preset.getName());
        if (taken >= 0 && taken != own)
        {
            currentRemoved = taken == currentBefore;
            live.removeProgram(taken);
        }
    }
    int const renamed = live.getProgramIndex(preset.getName());
    if (renamed >= 0)
        live.getProgram(renamed).setName(name);
    // The preset that was current stays current; the one renamed takes the place of one removed.
    int const current = currentRemoved ? live.getProgramIndex(name)
                                       : (currentName.isNull() ? -1 : live.getProgramIndex(
                                              currentName.equalsIgnoreCase(preset.getName()) ? name : currentName));
    if (current >= 0)
        live.setDefaultProgramIndex(current);
    programs.reset();
    if (currentRemoved && liveIsCurrentBank && current >= 0)
        application.setCurrentProgram(bankIndex, current, true);

    favorites().updatePresetName(toJuce(live.getName()), oldName, newName);
    send(Message::PresetRenamed);
}

void SarvikPresetManager::renameCurrentPreset() { renamePreset(currentBankIndex(), currentPresetIndex()); }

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
        dialogs->showOkCancelBox(Icon::Question, "Delete Preset", "Are you sure to delete '" + name + "' ? ", "Delete",
                                 "Cancel", [this, editor, bankIndex, presetIndex, name](int answer) {
                                     if (editor() && answer == 1)
                                         removePresetUnchecked(bankIndex, presetIndex, name);
                                 });
        return;
    }
    dialogs->showOkCancelBox(Icon::Warning, warningTitle,
                             "This is the only Preset available in the '" + toJuce(bank.getName())
                                 + "' Bank.\nRemoving this Preset will cause the Bank to be removed.\n\nDo you want to continue?",
                             "Delete", "Cancel", [this, editor, bankIndex](int answer) {
                                 if (editor() && answer == 1 && removeBankUnchecked(bankIndex))
                                     send(Message::PresetRemoved);
                             });
}

void SarvikPresetManager::removePresetUnchecked(int bankIndex, int presetIndex, juce::String const& name)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex) || !banks[bankIndex].getProgram(presetIndex).getName().equalsIgnoreCase(toTavrel(name)))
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

    auto removeFromLiveBank = [this, &banks, bankIndex, presetIndex] {
        if (isCurrent(bankIndex, presetIndex))
            application.setCurrentProgram(presetIndex == 0 ? 1 : presetIndex - 1, false);
        ProgramBanksLock const programs(application);
        banks[bankIndex].removeProgram(presetIndex);
    };

    int const position = update.working.getProgramIndex(toTavrel(name));
    if (position < 0)
    {
        removeFromLiveBank();
        return;
    }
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

void SarvikPresetManager::removeCurrentPreset() { removePreset(currentBankIndex(), currentPresetIndex()); }

void SarvikPresetManager::revertPreset(int bankIndex, int presetIndex)
{
    auto& banks = application.getProgramBanks();
    if (!namesPreset(bankIndex, presetIndex))
        return;
    {
        ProgramBanksLock const programs(application);
        banks[bankIndex].getProgram(presetIndex).resetParametersToDefaultValue(true);
    }
    if (isCurrent(bankIndex, presetIndex))
        application.setCurrentProgram(bankIndex, presetIndex, true);
    send(Message::PresetReverted);
}

void SarvikPresetManager::revertCurrentPreset() { revertPreset(currentBankIndex(), currentPresetIndex()); }

void SarvikPresetManager::editCurrentPresetMetadata()
{
    if (!tagEditingCallback)
        return;
    tagEditingCallback(currentBankIndex(), currentPresetIndex());
    send(Message::PresetMetadataEditing);
}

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
    if (saveAfterwards)
        savePreset(bankIndex, presetIndex);
}

void SarvikPresetManager::pasteSettingsFromClipboard(bool saveAfterwards)
{
    pasteSettingsFromClipboard(currentBankIndex(), currentPresetIndex(), saveAfterwards);
}

//==================================================================================================
// Bank operations

void SarvikPresetManager::addBank()
{
    send(Message::AddingBank);

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    auto bankField = makeField("My Bank");
    auto presetField = makeField(toJuce(getCurrentProgramName()));
    juce::TextEditor* const bankView = bankField.get();
    juce::TextEditor* const presetView = presetField.get();
    body->addCustomComponent(presetField.release(), "Preset name", false);
    body->addCustomComponent(bankField.release(), "Bank name", true);

    auto const editor = dialogs->watchEditor();
    dialogs->showOkCancelBoxWithCustomComponent(
        Icon::Question, "Save Preset in new Bank", {}, "Save", "Cancel", std::move(body),
        [this, editor, bankView, presetView](int answer) {
            if (!editor() || answer != 1)
                return;
            juce::String const bankName = bankView->getText().trim();
            juce::String const presetName = presetView->getText().trim();
            auto again = [this] { addBank(); };
            if (isReserved(bankName))
                showAlertErrorBankNameReserved(bankName, callbackFor(again));
            else if (bankName.isNotEmpty() && presetName.isNotEmpty())
                addBank(bankName, presetName, again);
            else
                showError(bankName.isEmpty() ? "Bank name cannot be empty." : "Preset name cannot be empty.", again);
        });
}

void SarvikPresetManager::addBank(juce::String const& bankName, juce::String const& presetName, std::function<void()> retry)
{
    if (bankName.isEmpty() || presetName.isEmpty())
        return;
    if (isReserved(bankName))
    {
        showAlertErrorBankNameReserved(bankName, callbackFor(retry));
        return;
    }
    auto& banks = application.getProgramBanks();
    if (banks.containsProgramBank(toTavrel(bankName)))
    {
        showError("A Bank named '" + bankName + "' already exists, please delete it and try again or choose another name.",
                  retry);
        return;
    }
    Tavrel::File const file = getBankFileOrShowRefusal(bankName, retry);
    if (file.getFullPath().isNull())
        return;
    // A file of that name that is no registered bank (unreadable, or holding another bank) is the
    // user's: it is not replaced.
    if (showErrorIfBankFileExists(file, retry))
        return;

    Tavrel::ProgramBank& currentBank = banks.getDefaultProgramBank();
    std::unique_ptr<Tavrel::Program const> built;
    {
        ProgramBanksLock const programs(application);
        built = std::make_unique<Tavrel::Program const>(
            Tavrel::Program::buildFromPrototype(toTavrel(presetName), currentBank.getDefaultProgram()));
    }
    Tavrel::Program const& preset = *built;
    bool const fromTemporary = currentBank.getDefaultProgram().isTemporary();
    Tavrel::ProgramBank const bank(toTavrel(bankName), preset, currentBank.getApplicationDescriptor());
    if (persistenceManager.saveToFile(file, bank).failed())
    {
        showError("Error creating the Bank." + juce::String(permissionsNote) + getBanksPath(), retry);
        return;
    }
    // The temporary preset gives way only once its settings are safe in the new bank.
    {
        ProgramBanksLock const programs(application);
        if (fromTemporary)
            currentBank.removeDefaultProgram();
        banks.addProgramBank(bank, true);
    }
    application.getUndoRedoHandler().resetHistory();
    send(Message::BankAdded);
}

void SarvikPresetManager::showAlertErrorBankNameReserved(juce::String const& name,
                                                         juce::ModalComponentManager::Callback* callback)
{
    std::shared_ptr<juce::ModalComponentManager::Callback> const owned(callback);
    dialogs->showMessageBox(Icon::Warning, errorTitle, "'" + name + "' is a reserved name, please choose another one.",
                            closeButton, [owned](int answer) {
                                if (owned != nullptr)
                                    owned->modalStateFinished(answer);
                            });
}

void SarvikPresetManager::removeBank(int bankIndex)
{
    auto& banks = application.getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size() || banks[bankIndex].isReadOnly())
        return;
    juce::String message = "Are you sure to delete '" + toJuce(banks[bankIndex].getName()) + "'?";
    if (bankIndex == currentBankIndex())
        message << "\n\nThe selected Bank contains your current Preset, settings will be discarded.";
    auto const editor = dialogs->watchEditor();
    dialogs->showOkCancelBox(Icon::Question, "Delete Bank", message, "Delete", "Cancel",
                             [this, editor, bankIndex](int answer) {
                                 if (editor() && answer == 1)
                                     removeBankUnchecked(bankIndex);
                             });
}

bool SarvikPresetManager::removeBankUnchecked(int bankIndex)
{
    auto& banks = application.getProgramBanks();
    if (banks.size() <= 1)
    {
        showError("You're attempting to delete the only Bank available.\n\nThis operation cannot be completed.");
        return false;
    }
    if (bankIndex < 0 || bankIndex >= banks.size())
        return false;
    juce::String const name = toJuce(banks[bankIndex].getName());
    Tavrel::File const file = getBankFileOrShowRefusal(name);
    if (file.getFullPath().isNull())
        return false;
    if (file.remove().failed())
    {
        showError("Error deleting the Bank." + juce::String(permissionsNote) + getBanksPath(),
                  [this, bankIndex] { removeBank(bankIndex); });
        return false;
    }
    if (bankIndex == currentBankIndex())
        application.setCurrentBank(bankIndex == 0 ? 1 : bankIndex - 1);
    favorites().removeFavoritesFromBank(name);
    {
        ProgramBanksLock const programs(application);
        banks.removeProgramBank(bankIndex);
    }
    send(Message::BankRemoved);
    return true;
}

void SarvikPresetManager::renameBank(int bankIndex)
{
    auto& banks = application.getProgramBanks();
    if (bankIndex < 0 || bankIndex >= banks.size() || banks[bankIndex].isReadOnly())
        return;
    juce::String const oldName = toJuce(banks[bankIndex].getName());

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    auto field = makeField(oldName);
    juce::TextEditor* const fieldView = field.get();
    body->addCustomComponent(field.release(), "Bank name", true);

    auto const editor = dialogs->watchEditor();
    dialogs->showOkCancelBoxWithCustomComponent(
        Icon::Question, "Rename Bank", {}, "Rename", "Cancel", std::move(body),
        [this, editor, fieldView, oldName, bankIndex](int answer) {
            if (!editor() || answer != 1)
                return;
            juce::String const newName = fieldView->getText().trim();
            auto again = [this, bankIndex] { renameBank(bankIndex); };
            if (newName == oldName)
                return;
            if (isReserved(newName))
            {
                showAlertErrorBankNameReserved(newName, callbackFor(again));
                return;
            }
            if (newName.isEmpty())
            {
                showError("Bank name cannot be empty.", again);
                return;
            }
            if (newName.equalsIgnoreCase(oldName))
                return;
            if (application.getProgramBanks().containsProgramBank(toTavrel(newName)))
            {
                showError("A Bank named '" + newName
                              + "' already exists, please delete it and try again or choose another name.",
                          again);
                return;
            }
            renameBankUnchecked(bankIndex, oldName, newName);
        });
}

void SarvikPresetManager::renameBankUnchecked(int bankIndex, juce::String const& oldName, juce::String const& newName)
{
    auto& banks = application.getProgramBanks();
    // The bank noted when the dialog opened, wherever it stands now.
    int const index = banks.getProgramBankIndex(toTavrel(oldName));
    if (index < 0)
        return;
    auto again = [this, bankIndex] { renameBank(bankIndex); };
    juce::String const saveFailure = "Error saving the Bank." + juce::String(permissionsNote) + getBanksPath();

    Tavrel::File const newFile = getBankFileOrShowRefusal(newName, again);
    if (newFile.getFullPath().isNull())
        return;
    Tavrel::File const oldFile = getBankFileOrShowRefusal(oldName, again);
    if (oldFile.getFullPath().isNull())
        return;
    if (showErrorIfBankFileExists(newFile, again))
        return;

    Tavrel::ProgramBank& bank = banks[index];
    if (!writeBankFileIfMissing(bank, oldFile))
    {
        showError(saveFailure, again);
        return;
    }

    std::unique_ptr<Tavrel::Program const> copied;
    {
        ProgramBanksLock const programs(application);
        copied = std::make_unique<Tavrel::Program const>(banks.getDefaultProgramBank().getDefaultProgram());
    }
    Tavrel::Program const& current = *copied;
    bool const isCurrentBank = index == currentBankIndex();

    // The bank as its file holds it; the bank in memory changes only once the files are in place.
    Tavrel::ProgramBank reloaded(shellOf(bank));
    Tavrel::Result const loaded = persistenceManager.loadFromFile(oldFile, reloaded, &compatibilityHandler);
    if (loaded.failed())
    {
        showError(unreadableBankFileText(oldFile, loaded));
        return;
    }

    Tavrel::ProgramBank renamed(reloaded);
    renamed.setName(toTavrel(newName));
    compatibilityHandler.updateProgramBankToLatestVersion(renamed);
    renamed.setDefaultProgramIndex(0);
    if (persistenceManager.saveToFile(newFile, renamed).failed())
    {
        showError(saveFailure, again);
        return;
    }
    if (oldFile.remove().failed())
    {
        (void) newFile.remove();
        showError(saveFailure, again);
        return;
    }

    std::optional<ProgramBanksLock> programs;
    programs.emplace(application);
    bank = reloaded;
    bank.setName(toTavrel(newName));
    if (bank.getDefaultProgramIndex() < 0 || bank.getDefaultProgramIndex() >= bank.size())
        bank.setDefaultProgramIndex(0);
    if (isCurrentBank)
    {
        int const kept = bank.getProgramIndex(current.getName());
        if (kept >= 0)
        {
            bank.getProgram(kept).copySettingsFrom(current);
            bank.setDefaultProgramIndex(kept);
        }
        else
        {
            bank.addProgram(current, true);
            if (current.isModified())
                bank.getDefaultProgram().markAsModified();
        }
    }
    programs.reset();
    favorites().updateBankName(oldName, newName);
    send(Message::BankRenamed);
}
