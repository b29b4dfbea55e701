#pragma once

// Newton bookkeeping of the pedals' circuit solvers, for tests and benchmarks. Written by the
// audio thread only; read it when processing has stopped.

#include <cstdint>

namespace Tavrel
{

struct CircuitSolveStatistics
{
    std::uint64_t solves = 0;     // samples solved (converged or not)
    std::uint64_t iterations = 0; // Newton steps over all solves
    std::uint64_t failures = 0;   // solves that ended in a state reset

    void clear() { *this = CircuitSolveStatistics(); }
};

} // namespace Tavrel
