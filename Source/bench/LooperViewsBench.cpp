// The looper's views: a level meter's update with the repaint it asks for (a changing level and a
// steady one), and a project of 8 tracks × 1 minute rendered through the render dialog (from the
// Render click until the result is back on the message thread); the looper page's timer tick with
// eight tracks playing (with the painting of what it asks to repaint) and the page's first paint;
// a lane's paint over a 10-second and a 30-minute take at views of 1, 20 and 120 seconds, and a
// lane's repaint on each tick while its track records;
// a wheel-zoom event on a page of 8 tracks × 1 minute (alone, and with the repaint of the page it
// causes), and that project saved and loaded through the page's project commands (from the chosen
// file until the result is back on the message thread).

#include "Source/FileChooserService.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
#include "Source/integrations/kobal/graphics/RenderOptionsComponent.h"
// The page's tooltip and shadow windows need the atoms a window manager would have made.
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
/** Paints the strip the meter asks for into an image, as the window would. */
class PaintingMeter final : public LevelMeterComponent
{
public:
    PaintingMeter()
        : LevelMeterComponent(KobalLookAndFeel::getThemePrimaryColour(),
                              KobalLookAndFeel::getThemeBackgroundColourDarker(), 36, {}),
          canvas(juce::Image::ARGB, 8, 120, true)
    {
        setSize(8, 120);
    }
    int repaints = 0;

protected:
    void requestRepaint(juce::Rectangle<int> area) override
    {
        ++repaints;
        juce::Graphics g(canvas);
        g.reduceClipRegion(area);
        paintEntireComponent(g, false);
    }

private:
    juce::Image canvas;
};

void BM_LevelMeterUpdate(benchmark::State& state)
{
    bool const changing = state.range(0) != 0;
    PaintingMeter meter;
    long long updates = 0;
    for (auto _ : state)
    {
        // A changing level moves the bar's edge by a few steps each tick.
        float const level = changing ? ((updates & 1) != 0 ? 0.42f : 0.55f) : 0.5f;
        meter.setValue(level);
        ++updates;
    }
    state.counters["repaints per update"] =
        benchmark::Counter(static_cast<double>(meter.repaints) / static_cast<double>(updates));
    state.SetLabel(changing ? "changing level" : "steady level");
}
BENCHMARK(BM_LevelMeterUpdate)->Arg(1)->Arg(0);

void BM_RenderDialog8Tracks1Minute(benchmark::State& state)
{
    AlertHelper::setTestResponder([](AlertHelper::Box&) { return 0; });
    KobalAudioProcessor engine;
    int const frames = 60 * 44100;
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio->setSample(c, i, 0.1f * std::sin(0.001f * static_cast<float>((t + 1) * (c + 1) * (i % 100000))));
        engine.tracks[t]->addAudioTake(AudioTake::make(engine.tracks[t]->getIndex(), audio, 0).release(), false);
    }
    LooperJobRunner jobs(engine);
    juce::Component parent;
    parent.setSize(800, 600);
    RenderOptionsComponent dialog(engine, jobs);
    parent.addChildComponent(dialog);
    juce::File const folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("looper_render_bench_", "");
    folder.createDirectory();
    dialog.textEditorFolder.setText(folder.getFullPathName(), false);
    dialog.textEditorFile.setText("mix", false);
    for (int i = 0; i < dialog.comboBoxSamplingRate.getNumItems(); ++i)
        if (dialog.comboBoxSamplingRate.getItemText(i) == juce::String(state.range(0)))
            dialog.comboBoxSamplingRate.setSelectedItemIndex(i, juce::dontSendNotification);
    juce::File const target = folder.getChildFile("mix.wav");
    for (auto _ : state)
    {
        state.PauseTiming();
        target.deleteFile();
        state.ResumeTiming();
        dialog.buttonClicked(&dialog.buttonRender);
        while (jobs.isBusy())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    state.counters["output MB"] = benchmark::Counter(static_cast<double>(target.getSize()) / 1e6);
    state.SetLabel("to " + std::to_string(state.range(0)) + " Hz");
    folder.deleteRecursively();
    AlertHelper::setTestResponder({});
}
BENCHMARK(BM_RenderDialog8Tracks1Minute)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->Iterations(3);

