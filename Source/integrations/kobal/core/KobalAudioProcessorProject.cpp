#include "Source/integrations/kobal/core/KobalAudioProcessor.h"
#include "Source/integrations/kobal/core/LooperFiles.h"
#include "Source/integrations/kobal/core/project/LooperProjectReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

namespace
{

constexpr char const* openFailure = "Unable to open the selected project";
constexpr char const* missingFilesText = "Some audio tracks couldn't be found:\n\n";
/** Larger project texts are refused unread (eight tracks of thousands of takes stay far below). */
constexpr juce::int64 maximumProjectBytes = 64 * 1024 * 1024;

double finiteOrZero(double value) noexcept
{
    return std::isfinite(value) ? value : 0.0;
}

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
    if (!file.existsAsFile() || file.getSize() > maximumProjectBytes)
        return false;
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return false;
    auto const* bytes = static_cast<char const*>(data.getData());
    size_t length = 0;
    while (length < data.getSize() && bytes[length] != 0)
        ++length;
    if (!juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(length)))
        return false;
    text = juce::String::fromUTF8(bytes, static_cast<int>(length));
    return true;
}

/** The engine's JSON values for the project reader. */
struct VarAccess
{
    using Value = juce::var;
    static juce::var member(juce::var const& v, char const* key) { return v.getProperty(juce::Identifier(key), {}); }
    static bool isVoid(juce::var const& v) { return v.isVoid() || v.isUndefined(); }
    static bool isNumber(juce::var const& v) { return v.isInt() || v.isInt64() || v.isDouble(); }
    static double number(juce::var const& v) { return static_cast<double>(v); }
    static bool isBool(juce::var const& v) { return v.isBool(); }
    static bool boolean(juce::var const& v) { return static_cast<bool>(v); }
    static bool isString(juce::var const& v) { return v.isString(); }
    static std::string string(juce::var const& v) { return v.toString().toStdString(); }
    static bool isObject(juce::var const& v) { return v.getDynamicObject() != nullptr; }
    static bool isArray(juce::var const& v) { return v.isArray(); }
    static int size(juce::var const& v) { return v.getArray()->size(); }
    static juce::var element(juce::var const& v, int i) { return v.getArray()->getReference(i); }
};

juce::String fromUtf8(std::string const& s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

void defaultShowMessage(juce::String const& title, juce::String const& text)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, "Close");
}

} // namespace

//==================================================================================================
struct KobalAudioProcessor::SaveSnapshot
{
    struct Wav
    {
        juce::String name;
        SharedTakeAudio audio;
    };
    std::vector<Wav> wavs;
};

