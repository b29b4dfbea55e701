/*
 * Lists cabinet archives by name and turns an index into a loaded cabinet, a grid or a speaker
 * load. Construction records the folders, lists and sorts their files, then sets up one cabinet
 * slot, task, thread and lock per entry, so a single index addresses them all. Requests for a
 * cabinet, grid or load go through getCabinet(), which calls loadCabinet() when the entry is not
 * loaded and falls back to the transparent cabinet on failure. The atomic load state of each entry
 * tells readers without the lock whether its slot may be used.
 */
#include "Source/core/cabinet/SarvikCabinetManager.h"

#include "tavrel_core/files/Streams.h"
#include "tavrel_core/zip/ZipFile.h"

using Tavrel::Result;
using Tavrel::String;

namespace
{

std::atomic<SarvikCabinetFolders const*> defaultFolders{nullptr};

} // namespace

//======================================================================================================
String SarvikCabinetManager::CabinetReference::getCabinetNameWithoutMicrophone(CabinetReference const& reference,
                                                                               String const& separator)
{
    // The last separator counts, so a cabinet name may contain the separator itself: with "-",
    // "Blue-Room - Edge" gives "Blue-Room".
    long long const at = reference.name.lastIndexOf(separator);
    if (at < 0)
        return String::empty;
    return reference.name.substring(0, at).trim(L' ');
}

int SarvikCabinetManager::CabinetReference::NameComparator::compare(CabinetReference const& a,
                                                                    CabinetReference const& b) const
{
    return a.name.compareTo(b.name, 0);
}

bool SarvikCabinetManager::CabinetReference::NameComparator::equals(CabinetReference const& a,
                                                                    CabinetReference const& b) const
{
    return a.name.equals(b.name);
}

//======================================================================================================
void SarvikCabinetManager::setDefaultFolders(SarvikCabinetFolders const* folders) noexcept
{
    // Only the pointer is kept. The release store pairs with the acquire load in the default
    // constructor, and a manager already built does not look at it again.
    defaultFolders.store(folders, std::memory_order_release);
}

SarvikCabinetManager::SarvikCabinetManager()
{
    SarvikCabinetFolders const* folders = defaultFolders.load(std::memory_order_acquire);
    if (folders != nullptr)
        addSource(folders->getCabinetFolder(), folders->getCabinetExtension());
    buildCatalogue();
}

SarvikCabinetManager::SarvikCabinetManager(Tavrel::File const& folder, String const& extension)
{
    addSource(folder, extension);
    buildCatalogue();
}

SarvikCabinetManager::~SarvikCabinetManager()
{
    // A running task uses this manager's references, locks and cabinets, so threads are stopped
    // before any of these go.
    for (int i = 0; i < loadThreads.size(); ++i)
        if (loadThreads[i] != nullptr && loadThreads[i]->isThreadRunning())
            loadThreads[i]->stopThread(5000);
    // Threads before the tasks they run, cabinets before nothing else points to them.
    loadThreads.clear();
    loadTasks.clear();
    cabinets.clear();
    locks.clear();
}

void SarvikCabinetManager::addSource(Tavrel::File const& folder, String const& extension)
{
    // Allocated on its own because each catalogue entry keeps a plain pointer to its source.
    auto* source = new CabinetSource();
    source->folder = folder;
    source->extension = extension;
    sources.insertLast(source);
}

void SarvikCabinetManager::buildCatalogue()
{
    for (int s = 0; s < sources.size(); ++s)
    {
        CabinetSource const* source = sources[s];
        if (source->folder.getFullPath().isNullOrEmpty() || !source->folder.existsAsDirectory())
            continue;
        // The file's extension is fetched with or without its dot to match the configured form;
        // otherwise ".vqc" would never equal "vqc".
        bool const withDot = source->extension.startsWithChar(L'.');
        for (Tavrel::FileIterator it = source->folder.iterator(); it.hasNext();)
        {
            Tavrel::File const file = it.next();
            if (!file.existsAsFile() || !file.getFileExtension(withDot).equals(source->extension))
                continue;
            CabinetReference reference;
            reference.source = source;
            reference.name = file.getFileName(false);
            references.insertLast(reference);
        }
    }
    // Sorting has to come before the loop below, which ties tasks, locks and cabinet slots to
    // positions in the catalogue.
    if (references.size() > 1)
        references.sort(CabinetReference::NameComparator::getInstance(), 0, references.size() - 1, true);

    int const n = references.size();
    cabinets.resize(n);
    for (int i = 0; i < n; ++i)
    {
        auto* task = new CabinetLoadTask(*this, i);
        loadTasks.insertLast(task);
        // The thread is only created here, not started; cabinets requested through getCabinet()
        // load on the calling thread.
        loadThreads.insertLast(new Tavrel::Thread(String("Cabinet Loading Thread ") + i, *task));
        locks.insertLast(new Tavrel::CriticalSection());
    }
}

bool SarvikCabinetManager::readFile(CabinetReference const& reference,
                                    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>& bytes) const
{
    CabinetSource const& source = *reference.source;
    String const dot = source.extension.startsWithChar(L'.') ? String::empty : String(".");
    // Joined as text: a listed name is a plain file name of the folder, even one starting with "~".
    Tavrel::File const file(source.folder.getFullPath() + "/" + reference.name + dot + source.extension);
    Tavrel::FileInputStream stream(file);
    if (stream.getResult().failed())
        return false;
    long long const length = stream.getTotalLength();
    // Empty files and files above 256 << 20 = 268435456 bytes are refused before a buffer is
    // filled.
    if (length <= 0 || length > maximumArchiveFileBytes)
        return false;
    // A read that ends early leaves a size different from the length, and counts as failure.
    return stream.readEntireStreamIntoBuffer(bytes, 1 << 20) && bytes.capacity == length;
}

