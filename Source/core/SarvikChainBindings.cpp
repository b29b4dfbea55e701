#include "Source/core/SarvikChainBindings.h"

namespace
{

SarvikChainBindings::Binding const bindings[SarvikChainBindings::count] = {
    // Section switches.
    {2, 0},
    {3, 1},
    {4, 2},
    {5, 3},
    // Cabinet 1: microphone X, Y, Z, angle; room; HPF, LPF, phase, level; panning; peaks.
    {246, 4},
    {247, 5},
    {248, 6},
    {249, 7},
    {952, 9},
    {250, 10},
    {251, 11},
    {252, 12},
    {253, 13},
    {954, 14},
    {956, 15},
    {957, 16},
    {958, 17},
    {959, 18},
    {960, 19},
    {961, 20},
    {962, 21},
    {963, 22},
    {964, 23},
    // Cabinet 2, the same.
    {254, 24},
    {255, 25},
    {256, 26},
    {257, 27},
    {953, 29},
    {258, 30},
    {259, 31},
    {260, 32},
    {261, 33},
    {955, 34},
    {965, 35},
    {966, 36},
    {967, 37},
    {968, 38},
    {969, 39},
    {970, 40},
    {971, 41},
    {972, 42},
    {973, 43},
    // Balance and processing mode.
    {262, 44},
    {974, 45},
    // Peak filter switches of cabinet 1 and cabinet 2.
    {975, 46},
    {976, 47},
    {977, 48},
    {978, 49},
    {979, 50},
    {980, 51},
    // Graphic EQ: status, nine gains, level.
    {981, 52},
    {982, 53},
    {983, 54},
    {984, 55},
    {985, 56},
    {986, 57},
    {987, 58},
    {988, 59},
    {989, 60},
    {990, 61},
    {991, 62},
};

} // namespace

SarvikChainBindings::Binding SarvikChainBindings::get(int i) noexcept
{
    return i >= 0 && i < count ? bindings[i] : Binding{-1, -1};
}

void SarvikChainBindings::addTo(Tavrel::ParameterBinder& binder)
{
    for (Binding const& b : bindings)
        binder.addBinding(b.host, b.chain);
}
