/*
 * Gives the project tests their files and audio: scratch folders, generated takes, hand-written
 * WAV and project files, and readers to check what the engine wrote. A test typically makes a
 * ScratchFolder first, builds paths in it with the / operator, and lets the engine save or load
 * there. The folder goes when the object does, so it should be declared before whatever still uses
 * its files. projectJson and writeMono16 build input without the engine's own saving code, so
 * loading can be tested apart from saving.
 */
#pragma once

#include "LooperFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace LooperTest
{

/** A folder of its own under the temporary folder, removed with everything in it afterwards.
    Made by mkdtemp, so test programs running side by side never share one. */
struct ScratchFolder
{
    ScratchFolder() : folder(makeFolder()) {}

    static juce::File makeFolder()
    {
        std::string pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName()
                               + "/looper_project_test_XXXXXX")
                                  .toStdString();
        // mkdtemp overwrites the six X characters in place and returns a pointer to that same
        // text, so the pattern must be writable and the name is copied before the string goes. On
        // failure it returns null, which becomes an empty File.
        char const* made = ::mkdtemp(pattern.data());
        return made != nullptr ? juce::File(juce::String::fromUTF8(made)) : juce::File();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File operator/(char const* name) const { return folder.getChildFile(name); }
    juce::File folder;
};

/** Audio inside -1 … 1 that differs per channel, frame and seed. */
inline SharedTakeAudio signalAudio(int frames, int seed)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    // The peak of 0.9 leaves headroom below full scale. The seed sets the speed of the sine, 0.001
    // radians per frame for seed 0 and 0.004 for seed 3, and the second channel runs one radian
    // ahead.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.9f * std::sin(0.001f * float(i) * float(seed + 1) + float(c)));
    return audio;
}

// The take is released to the track, so the returned pointer is for inspection and must not be
// deleted by the caller.
inline AudioTake* addTake(AudioTrack& track, int start, int frames, int seed)
{
    auto* take = AudioTake::make(track.getIndex(), signalAudio(frames, seed), start).release();
    track.addAudioTake(take, false);
    return take;
}

struct Wav
{
    // Stays false when the file is missing or cannot be read as WAV, and the other fields then
    // keep their zero values.
    bool ok = false;
    int channels = 0, bits = 0;
    double rate = 0;
    juce::AudioBuffer<float> audio;
};

inline Wav readWav(juce::File const& file)
{
    Wav wav;
    if (!file.existsAsFile())
        return wav;
    juce::WavAudioFormat format;
    // The format takes over the raw stream: the reader owns it on success, and the true argument
    // has it deleted when opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.ok = true;
    wav.channels = int(reader->numChannels);
    wav.bits = int(reader->bitsPerSample);
    wav.rate = reader->sampleRate;
    wav.audio.setSize(int(reader->numChannels), int(reader->lengthInSamples));
    // The two flags ask for both the left and the right channel of the file.
    reader->read(&wav.audio, 0, int(reader->lengthInSamples), 0, true, true);
    return wav;
}

/** The project text up to its zero byte. */
inline juce::String projectText(juce::File const& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    auto const* bytes = static_cast<char const*>(data.getData());
    // The size is tested before the byte, so a file without a zero byte is read to its end and an
    // empty one gives an empty text.
    size_t length = 0;
    while (length < data.getSize() && bytes[length] != 0)
        ++length;
    return juce::String::fromUTF8(bytes, static_cast<int>(length));
}

/** Largest difference between two stereo buffers (infinity when their shapes differ). */
inline float maxDifference(juce::AudioBuffer<float> const& a, juce::AudioBuffer<float> const& b)
{
    // Infinity fails a comparison with any finite tolerance, so a wrong length cannot pass as a
    // small difference. Channels beyond the second are not compared.
    if (a.getNumChannels() < 2 || b.getNumChannels() < 2 || a.getNumSamples() != b.getNumSamples())
        return INFINITY;
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return worst;
}

/** Writes a plain mono 16-bit WAV of frames frames at rate, frame n holding sample(n), straight to
    the file (long fixtures in little time). The header may claim claimedFrames instead. */