/** Eight tracks with a take of 30 s each. */
void eightTracks(KobalAudioProcessor& engine)
{
    int const frames = 30 * 44100;
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
        audio->clear();
        engine.tracks[t]->addAudioTake(AudioTake::make(engine.tracks[t]->getIndex(), audio, t * 22050).release(),
                                       false);
    }
}

void BM_LooperPageTick8TracksPlaying(benchmark::State& state)
{
    KobalAudioProcessor engine;
    eightTracks(engine);
    LooperJobRunner jobs(engine);
    KobalMainComponent view(engine, jobs);
    view.setSize(1600, 820);
    juce::Image canvas(juce::Image::ARGB, 1600, 820, true);
    long long repaints = 0;
    // Paints what the tick asks for, as the window would.
    view.repaintObserver = [&](juce::Rectangle<int> area) {
        ++repaints;
        juce::Graphics g(canvas);
        g.reduceClipRegion(area);
        view.paintEntireComponent(g, false);
    };
    engine.playingState.store(KobalAudioProcessor::PlayingState::playing);
    int position = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        position = (position + 735) % (18 * 44100); // one tick at 60 Hz, inside the view
        engine.playHeadPosition.store(position);
        engine.masterMeterLevels[0].store(0.3f + 0.2f * static_cast<float>(ticks & 3));
        engine.masterMeterLevels[1].store(0.25f);
        view.timerCallback();
        ++ticks;
    }
    view.stopTimer();
    engine.playingState.store(KobalAudioProcessor::PlayingState::stopped);
    state.counters["repaints per tick"] =
        benchmark::Counter(static_cast<double>(repaints) / static_cast<double>(ticks));
}
BENCHMARK(BM_LooperPageTick8TracksPlaying);

