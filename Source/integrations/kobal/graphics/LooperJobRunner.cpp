/*
 * Runs one named job at a time on the engine and brings its result back to the message thread.
 * start marks the state busy, tells the listeners and launches the work; the posted result clears
 * the mark, tells them again and then calls done. The job holds the shared state rather than the
 * runner, so a late result finds a null owner and is dropped.
 */
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"

LooperJobRunner::LooperJobRunner(KobalAudioProcessor& e) : engine(e), state(std::make_shared<State>())
{
    state->owner = this;
}

LooperJobRunner::~LooperJobRunner()
{
    JUCE_ASSERT_MESSAGE_THREAD
    state->owner = nullptr;
}

bool LooperJobRunner::start(juce::String const& name, Work work, Done done)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isBusy() || engine.isStopping() || !work)
        return false;
    state->running = name.isEmpty() ? juce::String("job") : name;
    listeners.call([this](Listener& l) { l.looperJobStateChanged(*this); });

    std::shared_ptr<State> const shared = state;
    KobalAudioProcessor& e = engine;
    engine.launchJob([&e, shared, work = std::move(work), done = std::move(done)]() mutable {
        juce::Result const result = work(e);
        // Posted, never waited for; dropped once the runner has gone. Without a message loop
        // (the process ending) nothing is delivered.
        juce::MessageManager::callAsync([shared, result, done = std::move(done)] {
            LooperJobRunner* const owner = shared->owner;
            if (owner == nullptr)
                return;
            // Cleared before the listeners are called, so they see an idle runner and may start
            // the next job. The owner is tested again after them because a listener may have
            // destroyed the runner.
            shared->running.clear();
            owner->listeners.call([owner](Listener& l) { l.looperJobStateChanged(*owner); });
            if (done && shared->owner != nullptr)
                done(result);
        });
    });
    return true;
}

bool LooperJobRunner::isBusy() const noexcept
{
    return state->running.isNotEmpty();
}

juce::String LooperJobRunner::getRunningJobName() const
{
    return state->running;
}
