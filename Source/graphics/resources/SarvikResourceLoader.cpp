#include "Source/graphics/resources/SarvikResourceLoader.h"

#include "Source/PluginProperties.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/zip/ZipFile.h"

juce::Image SarvikResourceLoader::getImage(juce::String const& archiveName, juce::String const& imageName)
{
    if (archiveName.isEmpty() || archiveName.containsAnyOf("/\\") || archiveName == "." || archiveName == ".." ||
        archiveName.startsWithChar('~'))
        return {};
    PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
    Tavrel::String const fileName =
        Tavrel::String(archiveName.toRawUTF8()) + "." + properties.getBinaryResourcesExtension();
    Tavrel::File const archiveFile = properties.getBinaryResourcesFolder().getChildFile(fileName);
    if (!archiveFile.existsAsFile())
        return {};

    // Pictures are small: an entry or archive larger than this is not a picture of ours.
    Tavrel::ZipFile::Limits limits;
    limits.maximumEntryBytes = std::uint64_t(32) << 20;
    limits.maximumArchiveBytes = std::uint64_t(64) << 20;
    Tavrel::ZipFile archive(archiveFile, limits);
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> bytes;
    Tavrel::MemoryOutputStream stream(bytes);
    if (!archive.extractEntryTo(Tavrel::String(imageName.toRawUTF8()), stream).wasOk())
        return {};
    return juce::ImageFileFormat::loadFrom(bytes.data, static_cast<std::size_t>(stream.getPosition()));
}