void BM_LooperPageFirstPaint(benchmark::State& state)
{
    KobalAudioProcessor engine;
    eightTracks(engine);
    LooperJobRunner jobs(engine);
    juce::Image canvas(juce::Image::ARGB, 1600, 820, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto view = std::make_unique<KobalMainComponent>(engine, jobs);
        view->setSize(1600, 820);
        state.ResumeTiming();
        juce::Graphics g(canvas);
        view->paintEntireComponent(g, false);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LooperPageFirstPaint)->Unit(benchmark::kMillisecond);

/** One lane (track 0's waveform display) over a take of the given length, the view scrolled
    through it. A 30-minute stereo take is 635 MB: each case runs once, with a fixed count of paints. */
struct LaneFixture
{
    explicit LaneFixture(int seconds) : jobs(engine)
    {
        int const frames = seconds * 44100;
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
        for (int c = 0; c < 2; ++c)
        {
            float* data = audio->getWritePointer(c);
            for (int i = 0; i < frames; ++i)
                data[i] = 0.5f * static_cast<float>((i * (c + 3)) % 1000 - 500) / 500.0f; // a saw, no libm
        }
        engine.tracks[0]->addAudioTake(AudioTake::make(0, audio, 0).release(), false);
        view = std::make_unique<KobalMainComponent>(engine, jobs);
        view->stopTimer();
        view->setSize(1000, 768);
        view->audioTrackComponents[0]->refreshComponent(); // the thumbnail, once
    }
    KobalAudioProcessor engine;
    LooperJobRunner jobs;
    std::unique_ptr<KobalMainComponent> view;
};

/** Paints the lane as the window would; every other paint the view is a pixel further on, so the
    thumbnail's drawing cache never serves a paint. */
void paintLane(KobalMainComponent& view, KobalAudioProcessor& engine, juce::Image& canvas, float offset, float shift)
{
    engine.waveformViewOffsetSeconds = offset + shift;
    auto& display = view.audioTrackComponents[0]->waveformDisplay;
    juce::Graphics g(canvas);
    g.fillAll(KobalLookAndFeel::getThemeBackgroundColourBrighter());
    display.paintEntireComponent(g, false);
}

void BM_LaneRepaint(benchmark::State& state)
{
    auto const takeSeconds = static_cast<int>(state.range(0));
    auto const viewSeconds = static_cast<float>(state.range(1));
    LaneFixture f(takeSeconds);
    f.engine.waveformViewSizeSeconds = viewSeconds;
    f.view->refreshComponent(); // the view's scale
    // The 10-second take from its start (it fills at most the first 10 s of the view), the long one
    // from its middle (it fills every view).
    float const offset = takeSeconds > 10 ? static_cast<float>(takeSeconds) / 2.0f : 0.0f;
    float const pixel = viewSeconds / static_cast<float>(f.view->getSizingHelper().timelineWidth);
    juce::Image canvas(juce::Image::ARGB, 736, 75, true);
    long long paints = 0;
    for (auto _ : state)
    {
        paintLane(*f.view, f.engine, canvas, offset, (paints & 1) != 0 ? pixel : 0.0f);
        ++paints;
    }
    f.engine.waveformViewOffsetSeconds = 0.0f;
    state.SetLabel(std::to_string(takeSeconds) + " s take, " + std::to_string(state.range(1)) + " s view");
}
// The 10-second take at a 10-second view fills the lane as the long take fills every view: the
// reference for the 30-minute cases.
BENCHMARK(BM_LaneRepaint)
    ->Args({10, 1})
    ->Args({10, 10})
    ->Args({10, 20})
    ->Args({10, 120})
    ->Args({1800, 1})
    ->Args({1800, 20})
    ->Args({1800, 120})
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

/** The lane's repaint on each tick while its track records: a tick's frames (735 at 60 Hz) go
    through the engine between paints. */
void BM_LaneRepaintWhileRecording(benchmark::State& state)
{
    KobalAudioProcessor engine;
    LooperJobRunner jobs(engine);
    KobalMainComponent view(engine, jobs);
    view.stopTimer();
    view.setSize(1000, 768);
    engine.setBlockSize(735);
    engine.tracks[0]->setRecordingState(true);
    engine.setPlayingState(KobalAudioProcessor::PlayingState::recording);
    std::vector<float> in(735, 0.25f), out(735);
    juce::Image canvas(juce::Image::ARGB, 736, 75, true);
    auto& strip = *view.audioTrackComponents[0];
    long long ticks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.process(in.data(), in.data(), out.data(), out.data(), 735);
        if (++ticks % 60 == 0)
            engine.serviceRecording();
        // Within the view: back to the start every 15 s.
        if (engine.playHeadPosition.load() > 15 * 44100)
        {
            engine.setPlayingState(KobalAudioProcessor::PlayingState::stopped);
            engine.tracks[0]->getAudioTakes().clear();
            engine.tracks[0]->publishAudioTakes();
            engine.resetPlayHeadPosition();
            engine.process(in.data(), in.data(), out.data(), out.data(), 1);
            engine.setPlayingState(KobalAudioProcessor::PlayingState::recording);
        }
        state.ResumeTiming();
        strip.updateUi();
        juce::Graphics g(canvas);
        g.fillAll(KobalLookAndFeel::getThemeBackgroundColourBrighter());
        strip.waveformDisplay.paintEntireComponent(g, false);
    }
    engine.setPlayingState(KobalAudioProcessor::PlayingState::stopped);
}
BENCHMARK(BM_LaneRepaintWhileRecording)->Unit(benchmark::kMicrosecond);

/** Eight tracks with a take of a minute each, of a signal that differs per track. */
void eightTracksOneMinute(KobalAudioProcessor& engine)
{
    int const frames = 60 * 44100;
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                audio->setSample(c, i, 0.1f * std::sin(0.001f * static_cast<float>((t + 1) * (c + 1) * (i % 100000))));
        engine.tracks[t]->addAudioTake(AudioTake::make(engine.tracks[t]->getIndex(), audio, 0).release(), false);
    }
}