struct KobalAudioProcessor::ProjectData
{
    struct Track
    {
        juce::String name;
        bool solo = false, mute = false, rec = false;
        float level = 0.0f, pan = 0.0f;
        std::vector<std::unique_ptr<AudioTake>> takes;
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
    juce::StringArray missing;
};

juce::String KobalAudioProcessor::takeFileName(int track, int take)
{
    return "audio_take_" + juce::String(track) + "_" + juce::String(take) + ".wav";
}

bool KobalAudioProcessor::isTakeFileName(juce::String const& name)
{
    if (!name.startsWith("audio_take_") || !name.endsWith(".wav"))
        return false;
    auto const middle = name.substring(11, name.length() - 4);
    int const underscore = middle.indexOfChar('_');
    auto digits = [](juce::String const& s) { return s.isNotEmpty() && s.containsOnly("0123456789"); };
    return underscore > 0 && digits(middle.substring(0, underscore)) && digits(middle.substring(underscore + 1));
}

juce::File KobalAudioProcessor::getProjectAudioDataFolder(juce::File const& file) const
{
    return file.getSiblingFile(file.getFileNameWithoutExtension() + "_files");
}

void KobalAudioProcessor::reportMessage(juce::String const& title, juce::String const& text)
{
    auto show = showMessage ? showMessage : std::function<void(juce::String const&, juce::String const&)>(defaultShowMessage);
    LooperFiles::callOnMessageThread([&] { show(title, text); });
}

juce::var KobalAudioProcessor::generateProjectJsonObject(juce::File const& file) const
{
    return generateProjectJson(file, nullptr);
}

juce::var KobalAudioProcessor::generateProjectJson(juce::File const& file, SaveSnapshot* snapshot) const
{
    juce::File const folder = getProjectAudioDataFolder(file);
    auto number = [](float v) { return juce::var(finiteOrZero(static_cast<double>(v))); };

    auto* root = new juce::DynamicObject();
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
        auto const& takes = track.getAudioTakes();
        for (int k = 0; k < takes.size(); ++k)
        {
            AudioTake* take = takes.getUnchecked(k);
            if (!take->isValid())
                continue;
            // Every take's audio goes into the data folder, imported ones too: a project is read
            // back from its own folder only. An imported take keeps naming its source file while
            // that exists.
            juce::File const saved = folder.getChildFile(takeFileName(t, k));
            if (!take->imported || !take->file.existsAsFile())
                take->file = saved;
            if (snapshot != nullptr && take->buffer != nullptr)
                snapshot->wavs.push_back({saved.getFileName(), take->buffer});
            auto* takeObject = new juce::DynamicObject();
            juce::var takeEntry(takeObject);
            takeObject->setProperty("file", saved.getFullPathName());
            takeObject->setProperty("imported", take->imported);
            takeObject->setProperty("start_index", take->startIndex);
            takeObject->setProperty("end_index", take->endIndex);
            takeObject->setProperty("start_index_offset", take->startIndexOffset);
            takeObject->setProperty("end_index_offset", take->endIndexOffset);
            takeList.add(takeEntry);
        }
        object->setProperty("takes", takeList);
        trackList.add(entry);
    }
    root->setProperty("tracks", trackList);
    return json;
}

