/*
 * Saves and loads a looper project, which is a JSON text file plus a sibling folder of WAV takes.
 * For a save, generateProjectJson runs on the message thread and yields both the text and a
 * SaveSnapshot of the audio to write; saveProject then does the disk work on the calling thread
 * and makes the new project current by one rename. Loading goes the other way: loadProject reads
 * and converts everything into a ProjectData, and applyProject hands it to the engine in one
 * message thread call. Both sides rely on AudioTake's stored record, which links a buffer to the
 * file that already holds it, so unchanged audio isn't written again.
 */
#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/core/LooperFiles.h"
#include "Source/integrations/kobal/core/project/LooperProjectReader.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace
{

constexpr char const* openFailure = "Unable to open the selected project";
constexpr char const* missingFilesText = "Some audio tracks couldn't be found:\n\n";
constexpr char const* unloadedFilesText =
    "Some audio tracks couldn't be loaded. They stay in the project, and their files are kept as they are:\n\n";
/** Frames read or converted per step while loading. */
constexpr int loadPieceFrames = 1 << 16;
/** Larger project texts are refused unread (eight tracks of thousands of takes stay far below). */
constexpr juce::int64 maximumProjectBytes = 64 * 1024 * 1024;

// JSON has no way to write NaN or infinity, so the values of a save pass through here and such a
// value becomes 0.
double finiteOrZero(double value) noexcept
{
    return std::isfinite(value) ? value : 0.0;
}

// Casting a NaN or out-of-range double to int is undefined behaviour, so those cases are settled
// before the cast. NaN needs its own test first, because both comparisons below are false for it.
// Other values are cut towards zero: 2.9 gives 2, -2.9 gives -2.
int clampIndex(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

/** Reads a project's text up to its zero byte; false when it cannot be read or is not UTF-8. */
bool readProjectText(juce::File const& file, juce::String& text)
{
    // The size is checked before loading, so an oversized file never reaches memory. The limit
    // also keeps the length well inside the int casts below.
    if (!file.existsAsFile() || file.getSize() > maximumProjectBytes)
        return false;
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return false;
    auto const* bytes = static_cast<char const*>(data.getData());
    // A save closes the text with a zero byte; the scan stops there, or at the end of the data if
    // there is none.
    size_t length = 0;
    while (length < data.getSize() && bytes[length] != 0)
        ++length;
    // Validation comes before the conversion, so malformed bytes are refused instead of ending up
    // as odd characters in names.
    if (!juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(length)))
        return false;
    text = juce::String::fromUTF8(bytes, static_cast<int>(length));
    return true;
}

/** The engine's JSON values for the project reader. */
struct VarAccess
{
    using Value = juce::var;
    // A missing member comes back as a void var, which isVoid recognises, so the reader can tell
    // absent from present.
    static juce::var member(juce::var const& v, char const* key) { return v.getProperty(juce::Identifier(key), {}); }
    static bool isVoid(juce::var const& v) { return v.isVoid() || v.isUndefined(); }
    // A bool is not counted as a number, so true isn't accepted where a number such as 1 is
    // expected.
    static bool isNumber(juce::var const& v) { return v.isInt() || v.isInt64() || v.isDouble(); }
    static double number(juce::var const& v) { return static_cast<double>(v); }
    static bool isBool(juce::var const& v) { return v.isBool(); }
    static bool boolean(juce::var const& v) { return static_cast<bool>(v); }
    static bool isString(juce::var const& v) { return v.isString(); }
    static std::string string(juce::var const& v) { return v.toString().toStdString(); }
    static bool isObject(juce::var const& v) { return v.getDynamicObject() != nullptr; }
    static bool isArray(juce::var const& v) { return v.isArray(); }
    // Like element, this dereferences the array pointer, so isArray must have returned true first;
    // element also needs an index from 0 to size - 1.
    static int size(juce::var const& v) { return v.getArray()->size(); }
    static juce::var element(juce::var const& v, int i) { return v.getArray()->getReference(i); }
};

// Uses the counted length, so the text needs no closing zero.
juce::String fromUtf8(std::string const& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

// Stands in when no showMessage callback is set. The box is asynchronous: the call returns before
// the user closes it.
void defaultShowMessage(juce::String const& title, juce::String const& text)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, "Close");
}

// The stamp recorded after a save or load and the one checked later both come from here, so they
// share a unit and can be compared for equality.
juce::int64 modifiedMilliseconds(juce::File const& file)
{
    return file.getLastModificationTime().toMilliseconds();
}

/** Whether the take's stored file in this folder still holds exactly its audio. */
bool storedFileHoldsAudio(AudioTake const& take, juce::File const& folder)
{
    // The record must name a file directly in this folder. When a project is saved under another
    // name the folder differs, so the take counts as not stored there and its audio is written
    // anew.
    auto const& stored = take.stored;
    if (stored.file == juce::File() || stored.file.getParentDirectory() != folder || take.buffer == nullptr)
        return false;
    // Identity of the buffer is tested, not its samples: a take given another buffer no longer
    // matches, and an expired record locks to null. Size and modification time then reveal a file
    // changed on disk since it was recorded.
    auto const held = stored.audio.lock();
    return held != nullptr && held == take.buffer && stored.file.existsAsFile() && !stored.file.isSymbolicLink()
           && stored.file.getSize() == stored.size && modifiedMilliseconds(stored.file) == stored.modified;
}

/** The take file names a project file names: false when the file exists but cannot be read as a
    project (then nobody knows which files it needs). No file: true, no names. */
bool takeNamesOfProject(juce::File const& file, std::set<juce::String>& names)
{
    if (!file.exists())
        return true;
    juce::String text;
    juce::var json;
    if (!readProjectText(file, text) || juce::JSON::parse(text, json).failed())
        return false;
    LooperProject::Description description;
    // The reader returns an error text, and an empty one means success. Names are inserted only
    // after that, so a refused project adds nothing to the set.
    if (!LooperProject::read<VarAccess>(json, description).empty())
        return false;
    for (auto const& track : description.tracks)
        for (auto const& take : track.takes)
            names.insert(fromUtf8(take.name));
    return true;
}

