// The looper's render dialog: its edge cases as one table (rate preselection, region errors, the
// empty-name outline, the folder fields' start folders, the appended extension, a missing
// folder), the overwrite question with recorded answers, typed names that would leave the folder,
// a two-take project rendered through the dialog and compared with the engine's own render, one
// looper job at a time, and a render that outlives its dialog, its editor or its application.
// Boxes are answered by the alert test hook, folders by the scripted file chooser.

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
#include "Source/integrations/kobal/graphics/RenderOptionsComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/ScriptedFileChooser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_looper_render_dialog_test_");

using SarvikTestSupport::pumpUntil;
using SarvikTestSupport::ScriptedFileChooser;

/** Records every box and answers it with the next answer given (0 when none is left). */
struct ScopedBoxes
{
    // Copies of the boxes in the order they were raised, so a test can check the title, text and
    // buttons after the box has been answered.
    std::vector<AlertHelper::Box> boxes;
    std::vector<int> answers;
    ScopedBoxes()
    {
        // The hook keeps a pointer to this object. An instance must therefore stay where it was
        // made and outlive whatever may still raise a box, which is why the tests declare it
        // before the rig.
        AlertHelper::setTestResponder([this](AlertHelper::Box& box) {
            boxes.push_back(box);
            // The overwrite test shows 0 to be the answer that keeps the file, so a question a
            // test did not expect does not replace anything.
            if (answers.empty())
                return 0;
            int const a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    // Without this the hook would go on calling into a destroyed object in the next test.
    ~ScopedBoxes() { AlertHelper::setTestResponder({}); }
};

/** A folder of its own under the temporary folder, removed at the end. */
struct Folder
{
    // Made by mkdtemp, so that tests running at once never share one.
    juce::File file = [] {
        std::string pattern =
            (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() + "/looper_render_XXXXXX")
                .toStdString();
        // The call rewrites the six X characters in place, so it needs the string's own writable
        // buffer. It returns null on failure, which becomes an empty File.
        char const* const made = ::mkdtemp(pattern.data());
        return made != nullptr ? juce::File(juce::String(made)) : juce::File();
    }();
    ~Folder() { file.deleteRecursively(); }
    juce::Array<juce::File> entries() const
    {
        return file.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    }
    // Hidden entries are included on purpose: a hidden scratch file left by a render must count as
    // left behind. It looks at one level only, so a subfolder is listed but its contents are not.
    juce::Array<juce::File> everything() const
    {
        juce::Array<juce::File> all;
        for (auto const& f : juce::RangedDirectoryIterator(file, false, "*", juce::File::findFilesAndDirectories))
            all.add(f.getFile());
        return all;
    }
};

/** A take of the given length on the track, its two channels different tones. */
void addTake(KobalAudioProcessor& engine, int track, int start, int frames, float frequency)
{
    // The second channel runs at 1.5 times the frequency of the first, so swapped or doubled
    // channels would show in a sample comparison. The frequency is in radians per sample: 0.01 at
    // 44100 is about 70 Hz.
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(
                c, i, 0.4f * std::sin(frequency * (1.0f + 0.5f * static_cast<float>(c)) * static_cast<float>(i)));
    // After release() nothing in this function frees the take. The assertion leaves only this
    // helper when it fails; the calling test carries on, with a failure recorded.
    ASSERT_TRUE(engine.tracks[track]->addAudioTake(
        AudioTake::make(engine.tracks[track]->getIndex(), audio, start).release(), false));
}

/** A two-take project. */
void twoTakes(KobalAudioProcessor& engine)
{
    // The first take covers frames 0 to 3000 and the second 2000 to 6000, so they overlap for 1000
    // frames and the project ends at 6000. The frame counts expected in the tests come from these
    // numbers.
    addTake(engine, 0, 0, 3000, 0.01f);
    addTake(engine, 1, 2000, 4000, 0.023f);
}

// The defaults stand for a file that could not be read as a wav. A test expecting 24 bits then
// fails on the 0 instead of working with made-up audio.
struct Wav
{
    int bits = 0, channels = 0;
    double rate = 0.0;
    juce::AudioBuffer<float> audio;
};

Wav readWav(juce::File const& file)
{
    Wav wav;
    juce::WavAudioFormat format;
    // The reader takes over the stream once it is open. The true makes the format delete the
    // stream if opening fails, so neither path leaks it.
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return wav;
    wav.bits = static_cast<int>(reader->bitsPerSample);
    wav.channels = static_cast<int>(reader->numChannels);
    wav.rate = reader->sampleRate;
    wav.audio.setSize(wav.channels, static_cast<int>(reader->lengthInSamples));
    reader->read(&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
    return wav;
}

// Compares sample by sample with no tolerance, which suits two files written by the same engine.
// The sizes are compared first because b is read with the indices of a. Two empty buffers count as
// equal, so callers also check the length or the loudness.
bool sameAudio(juce::AudioBuffer<float> const& a, juce::AudioBuffer<float> const& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

/** The engine, the application's job runner over it and the dialog in a parent, as the looper page
    holds them. */
struct DialogRig
{
    // The order of these members matters. The runner refers to the engine and the dialog to both,
    // and members are destroyed from the last to the first.
    KobalAudioProcessor engine;
    LooperJobRunner jobs{engine};
    juce::Component parent;
    std::unique_ptr<RenderOptionsComponent> dialog;

    DialogRig()
    {
        parent.setSize(900, 600);
        dialog = std::make_unique<RenderOptionsComponent>(engine, jobs);
        // Adds the dialog hidden and without giving up ownership. Tests that depend on what
        // showing it does, such as preselecting the rate, call show() themselves.
        parent.addChildComponent(*dialog);
        dialog->setCentrePosition(450, 300);
    }
    // The dialog goes first, then the destructor waits up to 20 seconds for a running job, pumping
    // messages meanwhile. This keeps the engine alive for a job that a test left behind, for
    // instance after a failed assertion.
    ~DialogRig()
    {
        dialog.reset();
        pumpUntil([this] { return !jobs.isBusy(); }, 20000);
    }
    void show() { dialog->setVisible(true); }
    void into(juce::File const& folder, juce::String const& name)
    {
        dialog->textEditorFolder.setText(folder.getFullPathName(), false);
        dialog->textEditorFile.setText(name, false);
    }
    // Calls the handler directly, so the click reaches the dialog even while the button is
    // disabled. The test for a second job depends on that.
    void clickRender() { dialog->buttonClicked(&dialog->buttonRender); }
    // Also true at once when no job was started, so success does not show that a render ran; tests
    // look at isBusy(), a box or the file for that.
    bool finish()
    {
        return pumpUntil([this] { return !jobs.isBusy(); }, 20000);
    }
    // Gives the field's own colour if one was set and otherwise the one from its look and feel, so
    // a field that was not marked reads as the normal outline.
    juce::Colour outline(juce::TextEditor& e) const { return e.findColour(juce::TextEditor::outlineColourId); }
    juce::Colour outline(juce::ComboBox& c) const { return c.findColour(juce::ComboBox::outlineColourId); }
};

/** A job that holds the runner until released. */
struct Blocker
{
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> started{false};
    // The returned work points back to this object, so the blocker must live until the job has
    // left the wait, even if the runner is gone by then.
    LooperJobRunner::Work work()
    {
        return [this](KobalAudioProcessor&) {
            // Set before waiting, so a test can tell that the job has really begun and is not just
            // queued.
            started = true;
            std::unique_lock<std::mutex> hold(lock);
            // Waiting on the flag rather than on the bare signal covers a release that came before
            // the wait, as well as a wake-up without cause.
            changed.wait(hold, [this] { return released; });
            return juce::Result::ok();
        };
    }
    void release()
    {
        {
            // The flag changes under the same lock the waiter checks it with. Otherwise the signal
            // could fall between its check and its sleep, and the job would hang. The lock is
            // dropped before notifying, so the woken thread can take it straight away.
            std::lock_guard<std::mutex> const hold(lock);
            released = true;
        }
        changed.notify_all();
    }
};

TEST(LooperRenderDialog, EdgeCases)
{
    juce::Colour const red = juce::Colours::red;
    struct Case
    {
        char const* what;
        std::function<void(DialogRig&, ScopedBoxes&, Folder&)> check;
    };
    Case const cases[] = {
        {"the engine's rate is preselected; a rate not listed keeps the choice",
         [](DialogRig& rig, ScopedBoxes&, Folder&) {
             // This rate is not in the list, so the box falls back to its first item. The rate is
             // read when the dialog is shown, which is why the case hides it before each change.
             rig.engine.sampleRate = 192000.0f;
             rig.show();
             EXPECT_EQ(rig.dialog->comboBoxSamplingRate.getText(), "44100") << "the first item the first time";
             rig.dialog->setVisible(false);
             rig.engine.sampleRate = 48000.0f;
             rig.show();
             EXPECT_EQ(rig.dialog->comboBoxSamplingRate.getText(), "48000");
             rig.dialog->setVisible(false);
             rig.engine.sampleRate = 192000.0f;
             rig.show();
             EXPECT_EQ(rig.dialog->comboBoxSamplingRate.getText(), "48000") << "the previous choice stays";
         }},
        {"showing again reads the project name",
         [](DialogRig& rig, ScopedBoxes&, Folder&) {
             EXPECT_EQ(rig.dialog->textEditorFile.getText(), "New Project");
             rig.engine.projectName = "Jam";
             rig.show();
             EXPECT_EQ(rig.dialog->textEditorFile.getText(), "Jam");
         }},
        {"a loop region of no length is refused by the engine and reported",
         [](DialogRig& rig, ScopedBoxes& boxes, Folder& folder) {
             twoTakes(rig.engine);
             rig.engine.loopStartIndex = 500;
             // Start and end are equal, a region of no frames. The dialog does not stop this
             // itself: a job is started, and the refusal comes back as its result.
             rig.engine.loopEndIndex = 500;
             rig.show();
             rig.dialog->comboBoxExportRegion.setSelectedItemIndex(1, juce::dontSendNotification);
             rig.into(folder.file, "loop");
             rig.clickRender();
             ASSERT_TRUE(rig.finish());
             // Waited for separately, because the box may arrive after the runner has stopped
             // being busy.
             ASSERT_TRUE(pumpUntil([&] { return !boxes.boxes.empty(); }));
             EXPECT_EQ(boxes.boxes[0].title, "Error");
             EXPECT_EQ(boxes.boxes[0].message, "Invalid render time selection");
             EXPECT_EQ(boxes.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
             EXPECT_EQ(boxes.boxes[0].buttons, juce::StringArray("Close"));
             EXPECT_TRUE(folder.everything().isEmpty());
         }},
        {"a loop end below 1 renders from the loop start to the end of the last take",
         [](DialogRig& rig, ScopedBoxes& boxes, Folder& folder) {
             twoTakes(rig.engine);
             rig.engine.loopStartIndex = 1000;
             rig.engine.loopEndIndex = 0;
             rig.show();
             rig.dialog->comboBoxExportRegion.setSelectedItemIndex(1, juce::dontSendNotification);
             rig.into(folder.file, "tail");
             rig.clickRender();
             ASSERT_TRUE(rig.finish());
             // Written beside the folder under a name derived from it, so the folder holds only
             // what the dialog made. Removing the folder would not remove this file, so it is
             // deleted by hand below.
             juce::File const reference = folder.file.getSiblingFile(folder.file.getFileName() + "_reference.wav");
             // An end of -1 means up to the end of the last take, the same region the dialog
             // should derive from a loop end of 0.
             ASSERT_TRUE(rig.engine.render(reference, 1000, -1, 44100.0f).wasOk());
             Wav const made = readWav(folder.file.getChildFile("tail.wav")), expected = readWav(reference);
             reference.deleteFile();
             // The last take ends at 2000 + 4000 = 6000 and the loop starts at 1000. Checking the
             // length first also keeps two unreadable files from passing as equal.
             EXPECT_EQ(made.audio.getNumSamples(), 6000 - 1000);
             EXPECT_TRUE(sameAudio(made.audio, expected.audio));
             EXPECT_TRUE(boxes.boxes.empty());
         }},
        {"an empty name outlines only the name, which turns back once typed",
         [red](DialogRig& rig, ScopedBoxes& boxes, Folder& folder) {
             twoTakes(rig.engine);
             rig.show();
             rig.into(folder.file, "");
             rig.clickRender();
             EXPECT_EQ(rig.outline(rig.dialog->textEditorFile), red);
             EXPECT_NE(rig.outline(rig.dialog->textEditorFolder), red);
             EXPECT_NE(rig.outline(rig.dialog->comboBoxSamplingRate), red);
             EXPECT_NE(rig.outline(rig.dialog->comboBoxExportRegion), red);
             EXPECT_FALSE(rig.jobs.isBusy()) << "nothing starts";
             rig.dialog->textEditorFile.setText("named", false);
             rig.clickRender();
             // Compared with the look and feel's colour rather than just with not being red, so
             // the field must be back to its normal outline. Validation runs again on the second
             // click, which is what clears the mark.
             EXPECT_EQ(rig.outline(rig.dialog->textEditorFile),
                       rig.dialog->getLookAndFeel().findColour(juce::TextEditor::outlineColourId));
             EXPECT_TRUE(rig.jobs.isBusy()) << "the render starts";
             ASSERT_TRUE(rig.finish());
             EXPECT_TRUE(folder.file.getChildFile("named.wav").existsAsFile());
             EXPECT_TRUE(boxes.boxes.empty());
         }},
        {"a rate or region without a choice is outlined",
         [red](DialogRig& rig, ScopedBoxes&, Folder& folder) {
             rig.into(folder.file, "x");
             // An id of 0 clears the choice. The dialog is left hidden here, since showing it
             // would preselect a rate.
             rig.dialog->comboBoxSamplingRate.setSelectedId(0, juce::dontSendNotification);
             rig.dialog->comboBoxExportRegion.setSelectedId(0, juce::dontSendNotification);
             EXPECT_FALSE(rig.dialog->validateFields());
             EXPECT_EQ(rig.outline(rig.dialog->comboBoxSamplingRate), red);
             EXPECT_EQ(rig.outline(rig.dialog->comboBoxExportRegion), red);
             EXPECT_NE(rig.outline(rig.dialog->textEditorFile), red);
         }},
        {"the folder field starts at the music folder, the chooser at the documents folder",
         [](DialogRig& rig, ScopedBoxes&, Folder& folder) {
             EXPECT_EQ(rig.dialog->textEditorFolder.getText(),
                       juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName());
             ScriptedFileChooser chooser;
             // Declared after the chooser, so the override is lifted before the chooser is
             // destroyed.
             FileChooserService::ScopedOverride const scoped(chooser);
             rig.dialog->buttonClicked(&rig.dialog->buttonOpenFolder);
             ASSERT_EQ(chooser.requests.size(), 1u);
             EXPECT_EQ(chooser.requests[0].start, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
             EXPECT_FALSE(chooser.requests[0].save);
             EXPECT_TRUE(chooser.requests[0].folder) << "the chooser asks for a folder";
             EXPECT_TRUE(chooser.cancel());
             EXPECT_EQ(rig.dialog->textEditorFolder.getText(),
                       juce::File::getSpecialLocation(juce::File::userMusicDirectory).getFullPathName())
                 << "a cancel changes nothing";
             rig.dialog->buttonClicked(&rig.dialog->buttonOpenFolder);
             EXPECT_TRUE(chooser.answer(folder.file));
             EXPECT_EQ(rig.dialog->textEditorFolder.getText(), folder.file.getFullPathName());
             rig.dialog->buttonClicked(&rig.dialog->buttonOpenFolder);
             EXPECT_EQ(chooser.requests.back().start, folder.file) << "the folder chosen last";
             // No such file exists on disk. A path that is not a folder stands for the folder it
             // lies in, so the field stays as it was.
             EXPECT_TRUE(chooser.answer(folder.file.getChildFile("song.kbp"))) << "a file picked inside the folder";
             EXPECT_EQ(rig.dialog->textEditorFolder.getText(), folder.file.getFullPathName());
             // The last folder is kept outside the dialog and would outlast this case. Without the
             // reset, later dialogs would start at a temporary folder that has been deleted.
             RenderOptionsComponent::lastUsedFolder() =
                 juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
         }},
        {"a name ending in .wav gets a second one",
         [](DialogRig& rig, ScopedBoxes&, Folder& folder) {
             twoTakes(rig.engine);
             rig.into(folder.file, "mix.wav");
             // The extension is appended whatever the name ends in: mix.wav becomes mix.wav.wav.
             EXPECT_EQ(rig.dialog->getTarget(), folder.file.getChildFile("mix.wav.wav"));
             rig.clickRender();
             ASSERT_TRUE(rig.finish());
             EXPECT_TRUE(folder.file.getChildFile("mix.wav.wav").existsAsFile());
         }},
        {"a folder that does not exist (a fresh machine's music folder) is reported, nothing starts",
         [red](DialogRig& rig, ScopedBoxes& boxes, Folder& folder) {
             twoTakes(rig.engine);
             // A child of the temporary folder that is not created here. The last check of this
             // case also shows that the dialog does not create it.
             rig.into(folder.file.getChildFile("Music"), "song");
             rig.clickRender();
             EXPECT_FALSE(rig.jobs.isBusy());
             ASSERT_EQ(boxes.boxes.size(), 1u);
             EXPECT_EQ(boxes.boxes[0].title, "Error");
             EXPECT_TRUE(boxes.boxes[0].message.contains(folder.file.getChildFile("Music").getFullPathName()));
             EXPECT_TRUE(boxes.boxes[0].message.contains("does not exist"));
             EXPECT_EQ(rig.outline(rig.dialog->textEditorFolder), red);
             EXPECT_TRUE(folder.everything().isEmpty());
         }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared in this order so that the rig is destroyed first. Its destructor still pumps
        // messages and may finish a render, which needs the box hook and the folder to be there.
        ScopedBoxes boxes;
        Folder folder;
        DialogRig rig;
        c.check(rig, boxes, folder);
    }
}

TEST(LooperRenderDialog, AnExistingFileIsReplacedOnlyWhenTheAnswerIsOverwrite)
{
    struct Case
    {
        int answer;
        bool replaced;
    };
    // The answers match the expected buttons: 1 is Overwrite and 0 is Cancel.
    for (auto const& c : {Case{1, true}, Case{0, false}})
    {
        SCOPED_TRACE(c.answer);
        ScopedBoxes boxes;
        boxes.answers = {c.answer};
        Folder folder;
        DialogRig rig;
        twoTakes(rig.engine);
        juce::File const target = folder.file.getChildFile("song.wav");
        // Plain text, not a wav, so the two outcomes cannot be confused: either 24 bit audio can
        // be read from the file or the text is still there.
        ASSERT_TRUE(target.replaceWithText("an earlier file"));
        rig.show();
        rig.into(folder.file, "song");
        rig.clickRender();
        // Checked straight after the click, before any waiting: the question comes before the
        // render is started.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Warning");
        EXPECT_EQ(boxes.boxes[0].message, "A file named 'song.wav' already exists, do you wish to overwrite it?");
        EXPECT_EQ(boxes.boxes[0].buttons, juce::StringArray("Overwrite", "Cancel"));
        EXPECT_EQ(boxes.boxes[0].icon, juce::MessageBoxIconType::QuestionIcon);
        ASSERT_TRUE(rig.finish());
        if (c.replaced)
        {
            Wav const wav = readWav(target);
            EXPECT_EQ(wav.bits, 24);
            EXPECT_EQ(wav.audio.getNumSamples(), 6000);
        }
        else
            EXPECT_EQ(target.loadFileAsString(), "an earlier file");
        EXPECT_EQ(folder.everything().size(), 1) << "no scratch file is left";
    }
}

TEST(LooperRenderDialog, NamesThatWouldLeaveTheFolderAreRefusedWithAClearMessage)
{
    // The render folder lies inside another one that the test also owns. A name such as ../escape
    // would land in the outer folder, where the last checks would find it.
    Folder outer;
    juce::File const inside = outer.file.getChildFile("renders");
    ASSERT_TRUE(inside.createDirectory());
    // These cover both kinds of slash, the two dot names, a leading tilde and control characters.
    // The tilde matters because JUCE takes a path beginning with one as starting from the home
    // folder, not as a child of the given folder.
    char const* const names[] = {"../escape", "sub/name", "back\\slash", "..",         ".",
                                 "~home",     "~",        "tab\there",   "line\nfeed", "del\x7f"};
    for (char const* name : names)
    {
        SCOPED_TRACE(name);
        ScopedBoxes boxes;
        DialogRig rig;
        twoTakes(rig.engine);
        rig.into(inside, name);
        rig.clickRender();
        EXPECT_FALSE(rig.jobs.isBusy()) << "nothing starts";
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error");
        EXPECT_TRUE(boxes.boxes[0].message.contains("cannot be used")) << boxes.boxes[0].message;
        EXPECT_EQ(rig.outline(rig.dialog->textEditorFile), juce::Colours::red);
        EXPECT_TRUE(RenderOptionsComponent::checkFileName(name).failed());
    }
    EXPECT_TRUE(inside.findChildFiles(juce::File::findFilesAndDirectories, true).isEmpty());
    // The single entry is the renders folder itself.
    EXPECT_EQ(outer.everything().size(), 1) << "nothing written beside the folder either";
    // Counterparts of the refused names: dots and a tilde are allowed as long as the name is not
    // just dots and does not begin with the tilde.
    for (char const* fine : {"song", "take 1", "a.b", "..dots inside..", "name~", "Æther ünïcode"})
        EXPECT_TRUE(RenderOptionsComponent::checkFileName(fine).wasOk()) << fine;
}

TEST(LooperRenderDialog, TheRenderedWavIsStereo24BitAndEqualsTheEnginesOwnRender)
{
    struct Case
    {
        char const* rate;
        double expectedRate;
    };
    for (auto const& c : {Case{"44100", 44100.0}, Case{"48000", 48000.0}})
    {
        SCOPED_TRACE(c.rate);
        ScopedBoxes boxes;
        Folder folder;
        DialogRig rig;
        twoTakes(rig.engine);
        rig.show();
        rig.into(folder.file, "mix");
        // Chosen by its text, so the test does not depend on the order of the list. If the rate
        // were not listed, the earlier choice would stay and the check of the file's rate would
        // fail in one of the two cases.
        for (int i = 0; i < rig.dialog->comboBoxSamplingRate.getNumItems(); ++i)
            if (rig.dialog->comboBoxSamplingRate.getItemText(i) == c.rate)
                rig.dialog->comboBoxSamplingRate.setSelectedItemIndex(i, juce::dontSendNotification);
        rig.clickRender();
        ASSERT_TRUE(rig.finish());
        EXPECT_TRUE(boxes.boxes.empty());
        juce::File const reference = folder.file.getChildFile("reference.wav");
        // The reference is made by the same engine over the whole project, from 0 to the end, at
        // the same rate. Any difference must then come from how the dialog passes on its choices.
        ASSERT_TRUE(rig.engine.render(reference, 0, -1, static_cast<float>(c.expectedRate)).wasOk());
        Wav const made = readWav(folder.file.getChildFile("mix.wav")), expected = readWav(reference);
        EXPECT_EQ(made.bits, 24);
        EXPECT_EQ(made.channels, 2);
        EXPECT_EQ(made.rate, c.expectedRate);
        EXPECT_GT(made.audio.getNumSamples(), 5000);
        EXPECT_TRUE(sameAudio(made.audio, expected.audio));
        // Two silent files would also be equal, so the comparison alone would not show that the
        // takes were rendered.
        EXPECT_GT(made.audio.getMagnitude(0, made.audio.getNumSamples()), 0.1f) << "the takes are heard";
    }
}

TEST(LooperRenderDialog, ASecondJobIsRefusedWhileOneRunsAndRenderIsDisabledMeanwhile)
{
    ScopedBoxes boxes;
    Folder folder;
    DialogRig rig;
    twoTakes(rig.engine);
    rig.show();
    rig.into(folder.file, "mix");
    EXPECT_TRUE(rig.dialog->buttonRender.isEnabled());

    Blocker blocker;
    // Started on the runner directly, not through the dialog. The button must still turn off,
    // which shows that the dialog follows the runner's state and not just its own renders.
    ASSERT_TRUE(rig.jobs.start("save", blocker.work(), {}));
    EXPECT_FALSE(rig.dialog->buttonRender.isEnabled());
    EXPECT_FALSE(rig.jobs.start("load", [](KobalAudioProcessor&) { return juce::Result::ok(); }, {}))
        << "a second job is refused";
    rig.clickRender();
    EXPECT_EQ(rig.jobs.getRunningJobName(), "save") << "the click starts nothing";
    blocker.release();
    ASSERT_TRUE(rig.finish());
    EXPECT_TRUE(rig.dialog->buttonRender.isEnabled());
    EXPECT_TRUE(folder.everything().isEmpty());

    // A render running: a second click is refused as well.
    rig.clickRender();
    EXPECT_EQ(rig.jobs.getRunningJobName(), "render");
    EXPECT_FALSE(rig.dialog->buttonRender.isEnabled());
    rig.clickRender();
    ASSERT_TRUE(rig.finish());
    EXPECT_TRUE(boxes.boxes.empty()) << "no overwrite question: the second click did not get that far";
    EXPECT_EQ(folder.everything().size(), 1);
}

TEST(LooperRenderDialog, AResultForAClosedDialogOrAGoneRunnerIsDropped)
{
    ScopedBoxes boxes;
    Folder folder;
    {
        DialogRig rig;
        // A failing render (an empty project) whose dialog is gone when the result comes.
        rig.into(folder.file, "empty");
        rig.clickRender();
        EXPECT_TRUE(rig.jobs.isBusy());
        rig.dialog.reset();
        ASSERT_TRUE(rig.finish());
        // Gives a late message time to arrive; checked at once, the list of boxes could be empty
        // merely because nothing had been delivered yet.
        SarvikTestSupport::pumpFor(50);
        EXPECT_TRUE(boxes.boxes.empty()) << "a closed dialog shows no box";
    }
    {
        KobalAudioProcessor engine;
        bool delivered = false;
        Blocker blocker;
        {
            LooperJobRunner jobs(engine);
            ASSERT_TRUE(jobs.start("save", blocker.work(), [&](juce::Result const&) { delivered = true; }));
            // Makes sure the work is under way, so that the runner is destroyed around a running
            // job and not one that has yet to start.
            ASSERT_TRUE(pumpUntil([&] { return blocker.started.load(); }));
        }
        // Released only after the runner is gone, so a runner whose destructor waited for its job
        // would hang here. The engine and the blocker are declared outside the inner block because
        // the job still uses them, and the pumping below gives it time to finish.
        blocker.release();
        SarvikTestSupport::pumpFor(100);
        EXPECT_FALSE(delivered) << "the runner went first";
    }
}

/** A long project in the application's looper: 8 tracks of 20 s. */
void longProject(KobalAudioProcessor& engine)
{
    // Each take starts 1000 frames after the one before it. With 8 tracks the last starts at 7000
    // and lasts 882000 frames, so a complete render has 889000.
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        addTake(engine, t, t * 1000, 20 * 44100, 0.001f * static_cast<float>(t + 1));
}

/** No partial file under the target's name: it is either absent or a complete render. */
void expectNoPartialFile(Folder const& folder, juce::File const& target, int completeFrames)
{
    if (target.existsAsFile())
    {
        Wav const wav = readWav(target);
        EXPECT_EQ(wav.bits, 24);
        EXPECT_EQ(wav.audio.getNumSamples(), completeFrames);
    }
    // Hidden files are part of this listing, so a scratch file fails the check whatever its name.
    for (auto const& f : folder.everything())
        EXPECT_EQ(f, target) << "left behind: " << f.getFullPathName();
}

class LooperRenderWindow : public SarvikTestSupport::WindowTest
{};

TEST_F(LooperRenderWindow, ClosingTheEditorDuringARenderNeitherCrashesNorLeavesAPartialFile)
{
    ScopedBoxes boxes;
    Folder folder;
    SarvikTestSupport::EditorRig rig;
    longProject(rig.app->looper);
    auto& editor = rig.open();
    editor.openLooper();
    // The dialog works on the application's looper and job runner, not on anything the editor
    // owns, so the render can go on after the window has closed.
    auto dialog = std::make_unique<RenderOptionsComponent>(rig.app->looper, rig.app->looperJobs);
    editor.getLooperView().addChildComponent(*dialog);
    dialog->setCentrePosition(editor.getLooperView().getLocalBounds().getCentre());
    dialog->setVisible(true);
    // The false asks whether the dialog is modal at all, not whether it is the foremost modal
    // component.
    EXPECT_TRUE(dialog->isCurrentlyModal(false));
    // The dimmer covers the page directly behind the dialog.
    auto& page = editor.getLooperView();
    int const at = page.getIndexOfChildComponent(dialog.get());
    ASSERT_GE(at, 1);
    // Children are ordered from back to front, so the index just below the dialog's is the
    // component directly behind it.
    juce::Component* const dimmer = page.getChildComponent(at - 1);
    EXPECT_EQ(dimmer->getBounds(), page.getLocalBounds());
    EXPECT_TRUE(dimmer->isVisible());
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(page, "dimmed", 0.5f).existsAsFile());
    dialog->setVisible(false);
    // Only the pointer's value is compared with the page's children. The dimmer may already have
    // been destroyed here, so it must not be used through this pointer.
    EXPECT_EQ(page.getIndexOfChildComponent(dimmer), -1) << "hidden: the dimmer goes";
    EXPECT_FALSE(dialog->isCurrentlyModal(false));
    dialog->setVisible(true);
    dialog->textEditorFolder.setText(folder.file.getFullPathName(), false);
    dialog->textEditorFile.setText("mix", false);
    juce::File const target = folder.file.getChildFile("mix.wav");
    dialog->buttonClicked(&dialog->buttonRender);
    ASSERT_TRUE(rig.app->looperJobs.isBusy());
    // Let it start writing, then close the page's dialog and the window.
    pumpUntil([&] { return folder.everything().size() > 0; }, 5000);
    // The dialog is a child of the editor's page but owned by this test, so it is removed before
    // the window is closed.
    dialog.reset();
    rig.close();
    ASSERT_TRUE(pumpUntil([&] { return !rig.app->looperJobs.isBusy(); }, 60000)) << "the render ends";
    SarvikTestSupport::pumpFor(50);
    EXPECT_TRUE(boxes.boxes.empty());
    expectNoPartialFile(folder, target, 7000 + 20 * 44100);
}

TEST_F(LooperRenderWindow, DestroyingTheApplicationDuringARenderNeitherHangsNorLeavesAPartialFile)
{
    // Repeated because the outcome depends on timing between threads. The first round takes
    // everything down right after the click, the others once a file has appeared in the folder.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ScopedBoxes boxes;
        Folder folder;
        SarvikTestSupport::EditorRig rig;
        longProject(rig.app->looper);
        auto& editor = rig.open();
        editor.openLooper();
        auto dialog = std::make_unique<RenderOptionsComponent>(rig.app->looper, rig.app->looperJobs);
        editor.getLooperView().addChildComponent(*dialog);
        dialog->setVisible(true);
        dialog->textEditorFolder.setText(folder.file.getFullPathName(), false);
        dialog->textEditorFile.setText("mix", false);
        dialog->buttonClicked(&dialog->buttonRender);
        // Round 0: gone before the render took its copy; later rounds: while it writes.
        if (round > 0)
            pumpUntil([&] { return folder.everything().size() > 0; }, 5000);
        dialog.reset();
        rig.close();
        // The runner goes with the application, so there is no busy state left to wait for. What
        // can still be checked is the folder, which must hold a complete render or nothing.
        rig.app.reset();
        SarvikTestSupport::pumpFor(50);
        EXPECT_TRUE(boxes.boxes.empty());
        expectNoPartialFile(folder, folder.file.getChildFile("mix.wav"), 7000 + 20 * 44100);
    }
}

TEST(LooperRenderDialog, DialogSnapshots)
{
    ScopedBoxes boxes;
    Folder folder;
    DialogRig rig;
    twoTakes(rig.engine);
    rig.into(folder.file, "Jam session");
    rig.dialog->setVisible(true);
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*rig.dialog, "idle").existsAsFile());
    rig.dialog->textEditorFile.setText("", false);
    rig.clickRender();
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*rig.dialog, "error").existsAsFile());
    Blocker blocker;
    // The blocker holds the runner busy, so the picture of the rendering state does not depend on
    // how fast a real render would be.
    ASSERT_TRUE(rig.jobs.start("render", blocker.work(), {}));
    rig.dialog->textEditorFile.setText("Jam session", false);
    // Run by hand to clear the red outline left by the empty name above, which would otherwise
    // show in this picture too.
    rig.dialog->validateFields();
    EXPECT_FALSE(rig.dialog->buttonRender.isEnabled());
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(*rig.dialog, "rendering").existsAsFile());
    // Must come before the wait below, which would otherwise run into its time limit with the job
    // still held.
    blocker.release();
    ASSERT_TRUE(rig.finish());
}
} // namespace
