#pragma once

#include "tavrel_components/parameters/ParameterBinder.h"

/** Which host parameter drives which parameter of the main chain: the cabinets' microphones,
    filters, levels, rooms, panning and peak filters, the cabinet balance and processing mode, the
    four section switches and the graphic EQ. Chain parameters 8 and 28 (the cabinets' resonance)
    have no host parameter. */
struct SarvikChainBindings
{
    static constexpr int count = 61;

    /** Host index and chain parameter of binding i (0 … count − 1). */
    struct Binding
    {
        int host;
        int chain;
    };
    static Binding get(int i) noexcept;

    /** Adds every binding, host index forward to chain parameter. */
    static void addTo(Tavrel::ParameterBinder& binder);
};