// Tests a 64-bit index before it is narrowed: 0 to 2147483647 pass, while negative or larger
// values fail.
bool fitsIndex(std::int64_t value) noexcept
{
    return value >= 0 && value <= std::numeric_limits<int>::max();
}

/** A take's audio read from its WAV: only the frames its span needs, converted in pieces. */
struct TakeAudio
{
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    bool wholeFile = false; // the buffer holds all of the file's audio (at the engine rate)
    // Set when audio is null; it becomes part of the user's warning and of the unloaded take's
    // record.
    juce::String reason;
};

// Returns either a stereo buffer at the engine rate or a null one with a reason. The checks run
// from cheap to costly: header, rate, length, then allocation and reading. A failure here costs
// one take, since the loader keeps it as unloaded and goes on.
TakeAudio readTakeAudio(juce::AudioFormatReader& reader, juce::File const& source, std::int64_t span, double engineRate,
                        std::atomic<bool> const& stop)
{
    TakeAudio result;
    // Used to bound the claimed length by the file's size. A stereo 24-bit WAV has 2 * 3 = 6 bytes
    // per frame, so a file of 6044 bytes can hold at most (6044 - 44) / 6 = 1000 frames, whatever
    // its header says. The inner and outer minimum of 1 keep the divisor from being zero.
    int const bytesPerFrame = std::max(1, int(reader.numChannels) * std::max(1, int(reader.bitsPerSample) / 8));
    // A header may claim more than the file holds: never more than its size allows after the
    // smallest header (a plain WAV's 44 bytes).
    std::int64_t const frames =
        std::min<std::int64_t>(reader.lengthInSamples, std::max<juce::int64>(0, source.getSize() - 44) / bytesPerFrame);
    double const fileRate = reader.sampleRate;
    if (reader.numChannels < 1 || frames <= 0)
    {
        result.reason = "it holds no audio";
        return result;
    }
    if (!std::isfinite(fileRate) || fileRate <= 0.0)
    {
        result.reason = "its sample rate is not valid";
        return result;
    }
    // Equal rates take the direct path, which reads straight into the buffer without a resampler.
    bool const same = fileRate == engineRate;
    std::int64_t const converted = same ? frames : KobalAudioProcessor::resampledLength64(frames, fileRate, engineRate);
    // A take that spans less than the file needs just that many frames; one that spans more gets
    // what the file has.
    std::int64_t const length = std::min(converted, span);
    // A few frames converted to a much lower rate can leave nothing, so this is caught after the
    // conversion of the length as well as before.
    if (length <= 0)
    {
        result.reason =
            "it can't be converted from " + juce::String(fileRate) + " Hz to " + juce::String(engineRate) + " Hz";
        return result;
    }
    // Tested before the length is cast to int for the buffer's size.
    if (length > KobalAudioProcessor::maximumTakeFrames)
    {
        result.reason = "it is longer than a project can hold";
        return result;
    }
    // A failed allocation is turned into a reason, so one huge take doesn't end the whole load.
    try
    {
        result.audio = std::make_shared<juce::AudioBuffer<float>>(2, static_cast<int>(length));
    }
    catch (std::bad_alloc const&)
    {
        result.reason = "there isn't enough memory to hold it";
        return result;
    }
    auto& audio = *result.audio;
    // The buffer has two channels whatever the file has: from a file with more, the first two are
    // read, and a mono file fills the left one, which is copied to the right at the end.
    int const channels = reader.numChannels >= 2 ? 2 : 1;
    // Checks the stop flag before each piece, so a closing looper waits for one piece at most and
    // not for the whole file. Both the direct and the converting path read through this.
    auto read = [&](float* const* into, int n, std::int64_t at) {
        return !stop.load() && reader.read(into, channels, at, n);
    };
    bool ok = true;
    if (same)
        for (std::int64_t at = 0; ok && at < length; at += loadPieceFrames)
        {
            // Each piece lands at its own offset, and the last one is shortened. For a length of
            // 150000 the pieces are 65536, 65536 and 18928 frames.
            float* into[2] = {audio.getWritePointer(0) + at, audio.getWritePointer(1) + at};
            ok = read(into, static_cast<int>(std::min<std::int64_t>(loadPieceFrames, length - at)), at);
        }
    else
    {
        // The resampler pulls input through read and delivers output with its position, so the
        // whole source never has to be in memory next to the result. The length limits the output
        // to the take's span.
        ok = Tavrel::R8BrainResampler::resampleInPieces(channels, frames, length, fileRate, engineRate, read,
                                                        [&](float const* const* from, int n, std::int64_t at) {
                                                            for (int c = 0; c < channels; ++c)
                                                                std::copy_n(from[c], n, audio.getWritePointer(c) + at);
                                                            return true;
                                                        });
        // When stop is set, this is skipped and the shared check below gives the closing reason
        // instead of blaming the conversion.
        if (!ok && !stop.load())
        {
            result.audio.reset();
            result.reason =
                "it can't be converted from " + juce::String(fileRate) + " Hz to " + juce::String(engineRate) + " Hz";
            return result;
        }
    }
    // A partly filled buffer is dropped, since callers take a non-null buffer as complete.
    if (!ok)
    {
        result.audio.reset();
        result.reason = stop.load() ? "the looper closed while it was read" : "it can't be read";
        return result;
    }
    // Must follow the reading, as it duplicates the finished left channel.
    if (channels == 1)
        audio.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
    // Converted or not, the file holds this audio: the loader converts from the file's rate.
    result.wholeFile = length == converted && frames == reader.lengthInSamples;
    return result;
}

} // namespace

