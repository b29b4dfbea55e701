/*
 * Finds an archive by name, extracts the wanted entry into memory that stays put, and decodes it
 * into a picture. A request goes from getImage, which registers the archive on first use, to
 * decode, which gets the bytes from the archive and consults JUCE's image cache before and after
 * decoding. One lock guards the register of archives, each archive has its own for its maps and
 * zip file, and a third guards the image cache. None of them is held while another is taken; keep
 * it so, to rule out deadlock.
 */
#include "Source/graphics/resources/SarvikResourceLoader.h"

#include "Source/PluginProperties.h"
#include "Source/core/ResourceArchiveFormat.h"
#include "tavrel_core/files/Streams.h"

namespace
{
Tavrel::ZipFile::Limits archiveLimits()
{
    Tavrel::ZipFile::Limits limits;
    limits.maximumEntryBytes = SarvikResourceArchiveFormat::maximumEntryBytes;
    limits.maximumArchiveBytes = SarvikResourceArchiveFormat::maximumArchiveBytes;
    return limits;
}

// getImage builds a path from the name, so it must not lead out of the folder: "Main" passes,
// while "a/b", ".." and "~x" are refused.
bool isPlainFileName(Tavrel::String const& name)
{
    if (name.isNullOrEmpty())
        return false;
    juce::String const text = name.toJuceString();
    return !(text.containsAnyOf("/\\") || text == "." || text == ".." || text.startsWithChar('~')
             || text.containsChar(0));
}
} // namespace

SarvikResourceLoader::Archive::Archive(juce::File const& archiveFile, bool preload) : file(archiveFile)
{
    // ZipFile opens regular files only; a missing file leaves an archive without entries.
    zip.reset(new Tavrel::ZipFile(Tavrel::File(archiveFile), archiveLimits()));
    if (!preload)
        return;
    Tavrel::ScopedLock const held(lock);
    for (int i = 0; i < zip->getNumEntries(); ++i)
    {
        Tavrel::ZipFile::Entry const* entry = zip->getEntry(i);
        // When two entries share a name, the first that extracts is kept. One that fails here is
        // passed over without a log line, and getBinaryFile tries it again on request.
        if (entry != nullptr && !entriesByName.containsKey(entry->name))
            extract(*entry);
    }
}

SarvikResourceLoader::Archive::~Archive() = default;

// The caller must hold the lock. Nothing is recorded until the extraction has succeeded, so a
// failure frees the block and leaves the maps untouched. Afterwards the array owns the block,
// while the maps hold its bare pointer, one to find it by name and the other to find its size.
Tavrel::HeapBlock<unsigned char>* SarvikResourceLoader::Archive::extract(Tavrel::ZipFile::Entry const& entry)
{
    Tavrel::ScopedPointer<Tavrel::HeapBlock<unsigned char>> block(new Tavrel::HeapBlock<unsigned char>());
    Tavrel::MemoryOutputStream stream(*block);
    if (!zip->extractEntryTo(entry.index, stream).wasOk())
        return nullptr;
    Tavrel::HeapBlock<unsigned char>* kept = block.release();
    blocks.insertLast(kept);
    entriesByName.put(entry.name, kept);
    sizes.put(kept, static_cast<std::size_t>(stream.getPosition()));
    return kept;
}

Tavrel::HeapBlock<unsigned char>* SarvikResourceLoader::Archive::getBinaryFile(Tavrel::String const& name)
{
    // Look-up and extraction share one lock, so two threads asking for the same entry get the same
    // block, and with it the same cache key in decode.
    Tavrel::ScopedLock const held(lock);
    if (Tavrel::HeapBlock<unsigned char>** found = entriesByName.getIfPresent(name))
        return *found;
    Tavrel::ZipFile::Entry const* entry = zip->getEntry(name);
    if (entry == nullptr)
        return nullptr;
    Tavrel::HeapBlock<unsigned char>* block = extract(*entry);
    if (block == nullptr)
        reportDamagedEntry(name);
    return block;
}

std::size_t SarvikResourceLoader::Archive::getBinaryFileSize(Tavrel::HeapBlock<unsigned char> const* block) const
{
    Tavrel::ScopedLock const held(lock);
    // The cast is there for getIfPresent, which hands out a pointer to a changeable value; the map
    // is only read. An unregistered block counts as 0 bytes.
    auto* self = const_cast<Archive*>(this);
    std::size_t* size = self->sizes.getIfPresent(block);
    return size != nullptr ? *size : 0;
}

int SarvikResourceLoader::Archive::getNumEntries() const
{
    Tavrel::ScopedLock const held(lock);
    return zip->getNumEntries();
}

int SarvikResourceLoader::Archive::getNumExtractedEntries() const
{
    Tavrel::ScopedLock const held(lock);
    // Counts stored blocks, so an entry that failed to extract is not included.
    return blocks.size();
}

