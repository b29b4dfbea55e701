#include "Source/integrations/kobal/core/LooperFiles.h"

#include <cstdio>

namespace LooperFiles
{

bool callOnMessageThread(std::function<void()> const& fn)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
    {
        fn();
        return true;
    }
    struct Call
    {
        std::function<void()> const* fn;
        bool ran = false;
    } call{&fn};
    manager->callFunctionOnMessageThread(
        [](void* data) -> void* {
            auto* c = static_cast<Call*>(data);
            (*c->fn)();
            c->ran = true;
            return nullptr;
        },
        &call);
    return call.ran;
}

bool writeWav24(juce::File const& file, juce::AudioBuffer<float> const& audio, double rate)
{
    if (audio.getNumChannels() < 2)
        return false;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        if (!stream->openedOk())
            return false;
        stream->setPosition(0);
        stream->truncate();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return false;
        if (!writer->flush())
            return false;
    } // the writer finishes the header and closes the file here

    auto input = file.createInputStream();
    if (input == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(input.release(), true));
    return reader != nullptr && reader->numChannels == 2 && reader->bitsPerSample == 24 && reader->sampleRate == rate
           && reader->lengthInSamples == audio.getNumSamples()
           && file.getSize() >= 44 + 6 * juce::int64(audio.getNumSamples());
}

bool renameEntry(juce::File const& from, juce::File const& to)
{
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

juce::File scratchSibling(juce::File const& target, juce::String const& purpose)
{
    return target.getParentDirectory().getNonexistentChildFile("." + target.getFileName() + "." + purpose, {}, false);
}

void removeOwnedFolder(juce::File const& folder, std::function<bool(juce::String const&)> const& owns)
{
    if (!folder.isDirectory())
        return;
    for (auto const& entry : folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        if (entry.existsAsFile() && !entry.isSymbolicLink() && owns(entry.getFileName()))
            entry.deleteFile();
    if (folder.findChildFiles(juce::File::findFilesAndDirectories, false).isEmpty())
        folder.deleteFile(); // rmdir: only an empty folder
}

} // namespace LooperFiles
