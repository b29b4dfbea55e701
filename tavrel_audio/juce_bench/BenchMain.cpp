#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// Benchmarks of the host bridge need JUCE's message manager (posted calls, timers).
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
