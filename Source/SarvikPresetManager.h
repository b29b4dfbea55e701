#pragma once

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBankPersistenceManager.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SarvikAudioApplication;

/** The user's operations on presets and banks: which operations the current preset allows,
    changing the current preset, saving, renaming, deleting and reverting presets, the process-wide
    settings clipboard, and creating, renaming and deleting banks, each with its questions and
    alerts. It holds no preset data: banks, the current bank and the current preset are read from
    the application's bridge when needed.

    Bank files live in the presets folder, one per bank, named after the bank with ".bank" added.
    Changing one preset rereads the bank file and writes back only that change, so presets changed
    in memory but never saved stay out of the file. Nothing the user made is lost: a bank file that
    exists but cannot be read is never replaced by the copy in memory, a new bank never replaces a
    file of the same name, and a failed write or rename leaves the files and the banks in memory
    as they were and is reported. Bank names never name a file outside the presets folder.

    Every change is announced by a message of the category "SarvikPresetManager" (types in
    Message::Type), sent synchronously to the attached listeners in attachment order.

    Questions and alerts go through a Dialogs object: the real one shows AlertHelper boxes in the
    application's active editor; tests give scripted ones. Message thread only. */
class SarvikPresetManager : public Tavrel::MessageBroadcaster, public Tavrel::MessageListener
{
public:
    struct Message
    {
        enum Type : int
        {
            AddingBank = 0,           // before the new-bank dialog: the rig's state goes into the program
            AddingPresetIntoBank = 1, // before the "Save Preset" dialog, likewise
            SavingCurrentPreset = 2,  // before the current preset is saved, likewise
            BankAdded = 3,
            BankRenamed = 4,
            BankRemoved = 5,
            PresetAdded = 6,
            PresetRenamed = 7,
            PresetRemoved = 8,
            PresetSaved = 9,
            PresetReverted = 10,
            PresetMetadataEditing = 11,
            ManagerDestroyed = 13
        };

        static char const* getCategory() noexcept;
    };

    /** Where the manager's questions and alerts are shown. Each call returns at once; the answer
        comes later (or at once) on the message thread: 1 for the first button (Return), 0 for the
        last one (Escape), 2 for the middle button of a three-button box. */
    class Dialogs
    {
    public:
        enum class Icon
        {
            Warning,
            Question
        };
        using Answer = std::function<void(int)>;
        /** Tells, when asked later, whether the editor active when it was made still exists. */
        using EditorWatch = std::function<bool()>;

        virtual ~Dialogs() = default;

        virtual EditorWatch watchEditor() = 0;
        virtual void showMessageBox(Icon icon, juce::String const& title, juce::String const& message,
                                    juce::String const& button, Answer answer) = 0;
        virtual void showOkCancelBox(Icon icon, juce::String const& title, juce::String const& message,
                                     juce::String const& ok, juce::String const& cancel, Answer answer) = 0;
        virtual void showYesNoCancelBox(Icon icon, juce::String const& title, juce::String const& message,
                                        juce::String const& yes, juce::String const& no, juce::String const& cancel,
                                        Answer answer) = 0;
        /** The body's fields are read by the answer, before the body is released. */
        virtual void showOkCancelBoxWithCustomComponent(Icon icon, juce::String const& title,
                                                        juce::String const& message, juce::String const& ok,
                                                        juce::String const& cancel,
                                                        std::unique_ptr<AlertHelper::CustomComponentsContainer> body,
                                                        Answer answer) = 0;
    };

    /** The settings clipboard, one for the process: empty until settings are first copied. */
    struct Clipboard
    {
        static std::unique_ptr<Tavrel::Program> program;
    };

    /** With the real boxes, in the application's active editor. */
    SarvikPresetManager(SarvikAudioApplication& application, Tavrel::ProgramBankPersistenceManager& persistence,
                        Tavrel::ProgramBackwardCompatibilityHandler& compatibility);
    /** With other dialogs (tests). */
    SarvikPresetManager(SarvikAudioApplication& application, Tavrel::ProgramBankPersistenceManager& persistence,
                        Tavrel::ProgramBackwardCompatibilityHandler& compatibility, std::unique_ptr<Dialogs> dialogs);
    /** Sends message 13 first. */
    ~SarvikPresetManager() override;

    // Queries about the current preset.
    bool canSaveCurrentPreset();
    bool canSaveAsCurrentPreset();
    bool canEditPresetMetadataCurrentPreset();
    bool canRevertCurrentPreset();
    bool canRenameCurrentPreset();
    bool canDeleteCurrentPreset();
    bool canCopySettingsToClipoardCurrentPreset();
    bool canPasteSettingsFromClipoardCurrentPreset();
    bool canAddToFavoritesCurrentPreset();
    bool isCurrentProgramTemporary() const;
    bool isCurrentProgramReadOnly() const;
    bool isCurrentBankReadOnly() const;
    bool isCurrentProgramModified() const;
    bool isCurrentProgramFavorite() const;
    Tavrel::String getCurrentBankName() const;
    Tavrel::String getCurrentProgramName() const;

    // Preset changes and confirmations.
    void changeCurrentPreset(int bankIndex, int presetIndex);
    void evaluatePresetChange(int bankIndex, int presetIndex, std::function<void()> accept,
                              std::function<void()> cancel) const;
    void evaluateProgramIsTemporary(Tavrel::Program const& program, std::function<void()> accept,
                                    std::function<void()> cancel) const;
    void evaluateProgramOverwrite(juce::String const& presetName, int bankIndex, bool currentBank,
                                  std::function<void()> accept, std::function<void()> cancel) const;