//==================================================================================================
/** What a save writes, decided on the message thread with the project text. */
struct KobalAudioProcessor::SaveSnapshot
{
    // One entry per loaded take, including those whose file needs no writing, so that the save can
    // record afterwards which file holds which buffer. The shared buffer keeps the samples alive
    // if the take is deleted while the files are written.
    struct Wav
    {
        juce::String name;
        SharedTakeAudio audio;
        // The rate to write into the file. It is the engine's, except for a take held at its own
        // rate.
        double rate = 0.0;
        bool write = true; // false: its file already holds the audio
    };
    // An unloaded take whose file lies outside the new data folder: its file is copied as it is,
    // without being decoded.
    struct Copy
    {
        juce::String name;
        juce::File source;
    };
    std::vector<Wav> wavs;
    std::vector<Copy> copies;
    /** Every take file the new project names. */
    std::set<juce::String> names;
    /** Whether the previous project file could be read: if not, no take file is removed. */
    bool previousKnown = true;
    // Not empty when a take's indices don't fit; saveProject then refuses before it creates any
    // folder or file.
    juce::String error;
};

// Everything a load has read, already scaled and clamped. It is complete before the engine is
// touched, so a refused project leaves the current one unchanged.
struct KobalAudioProcessor::ProjectData
{
    struct Track
    {
        juce::String name;
        bool solo = false, mute = false, rec = false;
        float level = 0.0f, pan = 0.0f;
        std::vector<std::unique_ptr<AudioTake>> takes;
        // Takes whose audio could not be loaded. They carry their original indices and position,
        // so that a later save can put them back.
        std::vector<AudioTrack::UnloadedTake> unloaded;
    };
    float rate = 0.0f;
    juce::String name;
    bool metronome = false, countIn = false, loop = false, snapOn = false;
    int loopStart = 0, loopEnd = 0;
    float tempo = 0.0f;
    int numerator = 0, denominator = 0;
    float viewOffset = 0.0f, viewSize = 0.0f;
    double headSeconds = 0.0;
    float master = 0.0f, metronomeLevel = 0.0f;
    std::vector<Track> tracks;
    // Holds file names for the warning text; the takes themselves are also in their track's
    // unloaded list. The next field does the same for files that were found but could not be used.
    juce::StringArray missing;
    juce::StringArray unreadable;
};

// Both numbers count from zero: track 2, take 5 gives audio_take_2_5.wav.
juce::String KobalAudioProcessor::takeFileName(int track, int take)
{
    return "audio_take_" + juce::String(track) + "_" + juce::String(take) + ".wav";
}

// Decides which files a save may delete from the data folder, so it is strict: two or three fields
// of digits and nothing else. audio_take_0_3.wav and audio_take_0_3_2.wav pass;
// audio_take_0_old.wav does not, and so stays on disk.
bool KobalAudioProcessor::isTakeFileName(juce::String const& name)
{
    if (!name.startsWith("audio_take_") || !name.endsWith(".wav"))
        return false;
    // The prefix has 11 characters and the extension 4, so audio_take_0_3.wav leaves "0_3", split
    // into "0" and "3".
    auto const parts = juce::StringArray::fromTokens(name.substring(11, name.length() - 4), "_", "");
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    for (auto const& part : parts)
        if (part.isEmpty() || !part.containsOnly("0123456789"))
            return false;
    return true;
}

// For a project file named song with some extension, the folder is song_files beside it. Saving
// and loading both derive it here, so they agree on the place.
juce::File KobalAudioProcessor::getProjectAudioDataFolder(juce::File const& file) const
{
    return file.getSiblingFile(file.getFileNameWithoutExtension() + "_files");
}

void KobalAudioProcessor::reportMessage(juce::String const& title, juce::String const& text)
{
    auto show =
        showMessage ? showMessage : std::function<void(juce::String const&, juce::String const&)>(defaultShowMessage);
    // The lambda refers to this function's locals, which works because callOnMessageThread
    // finishes the call before it returns.
    callOnMessageThread([&] { show(title, text); });
}

void KobalAudioProcessor::postMessage(juce::String const& title, juce::String const& text)
{
    auto show =
        showMessage ? showMessage : std::function<void(juce::String const&, juce::String const&)>(defaultShowMessage);
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // Without a message manager, or already on its thread, the message is shown directly.
    // Otherwise it is queued and this returns at once, which is why the lambda below holds copies
    // of the callback and both texts.
    if (manager == nullptr || manager->isThisTheMessageThread())
        show(title, text);
    else
        juce::MessageManager::callAsync([show, title, text] { show(title, text); });
}

juce::var KobalAudioProcessor::generateProjectJsonObject(juce::File const& file) const
{
    return generateProjectJson(file, nullptr);
}

