/*
 * Holds the preset and global MIDI bindings and learns new ones from incoming messages. Edits
 * change the working maps under the lock and then publish a copy of both as a snapshot, which
 * readers reach through an atomic pointer without locking; replaced snapshots are kept until no
 * reader is counted. startLearningLoop arms a target, and a message then completes it either
 * directly through saveCurrentLearning or in two steps, recorded by postLearntMessage and stored
 * later by applyPendingLearning. Listeners are told and files are written after the lock has been
 * released.
 */
#include "tavrel_components/midi/MidiLearnHandler.h"

namespace Tavrel
{

String const MidiLearnHandler::globalBindingsFileName("GlobalMidiBindings.vqmb");
String const MidiLearnHandler::presetBindingsMetadataKey("MIDI Bindings");

namespace
{
using Bindings = MidiBindingMaps::Bindings;
using Map = MidiBindingMaps::Map;

// Marks a word that holds a message. Without it, control change 0 of generation 0 would pack to
// zero and look like no message at all.
constexpr std::uint64_t pendingFlag = std::uint64_t(1) << 63;

/** Removes, from every set of the map, the bindings the predicate picks. */
template <typename Predicate>
bool removeWhere(Map& map, Predicate const& picks)
{
    bool removed = false;
    for (int b = 0; b < map.buckets.size(); ++b)
    {
        for (Map::Entry* e = map.buckets[b]; e != nullptr; e = e->next)
        {
            Bindings& bindings = e->value;
            // Walks backwards so that a removal does not shift bindings still to be visited. A set
            // that becomes empty stays in the map with its key, so lookups have to test the size
            // as well.
            for (int i = bindings.size() - 1; i >= 0; --i)
            {
                if (picks(e->key, bindings[i]))
                {
                    bindings.remove(i);
                    removed = true;
                }
            }
        }
    }
    return removed;
}

// Keeps out None (3) and any stray value, which mapFor would otherwise treat as a program change.
bool isLearnableKind(std::int32_t kind) noexcept
{
    return kind == MidiMessageType::ControlChange || kind == MidiMessageType::ProgramChange;
}

Bindings const& emptyBindings()
{
    // A shared empty set lets select return a reference even when the number has no binding.
    static Bindings const none(0);
    return none;
}
} // namespace

//======================================================================================================
bool MidiBindingsSnapshot::hasCCBinding(unsigned char number) const noexcept
{
    return MidiBindingMaps::hasBindings(preset.cc, number) || MidiBindingMaps::hasBindings(global.cc, number);
}

bool MidiBindingsSnapshot::hasPCBinding(unsigned char number) const noexcept
{
    return MidiBindingMaps::hasBindings(preset.pc, number) || MidiBindingMaps::hasBindings(global.pc, number);
}

// The reference can point into this snapshot, so a caller must hold its ReadAccess for as long as
// it uses the set.
MidiBindingsSnapshot::Bindings const& MidiBindingsSnapshot::getCCBindings(unsigned char number) const noexcept
{
    return select(MidiMessageType::ControlChange, number);
}

MidiBindingsSnapshot::Bindings const& MidiBindingsSnapshot::getPCBindings(unsigned char number) const noexcept
{
    return select(MidiMessageType::ProgramChange, number);
}

// A non-empty preset set hides the global set of the same number; the two are not merged. With one
// preset binding and two global ones on control change 7, the result is the single preset binding.
// An empty preset set, as left by a removal, hides nothing.
MidiBindingsSnapshot::Bindings const& MidiBindingsSnapshot::select(std::int32_t messageType,
                                                                   unsigned char number) const noexcept
{
    Bindings const* const presetSet = MidiBindingMaps::find(preset.mapFor(messageType), number);
    if (presetSet != nullptr && presetSet->size() > 0)
        return *presetSet;
    Bindings const* const globalSet = MidiBindingMaps::find(global.mapFor(messageType), number);
    return globalSet != nullptr ? *globalSet : emptyBindings();
}

//======================================================================================================
MidiLearnHandler::ReadAccess::ReadAccess(MidiLearnHandler const& handler) noexcept : owner(handler)
{
    // Announce the reader before taking the pointer: a writer that swaps the pointer and then
    // finds no reader knows that nobody holds any of the snapshots it retired.
    owner.readers.fetch_add(1, std::memory_order_seq_cst);
    // Sequential consistency on both sides leaves two outcomes: the writer sees this reader in the
    // count and keeps the old snapshots, or this load already returns the new pointer. Weaker
    // ordering could allow a reader to hold a snapshot that is being deleted.
    snapshot = owner.published.load(std::memory_order_seq_cst);
}

MidiLearnHandler::ReadAccess::~ReadAccess()
{
    // Leaving frees nothing, even for the last reader. Retired snapshots wait for the next
    // publication or a call to releaseOldSnapshots, so deletion stays off the reading side.
    owner.readers.fetch_sub(1, std::memory_order_seq_cst);
}

//======================================================================================================
File MidiLearnHandler::getGlobalBindingsFile(File const& presetsFolder)
{
    return presetsFolder.getChildFile(globalBindingsFileName);
}

MidiLearnHandler::MidiLearnHandler(Program const& prototypeProgram, File const& globalBindingsFile,
                                   String const& presetBindingsKey)
    : prototype(prototypeProgram),
      globalFile(globalBindingsFile),
      presetKey(presetBindingsKey)
{
    {
        // An empty snapshot is published before the file is tried, so readers find a valid pointer
        // even when the import fails. The block ends first because the import takes the lock
        // itself.
        ScopedLock const held(lock);
        publishLocked();
    }
    importGlobalBindingsFromFile(globalFile); // a missing or unreadable file leaves them empty
}

MidiLearnHandler::~MidiLearnHandler()
{
    // The reader count is not consulted here, so no ReadAccess may still be alive when the handler
    // is destroyed.
    delete published.exchange(nullptr);
    for (int i = 0; i < retired.size(); ++i)
        delete retired[i];
}

// The caller must hold the lock, which guards the working maps and the retired list. Each edit has
// to end here, or readers keep seeing the state before it.
void MidiLearnHandler::publishLocked()
{
    auto* const fresh = new MidiBindingsSnapshot();
    // Both maps are copied even if only one changed, so a reader sees the two scopes as they stood
    // at the same moment.
    fresh->preset = presetMaps;
    fresh->global = globalMaps;
    // The exchange must come before the reader count is checked; in the other order a reader could
    // arrive in between and pick up the old pointer. The old pointer is null only on the first
    // publication.
    MidiBindingsSnapshot const* const old = published.exchange(fresh, std::memory_order_seq_cst);
    if (old != nullptr)
        retired.add(old);
    releaseOldSnapshotsLocked();
}

void MidiLearnHandler::releaseOldSnapshotsLocked()
{
    // The count does not say which snapshot a reader holds, so a single active reader postpones
    // the release of all of them, even if it entered after the swap.
    if (retired.size() == 0 || readers.load(std::memory_order_seq_cst) != 0)
        return;
    for (int i = 0; i < retired.size(); ++i)
        delete retired[i];
    retired.clear();
}

void MidiLearnHandler::releaseOldSnapshots()
{
    // Frees what a publication had to leave behind because a reader was active at the time. The
    // lock is needed because the retired list is shared with the publishing side.
    ScopedLock const held(lock);
    releaseOldSnapshotsLocked();
}

//======================================================================================================
void MidiLearnHandler::startLearningLoop(MidiBinding binding, MidiMessageReference const* replace)
{
    // Tap tempo works on the interval between messages, so the flag is forced on whatever the
    // caller passed.
    if (binding.parameterIndex == MidiBinding::SpecialParameterId::TapTempo)
        binding.tap = true;
    {
        ScopedLock const held(lock);
        learningBinding = binding;
        // Without a message to replace, a default target is stored, so one left over from an
        // earlier loop cannot take effect.
        replaceTarget = replace != nullptr
                            ? ReplaceTarget{binding.parameterIndex, replace->messageType, replace->messageNumber}
                            : ReplaceTarget{};
        // A new generation marks messages recorded for the previous loop as outdated, and clearing
        // the pending word discards one that is already waiting.
        learningGeneration.fetch_add(1, std::memory_order_acq_rel);
        pending.store(0, std::memory_order_release);
    }
    // Set last, so that a thread which sees the flag raised by this store also sees the new
    // generation.
    learning.store(true, std::memory_order_release);
}

void MidiLearnHandler::stopLearningLoop() noexcept
{
    // Only the flag is cleared. A message already recorded stays pending and can still be applied.
    learning.store(false, std::memory_order_release);
}

std::optional<MidiBinding> MidiLearnHandler::saveCurrentLearning(MidiLearnMessage message, bool stopLearning)
{
    if (!isLearning() || !isLearnableKind(message.messageType) || message.messageNumber > 127)
        return std::nullopt;
    // Storing comes before stopping, so listeners called from store run while the learning flag is
    // still set. Without `stopLearning` the loop stays armed and the next message is bound to the
    // same target.
    std::optional<MidiBinding> const stored = store(message);
    if (stopLearning)
        stopLearningLoop();
    return stored;
}

// Works on atomics alone and takes no lock, so it does not wait for an edit in progress. The maps
// stay unchanged until applyPendingLearning runs.
bool MidiLearnHandler::postLearntMessage(MidiLearnMessage const& message, bool stopLearning) noexcept
{
    if (!isLearnableKind(message.messageType) || message.messageNumber > 127)
        return false;
    // The loop is read before the flag: should the loop be re-armed in between, the message is
    // recorded for the old loop and completes nothing, rather than binding the new target.
    std::uint64_t const generation = learningGeneration.load(std::memory_order_acquire);
    if (stopLearning)
    {
        // Of several threads posting at once, the exchange lets just one switch the flag from true
        // to false; the others return false, so one loop records one message.
        bool expected = true;
        if (!learning.compare_exchange_strong(expected, false, std::memory_order_acq_rel))
            return false;
    }
    else if (!isLearning())
        return false;

    // The number fills bits 0 to 7, the kind bits 8 to 15, the low half of the generation bits 16
    // to 47, and bit 63 is the flag. Control change 7 in generation 3 becomes 0x8000000000030007.
    // A recorded message that has not been applied yet is overwritten.
    pending.store(pendingFlag | ((generation & 0xffffffffu) << 16)
                      | (static_cast<std::uint64_t>(message.messageType & 0xff) << 8) | message.messageNumber,
                  std::memory_order_release);
    return true;
}

std::optional<MidiBinding> MidiLearnHandler::applyPendingLearning()
{
    // Taking the word and clearing it in one step means a recorded message is applied at most
    // once.
    std::uint64_t const recorded = pending.exchange(0, std::memory_order_acq_rel);
    if ((recorded & pendingFlag) == 0)
        return std::nullopt;
    auto const generation = static_cast<std::uint32_t>((recorded >> 16) & 0xffffffffu);
    // A message recorded in generation 3 is dropped if the loop has since been armed again as
    // generation 4; it was meant for the earlier target.
    if (generation != learningGeneration.load(std::memory_order_acquire))
        return std::nullopt;
    // The value and velocity were not recorded and keep their zero defaults; store reads only the
    // kind and the number.
    MidiLearnMessage message;
    message.messageType = static_cast<std::int32_t>((recorded >> 8) & 0xff);
    message.messageNumber = static_cast<std::uint8_t>(recorded & 0xff);
    return store(message);
}

std::optional<MidiBinding> MidiLearnHandler::store(MidiLearnMessage const& message)
{
    MidiBinding binding;
    bool global = false;
    {
        ScopedLock const held(lock);
        // Target, range and data come from the armed binding; the message supplies only the kind
        // and the number.
        binding = learningBinding;
        binding.messageType = static_cast<MidiMessageType::Value>(message.messageType);
        binding.messageNumber = message.messageNumber;
        learningBinding = binding;

        int const p = binding.parameterIndex;
        bool const special = binding.isSpecial();
        global = binding.type != MidiBinding::Type::Preset;
        MidiBindingMaps& scope = mapsFor(!global);
        unsigned char const number = message.messageNumber;

        // A special function takes a global message for itself.
        if (special)
            globalMaps.mapFor(message.messageType).removeEntry(number);
        // A global message drives either special functions or parameters, not both.
        if (global && !special)
            removeSpecialBindingsLocked(message.messageType, number);

        // Decides which older bindings in this scope give way. A special function other than the
        // user-selected preset loses all its messages: tap tempo on control change 20, relearnt
        // with 21, keeps only 21. Otherwise a given replacement removes just that one binding. An
        // ordinary parameter without a replacement loses nothing, so it can be driven by several
        // messages.
        if ((special && p != MidiBinding::SpecialParameterId::PresetUserSelected) || replaceTarget.messageNumber >= 0)
        {
            if (special && p != MidiBinding::SpecialParameterId::PresetUserSelected)
            {
                // One message per scope for such a function.
                auto const sameTarget = [p](unsigned char, MidiBinding const& b) { return b.parameterIndex == p; };
                removeWhere(scope.cc, sameTarget);
                removeWhere(scope.pc, sameTarget);
            }
            else if (isLearnableKind(replaceTarget.messageType))
            {
                // Only the named message is given up: a parameter moved from control change 7 to 8
                // keeps another binding on 9.
                ReplaceTarget const old = replaceTarget;
                removeWhere(scope.mapFor(old.messageType), [old](unsigned char, MidiBinding const& b) {
                    return b.parameterIndex == old.parameterIndex && b.messageNumber == old.messageNumber;
                });
            }
        }
        else if (p == MidiBinding::SpecialParameterId::PresetUserSelected)
        {
            // The data tells which preset is meant, so only bindings with equal data are removed
            // and those selecting other presets stay.
            Variant const data = binding.data;
            auto const samePreset = [p, &data](unsigned char, MidiBinding const& b) {
                return b.parameterIndex == p && b.data == data;
            };
            removeWhere(scope.cc, samePreset);
            removeWhere(scope.pc, samePreset);
        }

        // Has to follow the removals: add keeps a binding of the same target already in the
        // number's set, so an old one left there would win over the new one.
        scope.add(binding, number);
        publishLocked();
    }
    // Runs after the block because writing the file takes the lock again, and the slow disk work
    // should not hold up other users of the maps.
    if (global)
        persistIgnoringFailure();
    notifyListeners(binding, MidiBindingChangeType::Learnt);
    return binding;
}

//======================================================================================================
bool MidiLearnHandler::removeSpecialBindingsLocked(std::int32_t messageType, unsigned char number)
{
    Map& map = globalMaps.mapFor(messageType == MidiMessageType::ControlChange ? MidiMessageType::ControlChange
                                                                               : MidiMessageType::ProgramChange);
    // removeWhere visits each set in the map, so the predicate itself has to compare the key to
    // confine the removal to one number.
    return removeWhere(map,
                       [number](unsigned char key, MidiBinding const& b) { return key == number && b.isSpecial(); });
}

void MidiLearnHandler::removeSpecialParameterBindingsByMessageReference(MidiMessageReference const& reference)
{
    {
        ScopedLock const held(lock);
        // A snapshot is published only if something was removed, whereas the global file is
        // written in either case. Listeners are not told.
        if (removeSpecialBindingsLocked(reference.messageType, reference.messageNumber))
            publishLocked();
    }
    persistIgnoringFailure();
}

void MidiLearnHandler::setBindingMinOrMaxValue(int parameterIndex, float value, bool preset, bool max)
{
    MidiBinding changed;
    {
        ScopedLock const held(lock);
        MidiBinding* found = nullptr;
        // The control change map is searched before the program change map, and only the first
        // match is altered, even if the parameter is bound to several messages.
        for (Map* map : {&mapsFor(preset).cc, &mapsFor(preset).pc})
        {
            for (int b = 0; b < map->buckets.size() && found == nullptr; ++b)
            {
                for (Map::Entry* e = map->buckets[b]; e != nullptr && found == nullptr; e = e->next)
                {
                    for (int i = 0; i < e->value.size(); ++i)
                    {
                        if (e->value[i].parameterIndex == parameterIndex)
                        {
                            // This points into the working map, so it may be used only while the
                            // lock is held and the set is unchanged.
                            found = &e->value[i];
                            break;
                        }
                    }
                }
            }
            if (found != nullptr)
                break;
        }
        // With no binding for the parameter nothing is published, announced or written.
        if (found == nullptr)
            return;
        (max ? found->max : found->min) = value;
        // Copied under the lock, so the listeners receive a value that later edits cannot alter.
        changed = *found;
        publishLocked();
    }
    notifyListeners(changed, max ? MidiBindingChangeType::MaximumChanged : MidiBindingChangeType::MinimumChanged);
    if (!preset)
        persistIgnoringFailure();
}

MidiBinding MidiLearnHandler::removeBindingLocked(int parameterIndex, MidiMessageReference const& reference,
                                                  bool preset)
{
    Map& map = mapsFor(preset).mapFor(reference.messageType == MidiMessageType::ControlChange
                                          ? MidiMessageType::ControlChange
                                          : MidiMessageType::ProgramChange);
    // Every set of the map is scanned and the binding's own number compared, rather than looking
    // the number up by key.
    for (int b = 0; b < map.buckets.size(); ++b)
    {
        for (Map::Entry* e = map.buckets[b]; e != nullptr; e = e->next)
        {
            Bindings& bindings = e->value;
            for (int i = bindings.size() - 1; i >= 0; --i)
            {
                MidiBinding const& candidate = bindings[i];
                if (candidate.parameterIndex == parameterIndex && candidate.messageNumber == reference.messageNumber)
                {
                    // Taken out by value, because the caller still needs the binding after the set
                    // has let go of it.
                    MidiBinding removed = bindings.remove(i);
                    publishLocked();
                    return removed;
                }
            }
        }
    }
    // The empty binding has parameter index -1, which callers test for to tell that nothing was
    // removed.
    return MidiBinding();
}

MidiBinding MidiLearnHandler::removeBinding(int parameterIndex, MidiMessageReference const& reference, bool preset)
{
    MidiBinding removed;
    {
        ScopedLock const held(lock);
        removed = removeBindingLocked(parameterIndex, reference, preset);
    }
    // Only a global binding that was really removed causes a file write. Listeners are left to the
    // two public wrappers, which know the scope.
    if (!preset && removed.parameterIndex >= 0)
        persistIgnoringFailure();
    return removed;
}

MidiBinding MidiLearnHandler::removePresetBinding(int parameterIndex, MidiMessageReference const& reference)
{
    MidiBinding const removed = removeBinding(parameterIndex, reference, true);
    if (removed.parameterIndex >= 0)
        notifyListeners(removed, MidiBindingChangeType::Removed);
    return removed;
}

MidiBinding MidiLearnHandler::removeGlobalBinding(int parameterIndex, MidiMessageReference const& reference)
{
    MidiBinding const removed = removeBinding(parameterIndex, reference, false);
    if (removed.parameterIndex >= 0)
        notifyListeners(removed, MidiBindingChangeType::Removed);
    return removed;
}

//======================================================================================================
bool MidiLearnHandler::hasCCBinding(unsigned char number) const
{
    // Asks the working maps under the lock, whereas getCCBindings reads the published snapshot
    // without it.
    ScopedLock const held(lock);
    return MidiBindingMaps::hasBindings(presetMaps.cc, number) || MidiBindingMaps::hasBindings(globalMaps.cc, number);
}

bool MidiLearnHandler::hasPCBinding(unsigned char number) const
{
    ScopedLock const held(lock);
    return MidiBindingMaps::hasBindings(presetMaps.pc, number) || MidiBindingMaps::hasBindings(globalMaps.pc, number);
}

MidiLearnHandler::Bindings MidiLearnHandler::getCCBindings(unsigned char number) const
{
    ReadAccess const view(*this);
    // Returned by value on purpose: the copy is made before `view` is destroyed, while the
    // snapshot is still protected. A reference could dangle as soon as a writer released the
    // snapshot.
    return view->getCCBindings(number);
}

MidiLearnHandler::Bindings MidiLearnHandler::getPCBindings(unsigned char number) const
{
    ReadAccess const view(*this);
    return view->getPCBindings(number);
}

std::optional<MidiBinding> MidiLearnHandler::getBinding(MidiBinding::Type::Value type,
                                                        MidiMessageType::Value messageType, int parameterIndex,
                                                        unsigned char number) const
{
    if ((type != MidiBinding::Type::Preset && type != MidiBinding::Type::Global) || !isLearnableKind(messageType))
        return std::nullopt;
    ScopedLock const held(lock);
    // Looks only in the scope asked for; there is no fallback from preset to global as in the
    // snapshot's lookup.
    Bindings const* const bindings =
        MidiBindingMaps::find(mapsFor(type == MidiBinding::Type::Preset).mapFor(messageType), number);
    if (bindings == nullptr)
        return std::nullopt;
    for (int i = 0; i < bindings->size(); ++i)
    {
        if ((*bindings)[i].parameterIndex == parameterIndex)
            return (*bindings)[i];
    }
    return std::nullopt;
}

//======================================================================================================
void MidiLearnHandler::exportBindingsToJSON(Variant& object, bool preset) const
{
    ScopedLock const held(lock);
    MidiBindingsJSON::write(mapsFor(preset), prototype, object);
}

Result MidiLearnHandler::importBindingsFromJSON(Variant const& json, bool preset)
{
    // Read and check everything before anything is published.
    MidiBindingMaps fresh;
    // Uses the default handling, so single invalid elements are dropped and the import still
    // succeeds with the rest.
    Result const read =
        MidiBindingsJSON::read(json, prototype, preset ? MidiBinding::Type::Preset : MidiBinding::Type::Global, fresh);
    if (read.failed())
        return read;
    ScopedLock const held(lock);
    // The import replaces the whole scope rather than merging into it. Listeners are not told, and
    // importing global bindings this way does not write the global file.
    mapsFor(preset).swapWith(fresh);
    publishLocked();
    return Result::ok();
}

Result MidiLearnHandler::importGlobalBindingsFromFile(File const& file)
{
    MidiBindingMaps fresh;
    // The file is read and parsed before the lock is taken, so other threads wait only for the
    // swap and the publication.
    Result const read = MidiBindingsJSON::readFile(file, prototype, MidiBinding::Type::Global, fresh);
    if (read.failed())
        return read;
    ScopedLock const held(lock);
    globalMaps.swapWith(fresh);
    publishLocked();
    return Result::ok();
}

Result MidiLearnHandler::exportGlobalBindingsToFile(File const& file) const
{
    String text;
    {
        // The lock covers only the making of the text, which gives a consistent state; the disk
        // write follows without it.
        ScopedLock const held(lock);
        text = MidiBindingsJSON::toText(globalMaps, prototype);
    }
    return MidiBindingsJSON::writeFile(
        file, text, "\nCheck your user permission for the selected folder and the available drive space.");
}

Result MidiLearnHandler::persistGlobalBindings() const
{
    String text;
    {
        ScopedLock const held(lock);
        text = MidiBindingsJSON::toText(globalMaps, prototype);
    }
    // The folder is created on demand. If that fails, the write below reports the error, so the
    // result of the creation is not needed here.
    File const folder = globalFile.getParentDirectory();
    if (!folder.getFullPath().isNullOrEmpty() && !folder.existsAsDirectory())
        folder.createDirectory();
    return MidiBindingsJSON::writeFile(globalFile, text, nullptr);
}

void MidiLearnHandler::persistIgnoringFailure() const
{
    // The bindings in memory stay changed when the file cannot be written.
    static_cast<void>(persistGlobalBindings());
}

bool MidiLearnHandler::copyPresetBindingsIntoProgram(Program& program) const
{
    // Only a program that already carries the key is updated; any other is left untouched.
    if (!program.containsMetadata(presetKey))
        return false;
    // Starting from an empty object replaces the stored bindings completely. Without preset
    // bindings an empty object is stored, so old ones do not linger in the program.
    Variant object(Variant::Type::Object);
    exportBindingsToJSON(object, true);
    program.setMetadataValue(presetKey, object);
    return true;
}

void MidiLearnHandler::clearPresetBindings()
{
    ScopedLock const held(lock);
    // Once this is published, global bindings that were hidden by preset ones on the same number
    // take effect again. Listeners are not told of the removed bindings.
    presetMaps.clear();
    publishLocked();
}

} // namespace Tavrel