    // Preset operations.
    void savePreset(int bankIndex, int presetIndex);
    void saveCurrentPreset();
    void saveCurrentPresetWithConfirmDialog(bool factoryPresetsToSaveAs);
    void addPresetIntoBank(juce::String const& proposedBankName, bool factoryNote);
    void populateSaveIntoBankMenu(juce::PopupMenu& menu);
    void renamePreset(int bankIndex, int presetIndex);
    void renameCurrentPreset();
    void removePreset(int bankIndex, int presetIndex);
    void removeCurrentPreset();
    void revertPreset(int bankIndex, int presetIndex);
    void revertCurrentPreset();
    void editCurrentPresetMetadata();
    void copySettingsToClipboard(int bankIndex, int presetIndex);
    void copyCurrentSettingsToClipboard();
    void pasteSettingsFromClipboard(int bankIndex, int presetIndex, bool saveAfterwards);
    void pasteSettingsFromClipboard(bool saveAfterwards);
    /** The callback (owned from now on, may be null) hears the answer. */
    void showAlertErrorPresetNameAlreadyUsed(juce::String const& name, juce::ModalComponentManager::Callback* callback);

    // Bank operations.
    void addBank();
    void addBank(juce::String const& bankName, juce::String const& presetName, std::function<void()> retry);
    void showAlertErrorBankNameReserved(juce::String const& name, juce::ModalComponentManager::Callback* callback);
    void removeBank(int bankIndex);
    bool removeBankUnchecked(int bankIndex);
    void renameBank(int bankIndex);

    /** Opens the preset tags editor for a bank and preset; empty until the editor sets it. */
    void setTagEditingCallback(std::function<void(int, int)> callback) { tagEditingCallback = std::move(callback); }

    juce::StringArray const& getReservedBankNames() const noexcept { return reservedBankNames; }
    Dialogs& getDialogs() noexcept { return *dialogs; }

    /** Ids of the "Save Preset" dialog's bank chooser. */
    static constexpr int createNewBankItemId = 2000000;
    static constexpr int firstBankItemId = 1000000;

private:
    struct BankUpdate;

    void send(int type);
    bool isReserved(juce::String const& bankName) const;
    /** The bank file of a bank name, or File::null with the refusal's text. */
    Tavrel::File getBankFile(juce::String const& bankName, juce::String& refusal) const;
    /** The bank file of a bank name, or File::null after the refusal is shown (`afterwards` runs
        once it is closed). */
    Tavrel::File getBankFileOrShowRefusal(juce::String const& bankName, std::function<void()> afterwards = {});
    /** Whether a file is there already (a file that is no registered bank is the user's and never
        replaced); when it is, that is shown (`afterwards` runs once it is closed). */
    bool showErrorIfBankFileExists(Tavrel::File const& file, std::function<void()> afterwards);
    /** A bank never written to disk gets its file first, from a copy of the bank in memory
        brought to the latest version (only its current preset is copied under the banks' lock);
        false when the file is still missing afterwards. */
    bool writeBankFileIfMissing(Tavrel::ProgramBank const& live, Tavrel::File const& file);
    /** A copy of a preset of the live banks, taken under the banks' lock (the current preset is
        written by blocks and host threads). The indices must name a preset. */
    std::unique_ptr<Tavrel::Program> copyOfPreset(int bankIndex, int presetIndex) const;
    /** The alert text of a bank file that cannot be read and is left alone. */
    static juce::String unreadableBankFileText(Tavrel::File const& file, Tavrel::Result const& loaded);
    juce::String getBanksPath() const;
    /** Steps shared by the operations that change one preset of a bank file: the live bank's
        working copy loaded from its file (written first when missing) and the copy to write. False
        with an alert text when the file cannot be named, written or read. */
    bool prepareBankUpdate(int bankIndex, BankUpdate& update, juce::String const& writeFailure, juce::String& error);
    void showError(juce::String const& message, std::function<void()> afterwards = {});
    std::unique_ptr<juce::TextEditor> makeField(juce::String const& text) const;
    void addIntoExistingBank(int bankIndex, juce::String const& presetName, juce::String const& proposedBankName,
                             bool factoryNote);
    void renamePresetUnchecked(int bankIndex, int presetIndex, juce::String const& newName, juce::String const& oldName,
                               Tavrel::Program const& prototype);
    void removePresetUnchecked(int bankIndex, int presetIndex, juce::String const& name);
    void renameBankUnchecked(int bankIndex, juce::String const& oldName, juce::String const& newName);
    int currentBankIndex() const;
    int currentPresetIndex() const;
    bool isCurrent(int bankIndex, int presetIndex) const;
    /** Whether the indices name a preset of a registered bank. */
    bool namesPreset(int bankIndex, int presetIndex) const;

    SarvikAudioApplication& application;
    Tavrel::ProgramBankPersistenceManager& persistenceManager;
    Tavrel::ProgramBackwardCompatibilityHandler& compatibilityHandler;
    juce::StringArray reservedBankNames;
    std::function<void(int, int)> tagEditingCallback;
    std::unique_ptr<Dialogs> dialogs;

    JUCE_DECLARE_NON_COPYABLE(SarvikPresetManager)
};