//==================================================================================================
juce::Result KobalAudioProcessor::saveProject(juce::File const& file)
{
    sendActionMessage(Action::ProjectSaveStarted);

    juce::String text;
    SaveSnapshot snapshot;
    double rate = 0.0;
    bool const captured = LooperFiles::callOnMessageThread([&] {
        text = juce::JSON::toString(generateProjectJson(file, &snapshot), false, 15);
        rate = static_cast<double>(sampleRate);
    });

    juce::File const folder = getProjectAudioDataFolder(file);
    juce::File const parent = file.getParentDirectory();
    juce::File newFolder, newFile;
    auto fail = [&](juce::String const& why) {
        LooperFiles::removeOwnedFolder(newFolder, isTakeFileName);
        if (newFile != juce::File())
            newFile.deleteFile();
        sendActionMessage(Action::ProjectSaveEnded);
        return juce::Result::fail("Unable to save the project: " + why);
    };

    if (!captured)
        return fail("the looper is not available");
    if (file.isDirectory() || (folder.exists() && !folder.isDirectory()))
        return fail("\"" + (file.isDirectory() ? file : folder).getFullPathName() + "\" is in the way");
    if (!parent.createDirectory())
        return fail("cannot create \"" + parent.getFullPathName() + "\"");

    // 1. The new data folder and the new project file beside the old ones, complete and checked.
    newFolder = LooperFiles::scratchSibling(folder, "saving");
    if (!newFolder.createDirectory())
        return fail("cannot write into \"" + parent.getFullPathName() + "\"");
    for (auto const& wav : snapshot.wavs)
        if (!LooperFiles::writeWav24(newFolder.getChildFile(wav.name), *wav.audio, rate))
            return fail("cannot write \"" + wav.name + "\"");

    newFile = LooperFiles::scratchSibling(file, "saving");
    juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    bytes.append("", 1); // the closing zero byte
    bool written = false;
    {
        juce::FileOutputStream out(newFile);
        written = out.openedOk() && out.write(bytes.getData(), bytes.getSize());
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    juce::MemoryBlock back;
    if (!written || !newFile.loadFileAsData(back) || back != bytes)
        return fail("cannot write \"" + file.getFileName() + "\"");

    // 2. Into place: the old folder aside, the new one in, the new project file over the old one.
    juce::File oldFolder;
    if (folder.isDirectory())
    {
        oldFolder = LooperFiles::scratchSibling(folder, "old");
        if (!LooperFiles::renameEntry(folder, oldFolder))
            return fail("cannot replace \"" + folder.getFullPathName() + "\"");
    }
    if (!LooperFiles::renameEntry(newFolder, folder))
    {
        if (oldFolder != juce::File())
            LooperFiles::renameEntry(oldFolder, folder);
        return fail("cannot replace \"" + folder.getFullPathName() + "\"");
    }
    if (!LooperFiles::renameEntry(newFile, file))
    {
        LooperFiles::renameEntry(folder, newFolder); // removed by fail()
        if (oldFolder != juce::File())
            LooperFiles::renameEntry(oldFolder, folder);
        return fail("cannot replace \"" + file.getFullPathName() + "\"");
    }
    newFolder = juce::File();
    newFile = juce::File();

    // 3. What else the old folder held is not the project's: it moves into the new folder. The old
    // take files go; a foreign entry that cannot move stays where it is.
    if (oldFolder != juce::File())
    {
        for (auto const& entry : oldFolder.findChildFiles(juce::File::findFilesAndDirectories, false))
            if (!(entry.existsAsFile() && isTakeFileName(entry.getFileName())) && !folder.getChildFile(entry.getFileName()).exists())
                LooperFiles::renameEntry(entry, folder.getChildFile(entry.getFileName()));
        LooperFiles::removeOwnedFolder(oldFolder, isTakeFileName);
    }

    LooperFiles::callOnMessageThread([&] { projectName = file.getFileNameWithoutExtension(); });
    sendActionMessage(Action::ProjectSaveEnded);
    return juce::Result::ok();
}

//==================================================================================================
juce::Result KobalAudioProcessor::loadProject(juce::File const& file)
{
    sendActionMessage(Action::ProjectLoadStarted);
    auto refuse = [&](juce::String const& why) {
        juce::String const text = why.isEmpty() ? juce::String(openFailure) : juce::String(openFailure) + "\n\n" + why;
        reportMessage("Error", text);
        sendActionMessage(Action::ProjectLoadEnded);
        return juce::Result::fail(text);
    };

    juce::String text;
    juce::var json;
    if (!readProjectText(file, text) || juce::JSON::parse(text, json).failed() || json.getDynamicObject() == nullptr)
        return refuse({});

    float engineRate = 0.0f;
    if (!LooperFiles::callOnMessageThread([&] { engineRate = sampleRate; }))
        return refuse({});

    // Every value first, nothing changed yet.
    LooperProject::Description description;
    std::string const error = LooperProject::read<VarAccess>(json, description);
    if (!error.empty())
        return refuse(fromUtf8(error));
    ProjectData project;
    project.rate = static_cast<float>(description.rate);
    project.name = fromUtf8(description.name);
    project.metronome = description.metronome;
    project.countIn = description.countIn;
    project.loop = description.loop;
    project.loopStart = description.loopStart;
    project.loopEnd = description.loopEnd;
    project.tempo = std::min(maximumBpm, std::max(minimumBpm, static_cast<float>(description.tempo)));
    project.numerator = description.numerator;
    project.denominator = description.denominator;
    project.snapOn = description.snap;
    project.viewOffset = static_cast<float>(description.viewOffset);
    project.viewSize = static_cast<float>(description.viewSize);
    project.headSeconds = description.headSeconds;
    project.master = static_cast<float>(description.master);
    project.metronomeLevel = static_cast<float>(description.metronomeLevel);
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

    // The takes' audio, read from the project's data folder only and converted to the engine rate.
    juce::File const folder = getProjectAudioDataFolder(file);
    float const ratio = engineRate / project.rate;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (size_t i = 0; i < description.tracks.size(); ++i)
        for (auto const& e : description.tracks[i].takes)
        {
            juce::String const name = fromUtf8(e.name);
            juce::File const source = folder.getChildFile(name);
            std::shared_ptr<juce::AudioBuffer<float>> audio;
            // A link could lead out of the folder: only plain files are read.
            if (source.existsAsFile() && !source.isSymbolicLink())
                if (std::unique_ptr<juce::AudioFormatReader> reader{formats.createReaderFor(source)})
                {
                    juce::int64 const frames = reader->lengthInSamples;
                    if (reader->numChannels >= 1 && frames > 0 && frames <= std::numeric_limits<int>::max()
                        && std::isfinite(reader->sampleRate) && reader->sampleRate > 0.0)
                        try
                        {
                            audio = std::make_shared<juce::AudioBuffer<float>>(2, static_cast<int>(frames));
                            audio->clear();
                            if (!reader->read(audio.get(), 0, static_cast<int>(frames), 0, true, true))
                                audio.reset();
                            else if (reader->numChannels == 1)
                                audio->copyFrom(1, 0, *audio, 0, 0, audio->getNumSamples());
                            if (audio != nullptr && !resample(*audio, reader->sampleRate, engineRate))
                                audio.reset();
                        }
                        catch (std::bad_alloc const&)
                        {
                            audio.reset();
                        }
                }
            int const length = audio != nullptr ? audio->getNumSamples() : 0;
            int const start = clampIndex(std::floor(static_cast<float>(e.start) * ratio));
            if (length <= 0 || double(start) + length - 1 > double(std::numeric_limits<int>::max()))
            {
                project.missing.add(name);
                continue;
            }
            int end = std::min(clampIndex(std::ceil(static_cast<float>(e.end) * ratio)), start + length - 1);
            if (end < start + length - 1)
            {
                // The file's span is shorter than its audio: keep the span, so the buffer and the
                // take's indices agree.
                auto trimmed = std::make_shared<juce::AudioBuffer<float>>(2, end - start + 1);
                for (int c = 0; c < 2; ++c)
                    trimmed->copyFrom(c, 0, *audio, c, 0, end - start + 1);
                audio = std::move(trimmed);
            }
            auto take = AudioTake::make(static_cast<int>(i), std::move(audio), start);
            end = take->endIndex;
            int const front = clampIndex(std::floor(static_cast<float>(e.startOffset) * ratio));
            if (double(start) + front < double(end))
                take->startIndexOffset = front;
            int const back = -std::abs(clampIndex(std::ceil(static_cast<float>(e.endOffset) * ratio)));
            if (double(start) + take->startIndexOffset < double(end) + back)
                take->endIndexOffset = back;
            take->imported = e.imported;
            take->file = source;
            project.tracks[i].takes.push_back(std::move(take));
        }

    if (!LooperFiles::callOnMessageThread([&] { applyProject(project, file, engineRate); }))
        return refuse({});
    if (!project.missing.isEmpty())
        reportMessage("Warning", missingFilesText + project.missing.joinIntoString("\n"));
    sendActionMessage(Action::ProjectLoadEnded);
    return juce::Result::ok();
}

void KobalAudioProcessor::applyProject(ProjectData& project, juce::File const& file, float rateUsed)
{
    for (size_t i = 0; i < project.tracks.size() && int(i) < tracks.size(); ++i)
    {
        auto& entry = project.tracks[i];
        AudioTrack& track = *tracks.getUnchecked(static_cast<int>(i));
        if (rateUsed != sampleRate) // the engine changed rate while the audio was read
            for (auto& take : entry.takes)
                resample(take.get(), rateUsed, sampleRate, true);
        track.replaceAudioTakes(std::move(entry.takes));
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
    if (project.tempo != bpm || project.numerator != timeSignatureNumerator || project.denominator != timeSignatureDenominator)
    {
        bpm = project.tempo;
        timeSignatureNumerator = project.numerator;
        timeSignatureDenominator = project.denominator;
        refreshMetronomeBuffer();
        sendActionMessage(Action::TempoChanged);
    }
    refreshSoloStates();
    projectName = project.name;
    projectFile = file;
}

bool KobalAudioProcessor::hasProjectBeenEdited()
{
    if (projectFile.existsAsFile())
    {
        juce::String saved;
        return !readProjectText(projectFile, saved) || saved != juce::JSON::toString(generateProjectJson(projectFile, nullptr), false, 15);
    }
    for (auto* track : tracks)
        if (!track->getAudioTakes().isEmpty())
            return true;
    return false;
}