void BM_LooperPageWheelZoom8Tracks1Minute(benchmark::State& state)
{
    bool const painted = state.range(0) != 0;
    KobalAudioProcessor engine;
    eightTracksOneMinute(engine);
    LooperJobRunner jobs(engine);
    KobalMainComponent view(engine, jobs);
    view.stopTimer();
    view.setSize(1600, 820);
    juce::Image canvas(juce::Image::ARGB, 1600, 820, true);
    juce::Point<float> const mouse(900.0f, 300.0f);
    auto const now = juce::Time::getCurrentTime();
    juce::MouseEvent const event(juce::Desktop::getInstance().getMainMouseSource(), mouse, juce::ModifierKeys(), 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, now, mouse, now, 1, false);
    juce::MouseWheelDetails in{}, out{};
    in.deltaY = 0.2f;
    out.deltaY = -0.2f;
    long long events = 0;
    for (auto _ : state)
    {
        // Zooms in and out by turns about the same time, over the whole project.
        view.mouseWheelMove(event, (events & 1) != 0 ? out : in);
        if (painted)
        {
            juce::Graphics g(canvas);
            view.paintEntireComponent(g, false);
        }
        ++events;
    }
    state.SetLabel(painted ? "with the page's repaint" : "handler");
}
BENCHMARK(BM_LooperPageWheelZoom8Tracks1Minute)->Arg(0)->Arg(1);

/** Answers every chooser with one file, later, on the message thread, as the real one does. */
class AnsweringChooser final : public FileChooserService
{
public:
    juce::File file;
    bool answered = false;

protected:
    void show(Request const&, Callback answer) override
    {
        juce::MessageManager::callAsync([this, answer] {
            answered = true;
            answer(file);
        });
    }
};

void BM_LooperPageSaveLoad8Tracks1Minute(benchmark::State& state)
{
    bool const load = state.range(0) != 0;
    AlertHelper::setTestResponder([](AlertHelper::Box&) { return 1; });
    KobalAudioProcessor engine;
    eightTracksOneMinute(engine);
    LooperJobRunner jobs(engine);
    KobalMainComponent view(engine, jobs);
    view.setSize(1600, 820);
    AnsweringChooser chooser;
    FileChooserService::ScopedOverride const inPlace(chooser);
    juce::File const folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("looper_project_bench_", "");
    folder.createDirectory();
    chooser.file = folder.getChildFile("song.kbp");
    auto const run = [&](bool loading) {
        chooser.answered = false;
        if (loading)
            view.openFileBrowserForProjectLoad();
        else
            view.openFileBrowserForProjectSave();
        while (!chooser.answered || jobs.isBusy())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    };
    if (load)
        run(false); // the project to load
    bool ok = true;
    for (auto _ : state)
    {
        if (!load)
        {
            // Every save writes the takes anew, as the first save of a project does.
            state.PauseTiming();
            folder.deleteRecursively();
            folder.createDirectory();
            engine.projectFile = juce::File();
            for (auto* track : engine.tracks)
                for (auto* take : track->getAudioTakes())
                    take->stored = {};
            state.ResumeTiming();
        }
        run(load);
        ok = ok && chooser.file.existsAsFile() && engine.projectFile == chooser.file;
    }
    if (!ok)
        state.SkipWithError("the project was not saved or loaded");
    juce::int64 bytes = chooser.file.getSize();
    for (auto const& f : engine.getProjectAudioDataFolder(chooser.file).findChildFiles(juce::File::findFiles, false))
        bytes += f.getSize();
    state.counters["project MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6);
    state.SetLabel(load ? "load" : "save");
    folder.deleteRecursively();
    AlertHelper::setTestResponder({});
}
BENCHMARK(BM_LooperPageSaveLoad8Tracks1Minute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_looper_views_bench_");
    return SarvikBench::runWithJuce(argc, argv);
}
