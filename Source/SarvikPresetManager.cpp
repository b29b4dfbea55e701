/*
 * Answers what the current preset allows and prepares a bank's file for a change to one preset.
 * "Current" means the default program of the default bank; the queries ask the application for it
 * on every call, so an answer holds only until the selection or the flags change. The file work
 * runs through prepareBankUpdate, which turns a bank name into a file, makes sure that file
 * exists, loads it and leaves a second copy ready to write. Failures on that path come back as
 * text, while the helpers that show a dialog take a continuation to run once it is closed.
 */
#include "Source/SarvikPresetManager.h"

#include "Source/SarvikPresetManagerDialogs.h"
#include "Source/SarvikPresetManagerShared.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"

#include <optional>
#include <utility>

// The preset manager's construction, its helpers and its queries; the preset operations are in
// SarvikPresetManagerPresets.cpp, the bank operations in SarvikPresetManagerBanks.cpp.

using Icon = SarvikPresetManager::Dialogs::Icon;
using namespace SarvikPresetManagerShared;

std::unique_ptr<Tavrel::Program> SarvikPresetManager::Clipboard::program;

char const* SarvikPresetManager::Message::getCategory() noexcept
{
    // Static, so every message carries the same pointer and a listener can compare addresses
    // instead of text.
    static char const* const category = "SarvikPresetManager";
    return category;
}

SarvikPresetManager::SarvikPresetManager(SarvikAudioApplication& app,
                                         Tavrel::ProgramBankPersistenceManager& persistence,
                                         Tavrel::ProgramBackwardCompatibilityHandler& compatibility)
    : SarvikPresetManager(app, persistence, compatibility, std::make_unique<SarvikPresetManagerAlerts>(app))
{}

SarvikPresetManager::SarvikPresetManager(SarvikAudioApplication& app,
                                         Tavrel::ProgramBankPersistenceManager& persistence,
                                         Tavrel::ProgramBackwardCompatibilityHandler& compatibility,
                                         std::unique_ptr<Dialogs> dialogsToUse)
    : application(app),
      persistenceManager(persistence),
      compatibilityHandler(compatibility),
      dialogs(std::move(dialogsToUse))
{
    // Entries must be lower case: isReserved lowers the name it is given and then compares
    // case-sensitively, so "My Favorites" matches this entry, while an entry with a capital could
    // never match.
    reservedBankNames.add("my favorites");
}

SarvikPresetManager::~SarvikPresetManager()
{
    // Sent from the destructor's body, while the members and the broadcaster base still exist, so
    // a listener can still query the manager during delivery.
    send(Message::ManagerDestroyed);
}

void SarvikPresetManager::send(int type)
{
    broadcastMessage(Tavrel::Message(type, Message::getCategory()));
}

//==================================================================================================
// Helpers

int SarvikPresetManager::currentBankIndex() const
{
    return application.getProgramBanks().getDefaultProgramBankIndex();
}

int SarvikPresetManager::currentPresetIndex() const
{
    // An index within the default bank, so it identifies a preset only together with
    // currentBankIndex().
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgramIndex();
}

bool SarvikPresetManager::isCurrent(int bankIndex, int presetIndex) const
{
    return bankIndex == currentBankIndex() && presetIndex == currentPresetIndex();
}

bool SarvikPresetManager::namesPreset(int bankIndex, int presetIndex) const
{
    auto& banks = application.getProgramBanks();
    // The bank index is checked before it is used to reach the bank: with 3 banks, index 3 gives
    // false without touching banks[3]. An empty bank gives false for every preset index.
    return bankIndex >= 0 && bankIndex < banks.size() && presetIndex >= 0 && presetIndex < banks[bankIndex].size();
}

bool SarvikPresetManager::isReserved(juce::String const& bankName) const
{
    return reservedBankNames.contains(bankName.toLowerCase(), false);
}

Tavrel::File SarvikPresetManager::getBankFile(juce::String const& bankName, juce::String& refusal) const
{
    // The null path, not this result, decides whether the name was refused; the result only
    // supplies the reason. On success `refusal` keeps whatever the caller had in it.
    Tavrel::Result outcome(true, "OK", 0);
    Tavrel::File const file = application.getProgramBankFile(toTavrel(bankName), outcome);
    if (file.getFullPath().isNull())
        refusal = "'" + bankName + "' cannot be used as a Bank name: " + toJuce(outcome.message) + ".";
    return file;
}