void SarvikResourceLoader::Archive::reportDamagedEntry(Tavrel::String const& name)
{
    // The exchange tests and sets the flag in one step: of several threads failing at once, one
    // writes the line. The flag belongs to the archive, so a second damaged entry is not logged.
    if (damageReported.exchange(true))
        return;
    juce::Logger::writeToLog("Resource archive " + file.getFullPathName() + ": entry \"" + name.toJuceString()
                             + "\" is not a readable picture");
}

SarvikResourceLoader::~SarvikResourceLoader() = default;

Tavrel::String SarvikResourceLoader::getMainResourceFileName()
{
    PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
    // With false the name comes without its extension, which getImage appends again.
    return properties.getMainBinaryResourcesFile().getFileName(false);
}

juce::Image SarvikResourceLoader::getImage(Tavrel::String const& archiveName, Tavrel::String const& imageName)
{
    PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
    return getImage(properties.getBinaryResourcesFolder().getFullPath(), archiveName, imageName);
}

juce::Image SarvikResourceLoader::getImage(Tavrel::String const& folderPath, Tavrel::String const& archiveName,
                                           Tavrel::String const& imageName)
{
    if (!isPlainFileName(archiveName))
        return {};
    Archive* archive = nullptr;
    {
        // Covers look-up and registration together, or two threads could open the same new archive
        // twice. Extraction and decoding come after its release, so they do not hold up requests
        // for other archives.
        Tavrel::ScopedLock const held(lock);
        if (Archive** found = archivesByName.getIfPresent(archiveName))
        {
            archive = *found;
        }
        else
        {
            PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
            // Folder "/res", name "Main" and extension "rsc" give "/res/Main.rsc" where the
            // separator is a slash.
            juce::String const path = folderPath.toJuceString() + juce::File::getSeparatorString()
                                      + archiveName.toJuceString() + "."
                                      + properties.getBinaryResourcesExtension().toJuceString();
            // Without a resources folder (none installed) or with a relative one there is no file:
            // the archive is registered without entries.
            bool const usable = !folderPath.isNullOrEmpty() && juce::File::isAbsolutePath(folderPath.toJuceString());
            juce::File const file = usable ? juce::File(path) : juce::File();
            archive = new Archive(file, false);
            // The array owns the archive and the map only points to it. Nothing here removes an
            // archive, which is why the pointer may be used after the lock is released.
            archives.insertLast(archive);
            archivesByName.put(archiveName, archive);
        }
    }
    return decode(*archive, imageName);
}

juce::Image SarvikResourceLoader::decode(Archive& archive, Tavrel::String const& imageName)
{
    Tavrel::HeapBlock<unsigned char>* block = archive.getBinaryFile(imageName);
    if (block == nullptr)
        return {};
    // JUCE's image cache, keyed by the bytes' address as ImageCache::getFromMemory keys it. Its
    // insertion is not safe from several threads at once (it starts its timer unguarded), so the
    // loader makes its look-ups and insertions one at a time; decoding stays outside every lock.
    auto const hashCode = static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(block->data));
    {
        Tavrel::ScopedLock const held(cacheLock);
        juce::Image cached = juce::ImageCache::getFromHashCode(hashCode);
        if (cached.isValid())
            return cached; // checked when it was decoded
    }
    std::size_t const size = archive.getBinaryFileSize(block);
    // Looks at the raw bytes first, so a rejected entry never reaches the decoder. Failures are
    // not cached: each new request for such an entry runs the check again.
    if (!SarvikResourceArchiveFormat::isAcceptablePicture(block->data, size))
    {
        archive.reportDamagedEntry(imageName);
        return {};
    }
    juce::Image image = juce::ImageFileFormat::loadFrom(block->data, size);
    // Bytes can pass the check and still not decode; the caller gets the same null image.
    if (!image.isValid())
    {
        archive.reportDamagedEntry(imageName);
        return {};
    }
    Tavrel::ScopedLock const held(cacheLock);
    // Another thread may have decoded the same bytes meanwhile: every caller shares its picture.
    juce::Image cached = juce::ImageCache::getFromHashCode(hashCode);
    if (cached.isValid())
        return cached;
    juce::ImageCache::addImageToCache(image, hashCode);
    return image;
}

SarvikResourceLoader::Archive* SarvikResourceLoader::findArchive(Tavrel::String const& archiveName)
{
    Tavrel::ScopedLock const held(lock);
    Archive** found = archivesByName.getIfPresent(archiveName);
    return found != nullptr ? *found : nullptr;
}

int SarvikResourceLoader::getNumArchives() const
{
    Tavrel::ScopedLock const held(lock);
    // Includes archives registered without entries because their file was missing.
    return archives.size();
}
