#pragma once

// Small synthetic radial grids for the cabinet tests, made in memory.

#include "models/cabinet/RadialIR4DGrid.h"

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace CabinetTest
{

/** A grid that owns its sample arrays. */
struct SyntheticGrid
{
    std::vector<std::vector<float>> samples; // one array per stored IR
    std::vector<float> filter;
    Tavrel::RadialIR4DGrid grid;

    SyntheticGrid(int rings, int sectors, int zs, int ws, int length, float rate)
        : grid(rings, sectors, zs, ws, length, rate)
    {}

    /** Fills every position with fill(ring, sector, z, w, i); ring 0 is stored once per (z, w). */
    void fill(const std::function<float(int, int, int, int, int)>& value)
    {
        samples.clear();
        samples.reserve(static_cast<std::size_t>(grid.cellCount()));
        for (int r = 0; r < grid.ringCount; ++r)
            for (int s = 0; s < (r == 0 ? 1 : grid.sectorCount); ++s)
                for (int z = 0; z < grid.zCount; ++z)
                    for (int w = 0; w < grid.wCount; ++w)
                    {
                        std::vector<float> ir(static_cast<std::size_t>(grid.irLength));
                        for (int i = 0; i < grid.irLength; ++i)
                            ir[static_cast<std::size_t>(i)] = value(r, s, z, w, i);
                        samples.push_back(std::move(ir));
                        grid.setIR(samples.back().data(), r, s, z, w);
                    }
    }

    void setFilter(std::vector<float> ir)
    {
        filter = std::move(ir);
        grid.filterIR = filter.data();
    }
};

/** Cell id used by the marker grids: ring 0 has one id per (z, w), whatever the sector. */
inline int markerId(const Tavrel::RadialIR4DGrid& g, int r, int s, int z, int w)
{
    return g.cellIndex(r, r == 0 ? 0 : s, z, w);
}

/** A grid whose IR at each position is a unit impulse at the position's marker id, so that sample
    i of a blend is the total weight given to the position with id i. Needs irLength > cellCount. */
inline std::unique_ptr<SyntheticGrid> makeMarkerGrid(int rings, int sectors, int zs, int ws, int length = 64,
                                                     float rate = 48000.0f)
{
    auto g = std::make_unique<SyntheticGrid>(rings, sectors, zs, ws, length, rate);
    Tavrel::RadialIR4DGrid const& grid = g->grid;
    g->fill([&grid](int r, int s, int z, int w, int i) { return i == markerId(grid, r, s, z, w) ? 1.0f : 0.0f; });
    return g;
}

/** A grid holding the same IR at every position. */
inline std::unique_ptr<SyntheticGrid> makeUniformGrid(int rings, int sectors, int zs, int ws,
                                                      const std::vector<float>& ir, float rate)
{
    auto g = std::make_unique<SyntheticGrid>(rings, sectors, zs, ws, static_cast<int>(ir.size()), rate);
    g->fill([&ir](int, int, int, int, int i) { return ir[static_cast<std::size_t>(i)]; });
    return g;
}

/** A grid of decaying noise IRs, different at every position. */
inline std::unique_ptr<SyntheticGrid> makeNoiseGrid(int rings, int sectors, int zs, int ws, int length, float rate,
                                                    unsigned seed = 7)
{
    auto g = std::make_unique<SyntheticGrid>(rings, sectors, zs, ws, length, rate);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    g->fill([&](int, int, int, int, int i) { return uniform(random) * std::exp(-static_cast<float>(i) / 300.0f); });
    return g;
}

/** Direct convolution of a and b, cut to the first n samples, in double. */
inline std::vector<double> convolveFirst(const float* a, int na, const float* b, int nb, int n)
{
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i && j < nb; ++j)
            if (i - j < na)
                out[static_cast<std::size_t>(i)] += static_cast<double>(b[j]) * a[i - j];
    return out;
}

} // namespace CabinetTest