inline bool writeMono16(juce::File const& file, std::int64_t frames, int rate,
                        std::function<std::int16_t(std::int64_t)> const& sample, std::int64_t claimedFrames = -1)
{
    std::FILE* out = std::fopen(file.getFullPathName().toRawUTF8(), "wb");
    if (out == nullptr)
        return false;
    // Two bytes per frame. A claim of 50000000 frames over 1000 real ones puts 100000000 bytes in
    // the header while 2000 follow; a negative claim means the real count is used.
    auto const dataBytes = static_cast<std::uint32_t>(2 * (claimedFrames >= 0 ? claimedFrames : frames));
    // WAV fields are little-endian, so bytes are written lowest first by shifting, whatever the
    // byte order of the machine.
    auto u32 = [&](std::uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, out);
    };
    auto u16 = [&](unsigned v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, out);
    };
    std::fwrite("RIFF", 1, 4, out);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 8 + 16 for the format chunk and 8 for
    // the data chunk's header make 36, plus the audio.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    u32(16);
    u16(1); // integer PCM
    u16(1); // mono
    u32(static_cast<std::uint32_t>(rate));
    // Bytes per second, at two bytes a frame: 32000 for a rate of 16000. The next two fields are
    // bytes per frame and bits per sample.
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, out);
    u32(dataBytes);
    std::vector<unsigned char> block;
    for (std::int64_t at = 0; at < frames;)
    {
        block.clear();
        // Frames go out in blocks of up to 65536, or 131072 bytes, so memory use stays small
        // however long the file is. The frame position advances in this inner loop, not in the
        // outer one.
        for (int i = 0; i < 65536 && at < frames; ++i, ++at)
        {
            // The unsigned cast keeps the two's complement bits, so the shift below is well
            // defined: -2 becomes 0xFFFE and is stored as FE FF.
            auto const v = static_cast<std::uint16_t>(sample(at));
            block.push_back(static_cast<unsigned char>(v));
            block.push_back(static_cast<unsigned char>(v >> 8));
        }
        std::fwrite(block.data(), 1, block.size(), out);
    }
    // Closing flushes what is still buffered, so a failure at that point is reported too.
    return std::fclose(out) == 0;
}

/** A hand-made project: the keys the reader requires, one track entry per list of takes. */
struct ProjectTake
{
    juce::String file;
    // Start and end have no defaults and must be given. The end is inclusive, so 0 to 99 spans 100
    // frames.
    std::int64_t start, end, startOffset = 0, endOffset = 0;
};
inline juce::var projectJson(double rate, std::vector<std::vector<ProjectTake>> const& tracks, int loopStart = 0,
                             int loopEnd = 0)
{
    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the object, and root stays usable because json lives until
    // the return.
    juce::var json(root);
    root->setProperty("project_name", "Made");
    root->setProperty("project_sample_rate", rate);
    root->setProperty("project_loop_state", true);
    root->setProperty("project_loop_start_index", loopStart);
    root->setProperty("project_loop_end_index", loopEnd);
    root->setProperty("project_tempo_bpm", 120.0);
    root->setProperty("project_tempo_signature_numerator", 4);
    root->setProperty("project_tempo_signature_denominator", 4);
    root->setProperty("project_master_level_norm", 0.75);
    root->setProperty("project_metronome_level_norm", 0.75);
    juce::Array<juce::var> trackList;
    for (auto const& takes : tracks)
    {
        auto* track = new juce::DynamicObject();
        track->setProperty("level", 0.75);
        juce::Array<juce::var> takeList;
        for (auto const& t : takes)
        {
            auto* take = new juce::DynamicObject();
            take->setProperty("file", t.file);
            // The cast picks var's 64-bit constructor. std::int64_t can be a different type of the
            // same width, which would leave the choice ambiguous.
            take->setProperty("start_index", juce::int64(t.start));
            take->setProperty("end_index", juce::int64(t.end));
            take->setProperty("start_index_offset", juce::int64(t.startOffset));
            take->setProperty("end_index_offset", juce::int64(t.endOffset));
            takeList.add(juce::var(take));
        }
        // The property gets a copy of the array, so the list has to be complete before it is set.
        // An empty list still makes a track entry, with no takes.
        track->setProperty("takes", takeList);
        trackList.add(juce::var(track));
    }
    root->setProperty("tracks", trackList);
    return json;
}

/** A file's bytes ("" when it is missing or empty). */
inline std::string fileBytes(juce::File const& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    // The size check avoids building a string from the null pointer an empty block may hold.
    return data.getSize() > 0 ? std::string(static_cast<char const*>(data.getData()), data.getSize()) : std::string();
}

/** One step of 24-bit audio, with room for the float rounding on the way. */
constexpr float quantisationStep = 1.0f / 8388607.0f * 1.01f;

} // namespace LooperTest
