#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

// The bridge's bank loading: from a folder on reading threads, and in the background on the loader thread.

namespace Tavrel
{
namespace juce_ext
{

namespace
{
bool isThreadAskedToExit()
{
    return juce::Thread::currentThreadShouldExit();
}

/** The most threads that read bank files at once (the calling thread among them). */
constexpr size_t maxBankReadingThreads = 16;
} // namespace

//======================================================================================================
// Bank loader thread

AudioApplication::AsyncProgramBanksLoaderThread::AsyncProgramBanksLoaderThread(AudioApplication& owner,
                                                                               File const& banksFolder,
                                                                               String const& banksExtension,
                                                                               String const& bankName,
                                                                               Program const& prototypeProgram)
    : juce::Thread("AsyncProgramBanksLoaderThread"),
      bridge(owner),
      target(&owner),
      generation(++owner.programBanksLoaderGeneration),
      folder(banksFolder),
      extension(banksExtension),
      defaultBankName(bankName),
      prototype(prototypeProgram),
      loadedBanks(owner.descriptor)
{}

AudioApplication::AsyncProgramBanksLoaderThread::~AsyncProgramBanksLoaderThread()
{
    stopThread(-1);
}

void AudioApplication::AsyncProgramBanksLoaderThread::run()
{
    // Only the thread's own banks are touched here: the audio and message threads keep using the
    // bridge's banks until the message thread takes these over.
    loadBanksFromFolder(loadedBanks, bridge.descriptor, *bridge.persistenceManager,
                        bridge.backwardCompatibilityHandler.get(), folder, extension, prototype);
    for (int i = 0; i < loadedBanks.size() && !threadShouldExit(); ++i)
        bridge.backwardCompatibilityHandler->updateProgramBankToLatestVersion(loadedBanks[i]);
    if (threadShouldExit())
        return;

    juce::WeakReference<AudioApplication> const reference = target;
    std::uint64_t const loader = generation;
    juce::MessageManager::callAsync([reference, loader]() {
        // The bridge may be gone by now, or may have started another loader.
        if (auto* application = reference.get())
            application->takeOverLoadedBanks(loader);
    });
}

//======================================================================================================
// Bank files

int AudioApplication::loadBanksFromFolder(ProgramBankAggregator& banks,
                                          ApplicationDescriptor const* applicationDescriptor,
                                          ProgramBankPersistenceManager const& manager,
                                          ProgramBackwardCompatibilityHandler const* handler, File const& folder,
                                          String const& extension, Program const& prototype)
{
    if (!folder.existsAsDirectory())
        return 0;

    Array<File> entries;
    for (FileIterator it = folder.iterator(); it.hasNext();)
    {
        if (isThreadAskedToExit())
            return 0;
        File const entry = it.next();
        if (!entry.isReferenceToFolder())
            entries.add(entry);
    }
    if (entries.size() > 1)
        entries.sort(File::CaseInsensitiveTypeAndNameComparator::getInstance(), 0, entries.size() - 1, true);

    bool const withDot = extension.startsWithChar(L'.');
    std::vector<File> files;
    for (auto const& entry : entries)
        if (entry.getFileExtension(withDot).equals(extension))
            files.push_back(entry);

    // Reading a bank (parsing its file, building every program from the prototype) is nearly all
    // the cost of registering, and the files are independent: they are read on several threads,
    // each file by one thread into a bank of its own, then added in their order here. Reading
    // stops between files when the calling thread is asked to exit.
    juce::Thread* const caller = juce::Thread::getCurrentThread();
    auto const askedToExit = [caller] { return caller != nullptr && caller->threadShouldExit(); };
    std::vector<std::unique_ptr<ProgramBank>> read(files.size());
    std::atomic<size_t> next{0};
    auto const readFiles = [&] {
        for (size_t i = next.fetch_add(1); i < files.size() && !askedToExit(); i = next.fetch_add(1))
        {
            auto bank = std::make_unique<ProgramBank>("Default", prototype, applicationDescriptor);
            if (manager.updateFileFormatToLatestVersion(files[i], prototype, handler).failed()
                || manager.loadFromFile(files[i], *bank, handler).failed())
                continue;
            bank->sortProgramsByName();
            read[i] = std::move(bank);
        }
    };
    size_t const cores = std::max(1u, std::thread::hardware_concurrency());
    size_t const helpers = std::min({cores, files.size(), maxBankReadingThreads}) - (files.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
    {
        try
        {
            threads.emplace_back(readFiles);
        }
        catch (std::system_error const&)
        {
            break; // no thread to be had: the calling thread reads the rest
        }
    }
    readFiles();
    for (auto& thread : threads)
        thread.join();

    int added = 0;
    for (auto& bank : read)
    {
        if (isThreadAskedToExit())
            return added;
        if (bank == nullptr)
            continue;
        // What addProgramBank does, without copying the programs: a bank of the same name takes
        // the contents in place, a new one is appended (the default only when there is none).
        int index = banks.getProgramBankIndex(bank->getName());
        if (index < 0)
        {
            banks.addProgramBank(ProgramBank(bank->getName(), bank->getPrototypeProgram(), applicationDescriptor),
                                 false);
            index = banks.getProgramBankIndex(bank->getName());
        }
        if (index >= 0)
            banks[index].swapContents(*bank);
        ++added;
    }
    return added;
}

int AudioApplication::addProgramBanksFromFolder(File const& folder, String const& extension, Program const& prototype)
{
    BankShapeChange const programs(*this);
    return loadBanksFromFolder(programBanks, descriptor, *persistenceManager, backwardCompatibilityHandler.get(),
                               folder, extension, prototype);
}

void AudioApplication::registerProgramBanks(File const& folder, String const& extension, String const& defaultBankName,
                                            Program const& prototype, bool createDefaultBank)
{
    addProgramBanksFromFolder(folder, extension, prototype);
    {
        BankShapeChange const programs(*this);
        int const named = programBanks.getProgramBankIndex(defaultBankName);
        if (named >= 0)
            programBanks.setDefaultProgramBankIndex(named);
        if (programBanks.size() == 0 && createDefaultBank)
            programBanks.addProgramBank(ProgramBank(defaultBankName, prototype, descriptor), true);
    }
    onProgramBanksRegistered();
}

void AudioApplication::registerProgramBanksAsync(File const& folder, String const& extension,
                                                 String const& defaultBankName, Program const& prototype,
                                                 bool createDefaultBank)
{
    if (createDefaultBank)
    {
        BankShapeChange const programs(*this);
        programBanks.addProgramBank(ProgramBank(defaultBankName, prototype, descriptor), true);
        programBanks.setDefaultProgramBankIndex(programBanks.getProgramBankIndex(defaultBankName));
    }
    programBanksLoaderThread.reset(); // stops a previous loader first
    programBanksLoaderThread =
        std::make_unique<AsyncProgramBanksLoaderThread>(*this, folder, extension, defaultBankName, prototype);
    programBanksLoaderThread->startThread();
}

void AudioApplication::takeOverLoadedBanks(std::uint64_t loaderGeneration)
{
    // A loader replaced since it posted this (or a bridge that no longer loads) has nothing to give.
    if (programBanksLoaderThread == nullptr || loaderGeneration != programBanksLoaderGeneration)
        return;
    // The loader posted this as its last step; once it has exited its banks are ours to read.
    programBanksLoaderThread->waitForThreadToExit(-1);
    ProgramBankAggregator& loadedBanks = programBanksLoaderThread->loadedBanks;

    Program current(currentProgram());
    {
        BankShapeChange const programs(*this);
        for (int i = 0; i < loadedBanks.size(); ++i)
            programBanks.addProgramBank(loadedBanks[i], false);
    }
    refreshProgramBanksRetainingState(current);
    if (!restoredProgram.isNull())
    {
        Program restored(*restoredProgram);
        refreshProgramBanksRetainingState(restored);
    }
    onProgramBanksRegistered();
}

void AudioApplication::updateProgramBanksToLatestVersion() const
{
    for (int i = 0; i < programBanks.size(); ++i)
    {
        if (isThreadAskedToExit())
            break;
        backwardCompatibilityHandler->updateProgramBankToLatestVersion(
            const_cast<ProgramBankAggregator&>(programBanks)[i]);
    }
}

File AudioApplication::getProgramBankFile(String const& bankName, Result& outcome) const
{
    return JSONProgramBankPersistenceManager::getBankFile(getProperties().getProgramBanksFolder(), bankName, ".bank",
                                                          outcome);
}

} // namespace juce_ext
} // namespace Tavrel
