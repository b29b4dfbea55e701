#pragma once

// Helpers of the positional cabinet core's tests: a core on a grid, prepared for 64-sample blocks
// at 48 kHz with its first kernel built, and a short decaying burst to play through it.

#include "models/cabinet/Ombrel4Core.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace CabinetTest
{

constexpr float coreRate = 48000.0f;
constexpr int coreBlock = 64;

inline std::unique_ptr<Tavrel::Ombrel4Core> makeCore(const Tavrel::RadialIR4DGrid& grid)
{
    auto core = std::make_unique<Tavrel::Ombrel4Core>(&grid, coreRate);
    core->setBlockSize(coreBlock);
    core->getRadial().rebuildNow();
    return core;
}

/** n samples: a 400-sample sine burst fading out linearly, then silence. */
inline std::vector<float> burst(int n, float scale = 1.0f)
{
    std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < std::min(n, 400); ++i)
        x[static_cast<std::size_t>(i)] = scale * std::sin(0.21f * i + 0.3f) * (1.0f - i / 400.0f);
    return x;
}

} // namespace CabinetTest
