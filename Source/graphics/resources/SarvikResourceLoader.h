#pragma once

#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/runtime/CriticalSection.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_core/text/String.h"
#include "tavrel_core/zip/ZipFile.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

/** Opens the plug-in's resource archives (zip files of PNG pictures with the extension "rsc" in
    the resources folder) and caches what it read, for every plug-in instance of the process.

    Each archive is opened once, on the first request that names it, and kept until the process
    ends, also when its file is missing (it then has no entries until the plug-in is loaded again).
    Each entry is extracted once, on its first request, and its bytes are kept as long as their
    archive; pictures are decoded through JUCE's image cache, keyed by the address of those bytes,
    so a picture still alive or recently used is handed out again without decoding.

    Archive files are read from outside: an entry that is too large, does not extract, is not a PNG
    file, or whose header claims a size no picture of ours has gives a null image, and the archive
    writes one line to JUCE's log the first time one of its entries fails. A missing archive or
    entry gives a null image without a message. Entry names are only looked up in the archive's
    directory, never used as paths. Any thread may ask. */
class SarvikResourceLoader : public Tavrel::Singleton<SarvikResourceLoader>
{
public:
    /** One archive file and the entries extracted from it. */
    class Archive
    {
    public:
        /** Opens the zip file (a missing or unreadable file gives an archive without entries);
            with the preload flag every entry is extracted at once, in directory order. */
        Archive(juce::File const& file, bool preload);
        ~Archive();

        Archive(Archive const&) = delete;
        Archive& operator=(Archive const&) = delete;

        /** The entry's bytes (`data`, with the count in getBinaryFileSize), extracted on the first
            request and kept as long as the archive; null when the archive has no entry of exactly
            that name or the entry does not extract (nothing is kept then, so a later request looks
            again). */
        Tavrel::HeapBlock<unsigned char>* getBinaryFile(Tavrel::String const& name);

        /** How many bytes of the block are the entry's (blocks may be larger). */
        std::size_t getBinaryFileSize(Tavrel::HeapBlock<unsigned char> const* block) const;

        int getNumEntries() const;
        /** Entries extracted so far (each at most once). */
        int getNumExtractedEntries() const;

        /** Writes one line to JUCE's log naming the archive and the entry, the first time only. */
        void reportDamagedEntry(Tavrel::String const& name);

        juce::File const& getFile() const noexcept { return file; }

    private:
        Tavrel::HeapBlock<unsigned char>* extract(Tavrel::ZipFile::Entry const& entry);

        juce::File const file;
        Tavrel::ScopedPointer<Tavrel::ZipFile> zip;
        Tavrel::HashMap<Tavrel::String, Tavrel::HeapBlock<unsigned char>*> entriesByName{16, 0.75f};
        Tavrel::OwnedPointersArray<Tavrel::HeapBlock<unsigned char>> blocks;
        Tavrel::HashMap<Tavrel::HeapBlock<unsigned char> const*, std::size_t> sizes{16, 0.75f};
        mutable Tavrel::CriticalSection lock;
        std::atomic<bool> damageReported{false};
    };

    SarvikResourceLoader() = default;
    ~SarvikResourceLoader();

    /** The entry `imageName` of the archive named `archiveName`, in the installed resources folder
        (PluginProperties::getBinaryResourcesFolder()). */
    juce::Image getImage(Tavrel::String const& archiveName, Tavrel::String const& imageName);

    /** The same with the folder given. The archive is registered under its name alone: the folder
        counts only when that name is first asked for. An archive name that is not a plain file name
        (empty, ".", "..", a leading "~" or a path separator) gives a null image and registers
        nothing. */
    juce::Image getImage(Tavrel::String const& folderPath, Tavrel::String const& archiveName,
                         Tavrel::String const& imageName);

    /** The main archive's name: "Brevanti Lumo OD". */
    static Tavrel::String getMainResourceFileName();

    /** The archive registered under that name, or null; for inspection. */
    Archive* findArchive(Tavrel::String const& archiveName);

    /** Archives opened so far (each name at most once). */
    int getNumArchives() const;

private:
    juce::Image decode(Archive& archive, Tavrel::String const& imageName);

    Tavrel::HashMap<Tavrel::String, Archive*> archivesByName{16, 0.75f};
    Tavrel::OwnedPointersArray<Archive> archives;
    mutable Tavrel::CriticalSection lock;
    /** Serialises the loader's use of JUCE's image cache. */
    Tavrel::CriticalSection cacheLock;
};