// Builds the text in two passes. The first collects each track's takes and the names already fixed
// by files on disk; the second gives names to the rest and writes the JSON. One pass would not do,
// as a free name for track 0 may turn out to be in use by a take of track 3. Without a snapshot
// only the text is wanted, for instance to compare it with the saved one.
juce::var KobalAudioProcessor::generateProjectJson(juce::File const& file, SaveSnapshot* snapshot) const
{
    juce::File const folder = getProjectAudioDataFolder(file);
    auto number = [](float v) { return juce::var(finiteOrZero(static_cast<double>(v))); };
    double const rate = static_cast<double>(sampleRate);

    // Names the new project may not give new audio: those the previous project file names (all
    // take files of the folder when it cannot be read) and those of unloaded takes in the folder.
    std::set<juce::String> reserved;
    bool const previousKnown = takeNamesOfProject(file, reserved);
    if (!previousKnown)
        for (auto const& entry : folder.findChildFiles(juce::File::findFiles, false))
            if (isTakeFileName(entry.getFileName()))
                reserved.insert(entry.getFileName());
    for (auto* track : tracks)
        for (auto const& unloaded : track->getUnloadedTakes())
            if (unloaded.file.getParentDirectory() == folder)
                reserved.insert(unloaded.file.getFileName());

    // Exactly one of take and unloaded is set. The indices are 64-bit and count engine rate
    // frames, so a value that grew too large in scaling can still be detected before it is clamped
    // for the JSON.
    struct Entry
    {
        AudioTake* take = nullptr;
        AudioTrack::UnloadedTake const* unloaded = nullptr;
        int track = 0, position = 0;
        juce::String name;
        bool write = false;
        std::int64_t start = 0, end = 0, startOffset = 0, endOffset = 0;
    };
    std::vector<std::vector<Entry>> entries(static_cast<size_t>(tracks.size()));
    // Names given out in this run, as opposed to reserved, which holds those that must not receive
    // new audio.
    std::set<juce::String> used;
    juce::String error;

    // First the takes whose files hold their audio already (they keep their names), then the
    // others, each under its position's name or, when that is taken, the next free variant. Takes
    // sharing one audio buffer (copies, the halves of a cut) name one file: it is written once.
    std::map<std::pair<void const*, double>, juce::String> sharedNames;
    for (int t = 0; t < tracks.size(); ++t)
    {
        AudioTrack const& track = *tracks.getUnchecked(t);
        auto& list = entries[static_cast<size_t>(t)];
        auto const& takes = track.getAudioTakes();
        for (int k = 0; k < takes.size(); ++k)
        {
            AudioTake* take = takes.getUnchecked(k);
            bool const atItsRate = take->isHeldAtItsOwnRate();
            // A skipped take leaves a gap in the positions: with take 1 skipped, take 2 still asks
            // for the name ending in _2.
            if (!take->isValid() && !atItsRate)
                continue;
            Entry e;
            e.take = take;
            e.track = t;
            e.position = k;
            e.start = take->startIndex;
            e.end = take->endIndex;
            e.startOffset = take->startIndexOffset;
            e.endOffset = take->endIndexOffset;
            if (atItsRate)
            {
                // Kept at its own rate: its indices still count its rate's samples.
                e.start = scaleIndex(take->startIndex, take->audioRate, rate, false);
                // The end index is inclusive, so the frame after it is scaled and 1 taken off.
                // From 44100 to 48000 Hz an end of 44099 becomes 48000 - 1 = 47999, which keeps a
                // one second take exactly one second long.
                e.end = scaleIndex(std::int64_t(take->endIndex) + 1, take->audioRate, rate, true) - 1;
                e.startOffset = scaleIndex(take->startIndexOffset, take->audioRate, rate, false);
                // End offsets count backwards from the end, so the result is forced to zero or
                // below.
                e.endOffset = -std::abs(scaleIndex(take->endIndexOffset, take->audioRate, rate, true));
            }
            if (storedFileHoldsAudio(*take, folder))
            {
                e.name = take->stored.file.getFileName();
                used.insert(e.name);
                // Lets other takes with this buffer reuse the name in the second pass. The rate is
                // part of the key because the same samples at another rate need a file of their
                // own. An existing entry is kept, so the first file found wins.
                sharedNames.emplace(std::make_pair(take->buffer.get(), atItsRate ? take->audioRate : rate), e.name);
            }
            else
                e.write = true;
            list.push_back(e);
        }
        for (auto const& unloaded : track.getUnloadedTakes())
        {
            Entry e;
            e.unloaded = &unloaded;
            e.track = t;
            e.position = unloaded.position;
            // Scaled afresh from the indices and rate kept since loading, so repeated saves don't
            // pile up rounding.
            e.start = scaleIndex(unloaded.start, unloaded.indexRate, rate, false);
            e.end = scaleIndex(unloaded.end + 1, unloaded.indexRate, rate, true) - 1;
            e.startOffset = scaleIndex(unloaded.startOffset, unloaded.indexRate, rate, false);
            e.endOffset = -std::abs(scaleIndex(unloaded.endOffset, unloaded.indexRate, rate, true));
            // A file already in the folder keeps its name and needs no copy. Otherwise the name
            // stays empty, and the second pass picks a free one.
            if (unloaded.file.getParentDirectory() == folder)
            {
                e.name = unloaded.file.getFileName();
                used.insert(e.name);
            }
            // Puts the take back where it stood in the project file. If B of A, B, C was missing,
            // the loaded list is A, C, and inserting B at position 1 restores the order. A
            // position past the end goes last: 5 in a list of three becomes 3.
            auto const at = std::min<size_t>(static_cast<size_t>(std::max(0, unloaded.position)), list.size());
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), e);
        }
    }
    // Tries the plain name first, then adds _1, _2 and so on. If audio_take_0_1.wav is reserved,
    // audio_take_0_1_1.wav comes next. A variant must also be absent from the disk, while the
    // plain name may replace a file there that is neither reserved nor used. The chosen name is
    // marked as used at once, so two takes can't receive the same one.
    auto freeName = [&](int t, int k) {
        juce::String name = takeFileName(t, k);
        for (int variant = 1;
             reserved.count(name) > 0 || used.count(name) > 0 || (variant > 1 && folder.getChildFile(name).exists());
             ++variant)
            name = "audio_take_" + juce::String(t) + "_" + juce::String(k) + "_" + juce::String(variant) + ".wav";
        used.insert(name);
        return name;
    };

    auto* root = new juce::DynamicObject();
    // The var takes shared ownership of the raw object, which is then freed with the JSON. The
    // track and take objects below follow the same pattern.
    juce::var json(root);
    root->setProperty("project_name", file.getFileNameWithoutExtension());
    root->setProperty("project_sample_rate", number(sampleRate));
    root->setProperty("project_metronome_state", metronomeEnabled.load());
    root->setProperty("project_count_in_state", countInArmed);
    root->setProperty("project_loop_state", loopArmed.load());
    root->setProperty("project_loop_start_index", loopStartIndex.load());
    root->setProperty("project_loop_end_index", loopEndIndex.load());
    root->setProperty("project_tempo_bpm", number(bpm));
    root->setProperty("project_tempo_signature_numerator", timeSignatureNumerator);
    root->setProperty("project_tempo_signature_denominator", timeSignatureDenominator);
    root->setProperty("project_snap", snapEnabled);
    root->setProperty("project_waveform_view_offset_seconds", number(waveformViewOffsetSeconds));
    root->setProperty("project_waveform_view_size_seconds", number(waveformViewSizeSeconds));
    // Stored in seconds, so it needs no scaling when the project is opened at another rate. A
    // sample rate of zero would make the quotient infinite or NaN, and that is written as 0.
    root->setProperty("project_play_head_position_seconds",
                      finiteOrZero(static_cast<double>(playHeadPosition.load()) / static_cast<double>(sampleRate)));
    root->setProperty("project_master_level_norm", number(masterLevelNormalized));
    root->setProperty("project_metronome_level_norm", number(metronomeLevelNormalized));

    juce::Array<juce::var> trackList;
    for (int t = 0; t < tracks.size(); ++t)
    {
        AudioTrack const& track = *tracks.getUnchecked(t);
        auto* object = new juce::DynamicObject();
        juce::var entry(object);
        object->setProperty("index", track.getIndex());
        object->setProperty("name", track.getName());
        object->setProperty("solo", track.isSoloed());
        object->setProperty("mute", track.isMuted());
        object->setProperty("rec", track.isRecordingArmed());
        object->setProperty("level", number(track.getLevelNormalized()));
        object->setProperty("pan", number(track.getPan()));
        juce::Array<juce::var> takeList;
        for (auto& e : entries[static_cast<size_t>(t)])
        {
            // Takes without a file yet. The first one with a given buffer and rate gets a new name
            // and stays marked for writing; later ones find that name and clear the mark. Two
            // halves of a cut at positions 0 and 1 of track 0 both name audio_take_0_0.wav, which
            // is written once.
            if (e.name.isEmpty() && e.take != nullptr && e.take->buffer != nullptr)
            {
                auto const key = std::make_pair(static_cast<void const*>(e.take->buffer.get()),
                                                e.take->isHeldAtItsOwnRate() ? e.take->audioRate : double(rate));
                auto const shared = sharedNames.find(key);
                if (shared != sharedNames.end())
                {
                    e.name = shared->second;
                    e.write = false;
                }
                else
                {
                    e.name = freeName(t, e.position);
                    sharedNames.emplace(key, e.name);
                }
            }
            // Chiefly for unloaded takes from another folder, which have no buffer to share and so
            // get a name each.
            if (e.name.isEmpty())
                e.name = freeName(t, e.position);
            juce::File const saved = folder.getChildFile(e.name);
            if (e.take != nullptr)
            {
                // Every take's audio goes into the data folder, imported ones too: a project is
                // read back from its own folder only. An imported take keeps naming its source
                // file while that exists.
                if (!e.take->imported || !e.take->file.existsAsFile())
                    e.take->file = saved;
                // Added also when nothing needs writing, since saveProject builds its record of
                // stored files from this list.
                if (snapshot != nullptr)
                    snapshot->wavs.push_back(
                        {e.name, e.take->buffer, e.take->isHeldAtItsOwnRate() ? e.take->audioRate : rate, e.write});
            }
            else if (snapshot != nullptr && e.unloaded->file.getParentDirectory() != folder
                     && e.unloaded->file.existsAsFile())
                snapshot->copies.push_back({e.name, e.unloaded->file});
            // The end offset is zero or negative, so its negated value is tested. The clamping
            // below still yields valid JSON, but with an error set the save refuses this text.
            if (!fitsIndex(e.start) || !fitsIndex(e.end) || !fitsIndex(e.startOffset) || !fitsIndex(-e.endOffset))
                error = "the take \"" + e.name + "\" of track " + juce::String(t + 1)
                        + " lies beyond what a project can hold at " + juce::String(rate) + " Hz";
            if (snapshot != nullptr)
                snapshot->names.insert(e.name);
            auto* takeObject = new juce::DynamicObject();
            juce::var takeEntry(takeObject);
            takeObject->setProperty("file", saved.getFullPathName());
            takeObject->setProperty("imported", e.take != nullptr ? e.take->imported : e.unloaded->imported);
            takeObject->setProperty("start_index", clampIndex(double(e.start)));
            takeObject->setProperty("end_index", clampIndex(double(e.end)));
            takeObject->setProperty("start_index_offset", clampIndex(double(e.startOffset)));
            takeObject->setProperty("end_index_offset", clampIndex(double(e.endOffset)));
            takeList.add(takeEntry);
        }
        object->setProperty("takes", takeList);
        trackList.add(entry);
    }
    root->setProperty("tracks", trackList);
    if (snapshot != nullptr)
    {
        snapshot->previousKnown = previousKnown;
        snapshot->error = error;
    }
    return json;
}

