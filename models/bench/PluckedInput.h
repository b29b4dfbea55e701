#pragma once

// The plucked DI the models' benchmarks play: a WAV file named by an environment variable when it
// has the rate asked for, else the synthesised guitar signal of the models' tests. Include it from
// one source of a program.

#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_audio/bench/BenchInput.h"

#include <map>
#include <utility>
#include <vector>

namespace
{

/** A plucked DI (82–330 Hz, a pick every 0.5 s, 2 s) per rate, made on first use; at a rate the
    file named by the environment variable has (1024 samples at least), that file's first channel
    instead. */
class PluckedInput
{
public:
    explicit PluckedInput(char const* environmentVariable) : variable(environmentVariable) {}

    std::vector<double> const& at(double rate)
    {
        auto found = signals.find(rate);
        if (found == signals.end())
        {
            std::vector<double> x = firstChannelOfFileNamedBy(variable, rate, 1024);
            fromFileAt[rate] = !x.empty();
            if (x.empty())
                x = AmplifierTestSignals::pluckedGuitar(rate, 2.0, 0.5);
            found = signals.emplace(rate, std::move(x)).first;
        }
        return found->second;
    }

    /** Whether the signal at that rate came from the file. */
    bool fromFile(double rate) const
    {
        auto found = fromFileAt.find(rate);
        return found != fromFileAt.end() && found->second;
    }

private:
    char const* variable;
    std::map<double, std::vector<double>> signals;
    std::map<double, bool> fromFileAt;
};

} // namespace
