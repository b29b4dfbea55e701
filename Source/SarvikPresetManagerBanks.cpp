/*
 * Adds, removes and renames banks of presets, keeping a bank's file and its copy in memory in
 * step. An operation opens with a dialog whose answer arrives later, in a callback that first
 * checks that the editor still exists. A second method then does the work on the file first and on
 * memory after, so that a failed write or delete leaves the live banks as they were. Programs and
 * banks are added, replaced and removed under ProgramBanksLock, and a message announces the
 * result. Several failures carry a retry that reopens the question.
 */
#include "Source/SarvikPresetManager.h"

#include "Source/SarvikPresetManagerDialogs.h"
#include "Source/SarvikPresetManagerShared.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <optional>
#include <utility>

// The preset manager's bank operations.

using Icon = SarvikPresetManager::Dialogs::Icon;
using namespace SarvikPresetManagerShared;

//==================================================================================================
// Bank operations

void SarvikPresetManager::addBank()
{
    send(Message::AddingBank);

    auto body = std::make_unique<AlertHelper::CustomComponentsContainer>();
    auto bankField = makeField("My Bank");
    auto presetField = makeField(toJuce(getCurrentProgramName()));
    // Ownership of the fields passes to the container below, so these plain pointers are the
    // callback's only way to read them. They are good only as long as the container lives, hence
    // the editor check before they are touched.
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
            // Trimming comes before the checks, so a name made only of blanks counts as empty and
            // is refused.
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

// Creates a bank holding one preset built from the current one, both for the dialog above and for
// addPresetIntoBank when the name entered belongs to no bank. The latter has checked the names
// only for being empty, so reserved names and existing banks or files are caught here. The retry
// reopens whichever form the names came from.
void SarvikPresetManager::addBank(juce::String const& bankName, juce::String const& presetName,
                                  std::function<void()> retry)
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
        showError("A Bank named '" + bankName
                      + "' already exists, please delete it and try again or choose another name.",
                  retry);
        return;
    }
    // A null path ends the operation before anything in memory or on disk has changed.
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
        // The lock covers only the copying of the current program. The file is written from this
        // private copy after the lock is released.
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
        // The removal precedes the addition, so currentBank is last used while the set of banks is
        // still unchanged.
        if (fromTemporary)
            currentBank.removeDefaultProgram();
        banks.addProgramBank(bank, true);
    }
    application.getUndoRedoHandler().resetHistory();
    send(Message::BankAdded);
}

// Takes ownership of the callback, which may be null. A shared pointer holds it because the answer
// is a copyable function; the callback is freed with the last copy of that answer, even if the box
// never answers.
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

// Asks before deleting. An index out of range or a read-only bank is ignored without a message;
// the rule that one bank must remain is checked only after the answer, in removeBankUnchecked.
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

// Returns true only once the bank is gone from disk and memory, which removePreset relies on
// before it announces a removed preset. It does not ask the user, and it does not test for
// read-only banks, so the caller must have done so.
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
    // The selection leaves the bank before it is removed. Deleting bank 3 selects 2; deleting bank
    // 0 selects 1, which exists because at least two banks are required above.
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

// Asks for the new name and checks it; renameBankUnchecked does the work. The old name is captured
// with the index, since the bank may have moved by the time the answer comes.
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
            // An unchanged name ends here, ahead of the reserved-name check, so confirming the
            // dialog without typing raises no error.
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
            // A change of letter case alone, such as "Lead" to "lead", leaves the bank as it is.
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

// Writes the bank under its new name, deletes the old file and only then changes the live bank.
// The bank is found again by oldName, while bankIndex serves only to reopen the dialog on failure.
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
    // The old file is read back below, so a bank that has none yet must be written first.
    if (!writeBankFileIfMissing(bank, oldFile))
    {
        showError(saveFailure, again);
        return;
    }

    // The current program is copied before the live bank is replaced, because that assignment may
    // destroy the original.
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

    // The file gets its own copy, updated to the latest version and with default position 0. The
    // live bank is later taken from reloaded, which keeps its own default position if that is in
    // range.
    Tavrel::ProgramBank renamed(reloaded);
    renamed.setName(toTavrel(newName));
    compatibilityHandler.updateProgramBankToLatestVersion(renamed);
    renamed.setDefaultProgramIndex(0);
    if (persistenceManager.saveToFile(newFile, renamed).failed())
    {
        showError(saveFailure, again);
        return;
    }
    // If the old file cannot be deleted, the new one is taken back, so that the bank does not stay
    // on disk under two names.
    if (oldFile.remove().failed())
    {
        (void)newFile.remove();
        showError(saveFailure, again);
        return;
    }

    // Held in an optional so that the lock can be released before the favorites are updated and
    // the message is sent.
    std::optional<ProgramBanksLock> programs;
    programs.emplace(application);
    bank = reloaded;
    bank.setName(toTavrel(newName));
    if (bank.getDefaultProgramIndex() < 0 || bank.getDefaultProgramIndex() >= bank.size())
        bank.setDefaultProgramIndex(0);
    if (isCurrentBank)
    {
        // The reload brought the settings stored in the file, so the current preset's live
        // settings are put back. If the file holds no preset of that name, the copy is added whole
        // and its modified mark is restored.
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
