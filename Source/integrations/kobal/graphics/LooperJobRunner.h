#pragma once

#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

/** The one place the application starts the looper's long jobs (render, project save and load):
    one at a time, on a worker thread the engine owns.

    The engine's jobs wait for the message thread (they copy what they need there), so nothing on
    the message thread may wait for them: a job is started and its result comes back later, posted
    to the message thread. While a job runs, another is refused. The result goes to the job's
    callback only while the runner exists; callers capture safe pointers in it, so a closed dialog
    or editor gets nothing. The runner never waits for a job: the engine, which outlives it, ends
    a running job before it goes (its wait for the message thread gives up, its writing stops at
    the next piece). Message thread only. */
class LooperJobRunner
{
public:
    using Work = std::function<juce::Result(KobalAudioProcessor&)>;
    using Done = std::function<void(juce::Result const&)>;

    /** Told on the message thread when a job starts and when its result has come back. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void looperJobStateChanged(LooperJobRunner& runner) = 0;
    };

    explicit LooperJobRunner(KobalAudioProcessor& engine);
    /** Drops the results of a running job; the engine ends the job itself. */
    ~LooperJobRunner();

    /** Starts the work on a worker thread; done (may be empty) gets its result on the message
        thread. False, and nothing starts, while another job runs or the engine is going. */
    bool start(juce::String const& name, Work work, Done done);
    bool isBusy() const noexcept;
    /** The name of the running job; empty when none runs. */
    juce::String getRunningJobName() const;

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    KobalAudioProcessor& getEngine() const noexcept { return engine; }

private:
    /** Shared with the posted results; touched on the message thread only. */
    struct State
    {
        LooperJobRunner* owner = nullptr;
        juce::String running;
    };

    KobalAudioProcessor& engine;
    std::shared_ptr<State> state;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE(LooperJobRunner)
};