// Returns without waiting for the alert to be closed, so callers must test the path for null and
// stop; `afterwards` is where a retry belongs. It is dropped when the name is accepted.
Tavrel::File SarvikPresetManager::getBankFileOrShowRefusal(juce::String const& bankName,
                                                           std::function<void()> afterwards)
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
    // The lock lives until the function returns, so the copy is complete before it is released.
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
    // Every bank has a default index of its own, but only the default bank's one is the current
    // preset, so `live` is matched by address first. The range checks keep a bank without a valid
    // default program on the plain copy below.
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
    (void)persistenceManager.saveToFile(file, *firstWrite);
    // Success is judged by the file being there, not by the result of the save.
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
    // The box may answer after this function has returned, so the continuation is moved into the
    // callback. Which button was pressed does not matter, and an empty continuation has to be
    // tested because calling it would throw.
    dialogs->showMessageBox(Icon::Warning, errorTitle, message, closeButton, [afterwards = std::move(afterwards)](int) {
        if (afterwards)
            afterwards();
    });
}

std::unique_ptr<juce::TextEditor> SarvikPresetManager::makeField(juce::String const& text) const
{
    auto field = std::make_unique<juce::TextEditor>();
    // The font is set before the text because a TextEditor applies it to text added afterwards.
    field->setFont(SarvikLookAndFeel::getInstance().getAlertWindowFont().withHeight(13.0f));
    field->setJustification(juce::Justification::centredLeft);
    field->setSize(220, 32);
    // False keeps this initial text from being reported to listeners as a change.
    field->setText(text, false);
    return field;
}

// `update.working` must already carry the bank's name on entry, since the file is derived from it;
// its contents are then loaded from that file. `bankIndex` is not checked here. On false, `error`
// holds the text to show and `update` may be partly filled, so it must not be written.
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

    // The copy is separate so that the index reset and the version update stay out of `working`:
    // if the file gave default index 7, `working` keeps 7 while `toWrite` has 0.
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
    return !banks.getDefaultProgramBank().isReadOnly()
           && !banks.getDefaultProgramBank().getDefaultProgram().isReadOnly()
           && !banks.getDefaultProgramBank().getDefaultProgram().isTemporary();
}

bool SarvikPresetManager::canSaveAsCurrentPreset()
{
    return true;
}

bool SarvikPresetManager::canEditPresetMetadataCurrentPreset()
{
    // Looser than canSaveCurrentPreset(): a temporary preset passes here as long as neither it nor
    // its bank is read-only.
    return !isCurrentProgramReadOnly();
}

bool SarvikPresetManager::canRevertCurrentPreset()
{
    return isCurrentProgramModified();
}

bool SarvikPresetManager::canRenameCurrentPreset()
{
    return canSaveCurrentPreset();
}

bool SarvikPresetManager::canDeleteCurrentPreset()
{
    return canSaveCurrentPreset();
}

bool SarvikPresetManager::canCopySettingsToClipoardCurrentPreset()
{
    return true;
}

bool SarvikPresetManager::canPasteSettingsFromClipoardCurrentPreset()
{
    return Clipboard::program != nullptr;
}

bool SarvikPresetManager::canAddToFavoritesCurrentPreset()
{
    // Read-only does not matter here, so a preset that cannot be saved can still become a
    // favorite.
    return !isCurrentProgramTemporary();
}

bool SarvikPresetManager::isCurrentProgramTemporary() const
{
    return application.getProgramBanks().getDefaultProgramBank().getDefaultProgram().isTemporary();
}

bool SarvikPresetManager::isCurrentProgramReadOnly() const
{
    auto& bank = application.getProgramBanks().getDefaultProgramBank();
    // A read-only bank makes each of its presets read-only, whatever the preset's own flag says.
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
    // Favorites are looked up by bank and preset name, not by index, so the answer depends on both
    // names as they are now.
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