Result SarvikCabinetManager::loadCabinet(int index)
{
    if (index < 0 || index >= references.size())
        return Result::KO;
    CabinetReference& reference = references[index];
    // Held until the function returns, so a second caller for the same cabinet waits, then finds
    // the final state and does not read the file again. Other cabinets have their own locks and
    // can load meanwhile.
    Tavrel::ScopedLock const lock(*locks[index]);
    int const state = reference.loadState.get();
    if (state == CabinetReference::unreadable || state == CabinetReference::invalid)
        return Result::KO;
    if (state == CabinetReference::loaded)
        return Result::OK;

    reference.loadState.set(CabinetReference::loading);
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> bytes;
    if (!readFile(reference, bytes))
    {
        reference.loadState.set(CabinetReference::unreadable);
        return Result::KO;
    }
    SarvikCabinet* cabinet = nullptr;
    {
        // The inner scope ends the archive before the bytes it was built on.
        Tavrel::ZipFile const archive(bytes, SarvikCabinet::archiveLimits());
        cabinet = new SarvikCabinet(archive);
    }
    Result const outcome = cabinet->result;
    // Only a failed cabinet is ever replaced here, and a failed one is never given out.
    cabinets.set(index, cabinet);
    // Set after the cabinet is in its slot: whoever sees "loaded" without the lock must also find
    // the pointer there.
    reference.loadState.set(outcome.success ? CabinetReference::loaded : CabinetReference::invalid);
    return outcome;
}

SarvikCabinet const* SarvikCabinetManager::getCabinet(int index)
{
    if (index < 0 || index >= references.size())
        return getTransparentCabinet();
    if (references[index].getLoadState() != CabinetReference::loaded)
        loadCabinet(index);
    // The state is read again instead of using the load's result, so one test covers every kind of
    // failure.
    if (references[index].getLoadState() != CabinetReference::loaded)
        return getTransparentCabinet();
    return cabinets[index];
}

int SarvikCabinetManager::getCabinetIndex(String const& name) const
{
    for (int i = 0; i < references.size(); ++i)
        if (references[i].name.equals(name))
            return i;
    return -1;
}

int SarvikCabinetManager::getNextValidCabinetIndex(int index, bool load)
{
    int const n = references.size();
    if (n <= 0)
        return -1;
    // With 3 cabinets, index 2 wraps to 0 and index -1 starts at 0.
    int candidate = index + 1 >= n ? 0 : index + 1;
    if (candidate < 0)
        candidate = 0;
    // n tries visit every cabinet once, the starting one last: from 1 of 3 the order is 2, 0, 1.
    // The given index can therefore come back.
    for (int tries = 0; tries < n; ++tries)
    {
        if (load)
            loadCabinet(candidate);
        // Without loading, a cabinet not yet read counts as usable and may still fail later.
        if (isUsable(candidate))
            return candidate;
        candidate = candidate + 1 >= n ? 0 : candidate + 1;
    }
    return -1;
}

int SarvikCabinetManager::getPreviousValidCabinetIndex(int index, bool load)
{
    int const n = references.size();
    if (n <= 0)
        return -1;
    // Both 0 and -1 go to the last cabinet; an index past the end is clamped to it below.
    int candidate = index < 1 ? n - 1 : index - 1;
    if (candidate >= n)
        candidate = n - 1;
    for (int tries = 0; tries < n; ++tries)
    {
        if (load)
            loadCabinet(candidate);
        if (isUsable(candidate))
            return candidate;
        candidate = candidate < 1 ? n - 1 : candidate - 1;
    }
    return -1;
}

void SarvikCabinetManager::resetFailedCabinetsState()
{
    for (int i = 0; i < references.size(); ++i)
    {
        // The exchange touches failed states only. A plain store could mark a loaded cabinet as
        // not loaded, and reloading would replace it while its pointers are in use.
        int expected = CabinetReference::unreadable;
        if (!references[i].loadState.value.compare_exchange_strong(expected, CabinetReference::notLoaded))
        {
            // A failed exchange overwrites the expected value with the current state, so it must
            // be set again.
            expected = CabinetReference::invalid;
            references[i].loadState.value.compare_exchange_strong(expected, CabinetReference::notLoaded);
        }
    }
}

Tavrel::RadialIR4DGrid const* SarvikCabinetManager::getCabinetGrid(int index)
{
    SarvikCabinet const* cabinet = getCabinet(index);
    return cabinet->grid.get() != nullptr ? cabinet->grid.get() : getTransparentGrid();
}

Tavrel::SpeakerReactiveLoad SarvikCabinetManager::getCabinetLoad(int index)
{
    return getCabinet(index)->load;
}

Tavrel::RadialIR4DGrid const* SarvikCabinetManager::getTransparentGrid() const
{
    SarvikCabinet const& transparent = SarvikCabinet::getTransparentCabinet();
    return transparent.grid.get() != nullptr ? transparent.grid.get()
                                             : &SarvikCabinetSource::getSharedTransparentGrid();
}

Tavrel::SpeakerReactiveLoad SarvikCabinetManager::getTransparentLoad() const
{
    return SarvikCabinet::getTransparentCabinet().load;
}