//==================================================================================================
juce::Result KobalAudioProcessor::saveProject(juce::File const& file)
{
    // Every way out of this method sends the matching ProjectSaveEnded, either through fail or at
    // the end.
    sendActionMessage(Action::ProjectSaveStarted);

    juce::String text;
    SaveSnapshot snapshot;
    // Text and snapshot are taken in the same call, so they describe the same state of the takes.
    // The 15 decimal places must match those in hasProjectBeenEdited, or an untouched project
    // would compare as edited.
    bool const captured =
        callOnMessageThread([&] { text = juce::JSON::toString(generateProjectJson(file, &snapshot), false, 15); });

    juce::File const folder = getProjectAudioDataFolder(file);
    juce::File const parent = file.getParentDirectory();
    // These name what fail has to remove: the file being written, the take files already in place,
    // and the new project file. An empty File means there is nothing to remove.
    juce::File scratch, newFile;
    std::vector<juce::File> placed;
    // Reports each stage to savePointHook when one is set, in the order takeWritten,
    // projectWritten, committed.
    auto point = [this](SavePoint p) {
        if (savePointHook)
            savePointHook(p);
    };
    // Deleting the placed files can't harm the previous project, because new audio is never given
    // a name which that project uses. It may be called up to the rename of the project file, but
    // not after it: from then on the saved project names those files.
    auto fail = [&](juce::String const& why) {
        // What this save put into the folder is named by no project file: it goes again.
        if (scratch != juce::File())
            scratch.deleteFile();
        for (auto const& f : placed)
            f.deleteFile();
        if (newFile != juce::File())
            newFile.deleteFile();
        sendActionMessage(Action::ProjectSaveEnded);
        return juce::Result::fail("Unable to save the project: " + why);
    };

    // When the message thread call did not run, text and snapshot are still empty and must not be
    // saved.
    if (!captured)
        return fail("the looper is not available");
    if (snapshot.error.isNotEmpty())
        return fail(snapshot.error);
    // A folder with the project's name, or a plain file with the data folder's name, would make
    // the later steps fail, so this is settled before anything is written.
    if (file.isDirectory() || (folder.exists() && !folder.isDirectory()))
        return fail("\"" + (file.isDirectory() ? file : folder).getFullPathName() + "\" is in the way");
    // An existing directory counts as success, so saving again over a project passes here.
    if (!parent.createDirectory() || !folder.createDirectory())
        return fail("cannot write into \"" + parent.getFullPathName() + "\"");

    // 1. The takes' new files, each written beside its name, checked and moved into place. No name
    // the previous project file uses is given new audio, so that project stays whole throughout.
    struct Stored
    {
        // Size and modification time are those of the finished file, for storedFileHoldsAudio to
        // compare at the next save.
        SharedTakeAudio audio;
        juce::File file;
        juce::int64 size, modified;
    };
    std::vector<Stored> stored;
    for (auto const& wav : snapshot.wavs)
    {
        juce::File const target = folder.getChildFile(wav.name);
        if (wav.write)
        {
            // Set before the writing starts, so fail can remove a half-written file. The stop flag
            // passed along lets a closing looper interrupt a long write, which then counts as a
            // failure.
            scratch = LooperFiles::scratchSibling(target, "saving");
            if (wav.audio == nullptr || !LooperFiles::writeWav24(scratch, *wav.audio, wav.rate, &stopping)
                || !LooperFiles::renameEntry(scratch, target))
                return fail("cannot write \"" + wav.name + "\"");
            // The file now has its final name; responsibility for it moves from scratch to placed.
            scratch = juce::File();
            placed.push_back(target);
            point(SavePoint::takeWritten);
        }
        // Reached for files that were written and for those kept. The stamp is read after the
        // rename, from the file under its final name.
        stored.push_back({wav.audio, target, target.getSize(), modifiedMilliseconds(target)});
    }
    for (auto const& copy : snapshot.copies)
    {
        juce::File const target = folder.getChildFile(copy.name);
        // Goes through a scratch file like the written takes, so an interrupted copy never carries
        // a take's name.
        scratch = LooperFiles::scratchSibling(target, "saving");
        if (!copy.source.copyFileTo(scratch) || !LooperFiles::renameEntry(scratch, target))
            return fail("cannot copy \"" + copy.source.getFullPathName() + "\"");
        scratch = juce::File();
        placed.push_back(target);
    }

    // 2. The new project file beside the old one, complete and checked, then renamed over it: the
    // one step that makes the new project the saved one.
    newFile = LooperFiles::scratchSibling(file, "saving");
    juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    // readProjectText stops at this byte, so the text it returns for comparison doesn't include
    // it.
    bytes.append("", 1); // the closing zero byte
    bool written = false;
    {
        // The stream lives in its own block and is closed at its end, so the read back below sees
        // the complete file. Flushing before the status is read brings out errors that buffered
        // writing would still hide.
        juce::FileOutputStream out(newFile);
        written = out.openedOk() && out.write(bytes.getData(), bytes.getSize());
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    juce::MemoryBlock back;
    // Comparing all the bytes catches a short or damaged write while the old project file is still
    // in place.
    if (!written || !newFile.loadFileAsData(back) || back != bytes)
        return fail("cannot write \"" + file.getFileName() + "\"");
    point(SavePoint::projectWritten);
    if (!LooperFiles::renameEntry(newFile, file))
        return fail("cannot replace \"" + file.getFullPathName() + "\"");
    // The new project is now the saved one and names the placed files, so fail must not be used
    // below this point.
    newFile = juce::File();
    point(SavePoint::committed);

    // 3. Take files that the new project does not name go: those of takes the user deleted or
    // changed, and stale ones. Not when the previous project file could not be read. Other files
    // stay, as do the scratch files of other saves but ours of an interrupted one.
    for (auto const& entry : folder.findChildFiles(juce::File::findFiles, false))
    {
        juce::String const name = entry.getFileName();
        // Links are left alone, whatever their names.
        if (entry.isSymbolicLink())
            continue;
        // The second branch recognises a leftover scratch file by the take name inside it. In
        // ".audio_take_0_1.wav.saving" the marker starts at 15, so characters 1 to 18 give
        // audio_take_0_1.wav. Results of the deletions are ignored: the project is already saved,
        // and a file that stays behind is tried again by the next save.
        if (snapshot.previousKnown && isTakeFileName(name) && snapshot.names.count(name) == 0)
            entry.deleteFile();
        else if (name.startsWith(".audio_take_") && name.contains(".wav.saving")
                 && isTakeFileName(name.substring(1, name.indexOf(".wav.saving") + 4)))
            entry.deleteFile();
    }
    for (auto const& entry : parent.findChildFiles(juce::File::findFiles, false, "." + file.getFileName() + ".saving*"))
        entry.deleteFile();

    // The project's name and file change here and not earlier, so a failed save leaves the
    // previous ones in force.
    callOnMessageThread([&] {
        projectName = file.getFileNameWithoutExtension();
        projectFile = file;
        // Takes still holding the audio just written or named remember its file.
        for (auto* track : tracks)
        {
            // The user may have edited takes while the files were written. Matching by buffer
            // means a take that got other audio meanwhile is not recorded as stored.
            for (auto* take : track->getAudioTakes())
                for (auto const& s : stored)
                    if (take->buffer != nullptr && take->buffer == s.audio)
                        take->stored = {s.file, s.audio, s.size, s.modified};
            // Works on a copy of the list and hands it back. Once a take points at its copy in the
            // new folder, the next save finds it there and does not copy it again.
            auto unloaded = track->getUnloadedTakes();
            for (auto& u : unloaded)
                if (u.file.getParentDirectory() != folder)
                    for (auto const& copy : snapshot.copies)
                        if (copy.source == u.file)
                            u.file = folder.getChildFile(copy.name);
            track->setUnloadedTakes(std::move(unloaded));
        }
    });
    sendActionMessage(Action::ProjectSaveEnded);
    return juce::Result::ok();
}

//==================================================================================================
juce::Result KobalAudioProcessor::loadProject(juce::File const& file)
{
    sendActionMessage(Action::ProjectLoadStarted);
    // Used for each refusal, all of which come before the engine is changed. An empty reason shows
    // just the general text, and the end action is sent here too, so listeners see the load
    // finish.
    auto refuse = [&](juce::String const& why) {
        juce::String const text = why.isEmpty() ? juce::String(openFailure) : juce::String(openFailure) + "\n\n" + why;
        reportMessage("Error", text);
        sendActionMessage(Action::ProjectLoadEnded);
        return juce::Result::fail(text);
    };

    juce::String text;
    juce::var json;
    // Valid JSON whose top level is an array or a plain value is refused as well, since a project
    // must be an object.
    if (!readProjectText(file, text) || juce::JSON::parse(text, json).failed() || json.getDynamicObject() == nullptr)
        return refuse({});

    // Read on the message thread, where applyProject later compares it again, because the rate can
    // change during the long reading in between.
    float engineRate = 0.0f;
    if (!callOnMessageThread([&] { engineRate = sampleRate; }))
        return refuse({});

    // Every value first, nothing changed yet.
    LooperProject::Description description;
    std::string const error = LooperProject::read<VarAccess>(json, description);
    if (!error.empty())
        return refuse(fromUtf8(error));
    double const from = description.rate, to = static_cast<double>(engineRate);
    ProjectData project;
    project.rate = static_cast<float>(description.rate);
    project.name = fromUtf8(description.name);
    project.metronome = description.metronome;
    project.countIn = description.countIn;
    project.loop = description.loop;
    // The loop moves to the engine rate as the takes do.
    project.loopStart = clampIndex(double(scaleIndex(description.loopStart, from, to, false)));
    // The loop's end is inclusive like a take's. From 48000 to 96000 Hz an end of 95999 becomes
    // 192000 - 1 = 191999.
    project.loopEnd = clampIndex(double(scaleIndex(std::int64_t(description.loopEnd) + 1, from, to, true) - 1));
    // A tempo out of range is moved to the nearest limit and does not refuse the project.
    project.tempo = std::min(maximumBpm, std::max(minimumBpm, static_cast<float>(description.tempo)));
    project.numerator = description.numerator;
    project.denominator = description.denominator;
    project.snapOn = description.snap;
    project.viewOffset = static_cast<float>(description.viewOffset);
    project.viewSize = static_cast<float>(description.viewSize);
    project.headSeconds = description.headSeconds;
    project.master = static_cast<float>(description.master);
    project.metronomeLevel = static_cast<float>(description.metronomeLevel);
    // All tracks are created first, so project.tracks[i] matches description.tracks[i] when the
    // takes are added below.
    for (auto const& t : description.tracks)
    {
        ProjectData::Track track;
        track.name = fromUtf8(t.name);
        track.solo = t.solo;
        track.mute = t.mute;
        track.rec = t.rec;
        track.level = static_cast<float>(t.level);
        track.pan = static_cast<float>(t.pan);
        project.tracks.push_back(std::move(track));
    }

    // The takes' audio, read from the project's data folder only, for each take's span only, and
    // converted to the engine rate in pieces. A take that cannot be loaded stays in the project.
    juce::File const folder = getProjectAudioDataFolder(file);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Keyed by file name and frame count at the engine rate. The copies of a TakeAudio share one
    // buffer, and the next save relies on that identity to write such takes to one file.
    std::map<std::pair<juce::String, std::int64_t>, TakeAudio> readOnce;
    for (size_t i = 0; i < description.tracks.size(); ++i)
    {
        auto const& entries = description.tracks[i].takes;
        for (size_t k = 0; k < entries.size(); ++k)
        {
            auto const& e = entries[k];
            juce::String const name = fromUtf8(e.name);
            juce::File const source = folder.getChildFile(name);
            std::int64_t const start = scaleIndex(e.start, from, to, false);
            // The end is inclusive: the frame after it scales, so that a take keeps every frame.
            std::int64_t const last = scaleIndex(std::int64_t(e.end) + 1, from, to, true) - 1;
            // Stores the indices as the project file has them, along with their rate, and not the
            // scaled ones. A later save can then scale once from the originals, at whatever rate
            // the engine has by then.
            auto keep = [&](juce::String const& reason) {
                AudioTrack::UnloadedTake u;
                u.file = source;
                u.imported = e.imported;
                u.indexRate = from;
                u.start = e.start;
                u.end = e.end;
                u.startOffset = e.startOffset;
                u.endOffset = e.endOffset;
                u.position = static_cast<int>(k);
                u.reason = reason;
                project.tracks[i].unloaded.push_back(u);
            };
            // A link could lead out of the folder: only plain files are read.
            if (!source.existsAsFile() || source.isSymbolicLink())
            {
                project.missing.add(name);
                keep("it couldn't be found");
                continue;
            }
            // Must come before the casts of start to int below and before a span is taken from the
            // two values.
            if (!fitsIndex(start) || !fitsIndex(last))
            {
                juce::String const why = "it lies beyond what a project can hold at " + juce::String(to) + " Hz";
                project.unreadable.add(name + ": " + why);
                keep(why);
                continue;
            }
            // Takes naming one file with the same span (copies, the halves of a cut) share the
            // audio read once, as they shared it when saved.
            auto const readKey = std::make_pair(name, last - start + 1);
            TakeAudio loaded;
            auto const already = readOnce.find(readKey);
            if (already != readOnce.end())
                loaded = already->second;
            else
            {
                // The reader comes as a raw pointer, null when no registered format recognises the
                // file; the unique_ptr owns it and closes the file.
                std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(source)};
                if (reader == nullptr)
                    loaded.reason = "it isn't an audio file that can be read";
                else
                    loaded = readTakeAudio(*reader, source, last - start + 1, to, stopping);
                // Only successes are remembered; a failed file is tried again if another take
                // names it.
                if (loaded.audio != nullptr)
                    readOnce.emplace(readKey, loaded);
            }
            if (loaded.audio == nullptr)
            {
                project.unreadable.add(name + ": " + loaded.reason);
                keep(loaded.reason);
                continue;
            }
            auto take = AudioTake::make(static_cast<int>(i), loaded.audio, static_cast<int>(start));
            // Offsets are accepted only if they leave part of the take audible. With start 1000
            // and end 5999 a front offset of 6000 gives 7000, which is not below 5999, so it is
            // ignored. The sums are made in double because int could overflow.
            int const end = take->endIndex;
            int const front = clampIndex(double(scaleIndex(e.startOffset, from, to, false)));
            if (double(start) + front < double(end))
                take->startIndexOffset = front;
            // Tested against the front offset that was accepted above, so the order matters. With
            // start 1000, front 200 and end 5999, a back offset of -500 passes, as 1200 is below
            // 5499.
            int const back = -std::abs(clampIndex(double(scaleIndex(e.endOffset, from, to, true))));
            if (double(start) + take->startIndexOffset < double(end) + back)
                take->endIndexOffset = back;
            take->imported = e.imported;
            take->file = source;
            // Only then may the next save keep the file as it is. A buffer with just part of the
            // file gets no record, so its audio is written under another name.
            if (loaded.wholeFile)
                take->stored = {source, take->buffer, source.getSize(), modifiedMilliseconds(source)};
            project.tracks[i].takes.push_back(std::move(take));
        }
    }

    // Moves the takes out of project, so afterwards only its two lists of names are used.
    if (!callOnMessageThread([&] { applyProject(project, file, engineRate); }))
        return refuse({});
    juce::StringArray warnings;
    if (!project.missing.isEmpty())
        warnings.add(missingFilesText + project.missing.joinIntoString("\n"));
    if (!project.unreadable.isEmpty())
        warnings.add(unloadedFilesText + project.unreadable.joinIntoString("\n"));
    // The load still counts as a success: the takes listed here stay in the project as unloaded
    // ones.
    if (!warnings.isEmpty())
        reportMessage("Warning", warnings.joinIntoString("\n\n"));
    sendActionMessage(Action::ProjectLoadEnded);
    return juce::Result::ok();
}

// Runs on the message thread and takes over the takes in project. The rateUsed argument is the one
// their audio was converted to.
void KobalAudioProcessor::applyProject(ProjectData& project, juce::File const& file, float rateUsed)
{
    // Stops at the shorter list, so engine tracks beyond the project's are left as they are.
    for (size_t i = 0; i < project.tracks.size() && int(i) < tracks.size(); ++i)
    {
        auto& entry = project.tracks[i];
        AudioTrack& track = *tracks.getUnchecked(static_cast<int>(i));
        // Has to happen before the takes are moved into the track, since entry.takes no longer
        // holds them afterwards.
        if (rateUsed != sampleRate) // the engine changed rate while the audio was read
            for (auto& take : entry.takes)
                convertTakeToEngineRate(*take, rateUsed, sampleRate);
        track.replaceAudioTakes(std::move(entry.takes));
        track.setUnloadedTakes(std::move(entry.unloaded));
        track.setName(entry.name);
        track.setStatesFromProject(entry.solo, entry.mute, entry.rec);
        track.setLevelNormalized(entry.level);
        track.setPan(entry.pan);
    }

    metronomeEnabled.store(project.metronome);
    countInArmed = project.countIn;
    loopArmed.store(project.loop);
    loopStartIndex.store(project.loopStart);
    loopEndIndex.store(project.loopEnd);
    snapEnabled = project.snapOn;
    waveformViewOffsetSeconds = project.viewOffset;
    waveformViewSizeSeconds = project.viewSize;
    setPlayHeadPositionSeconds(static_cast<float>(project.headSeconds));
    setMasterLevelNormalized(project.master);
    setMetronomeLevelNormalized(project.metronomeLevel);
    // The metronome buffer is rebuilt and listeners are told only if tempo or signature really
    // differ. The new values are set before the rebuild, which receives no arguments.
    if (project.tempo != bpm || project.numerator != timeSignatureNumerator
        || project.denominator != timeSignatureDenominator)
    {
        bpm = project.tempo;
        timeSignatureNumerator = project.numerator;
        timeSignatureDenominator = project.denominator;
        refreshMetronomeBuffer();
        sendActionMessage(Action::TempoChanged);
    }
    // Comes after the loop, when each loaded track has its own solo flag.
    refreshSoloStates();
    projectName = project.name;
    projectFile = file;
}

// Generates the text a save would write now and compares it with the file, so there is no edited
// flag to maintain. Anything in the text counts, including the play head and the view. New audio
// shows as well: it can't take a name the saved project uses, so the texts differ. A project file
// that can't be read counts as edited.
bool KobalAudioProcessor::hasProjectBeenEdited()
{
    if (projectFile.existsAsFile())
    {
        juce::String saved;
        return !readProjectText(projectFile, saved)
               || saved != juce::JSON::toString(generateProjectJson(projectFile, nullptr), false, 15);
    }
    // With no project file on disk, the looper counts as edited as soon as a track has a take,
    // loaded or not.
    for (auto* track : tracks)
        if (!track->getAudioTakes().isEmpty() || !track->getUnloadedTakes().empty())
            return true;
    return false;
}
