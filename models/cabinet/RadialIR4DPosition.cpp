/*
 * Turns a microphone position on four axes into sixteen weighted grid cells from which a kernel
 * can be blended. refresh() converts (x, y) to a radius and an angle, finds the two grid indices
 * around the value on each axis, then calls refreshWeights(), which reads those stored pairs.
 * Calling refreshWeights() alone is therefore right only while the pairs still fit the positions
 * and the grid's counts. fillRequest() copies out the result of the last refresh, while delay and
 * gain are computed on demand from the copied render settings.
 */
#include "models/cabinet/RadialIR4DPosition.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

float clampUnit(float p) noexcept
{
    if (!(p > 0.0f))
        return 0.0f; // also NaN
    return p > 1.0f ? 1.0f : p;
}

} // namespace

RadialIR4DPosition::RadialIR4DPosition(float size, float x0, float y0)
    : areaSize(size),
      originX(x0),
      originY(y0),
      x(x0 + size / 2),
      y(y0 + size / 2)
{}

void RadialIR4DPosition::copyRenderSettings(const RadialIR4DGrid& grid) noexcept
{
    distanceDelayEnabled = grid.distanceDelayEnabled;
    distanceMin = grid.distanceMin;
    distanceMax = grid.distanceMax;
    ringGainDb = grid.ringGainDb;
    zGainDb = grid.zGainDb;
    wGainDb = grid.wGainDb;
    globalGainDb = grid.globalGainDb;
}

RadialIR4DPosition::Pair RadialIR4DPosition::bracket(int count, float p) noexcept
{
    int const n = count - 1;
    if (n < 1)
        return {0, 0};
    // With 5 positions and p = 0.6, 4 × 0.6 = 2.4 gives the pair (2, 3). At p = 1 the index 4 has
    // no upper neighbour, so the pair steps back to (3, 4) and fraction() puts the full weight on
    // 4.
    int const c = static_cast<int>(std::trunc(static_cast<float>(n) * clampUnit(p)));
    Pair pair;
    pair.lower = c >= n ? c - 1 : c;
    pair.upper = pair.lower + 1;
    return pair;
}

RadialIR4DPosition::Pair RadialIR4DPosition::bracketSectors(int count, float a) noexcept
{
    if (count < 2)
        return {0, 0};
    // The axis is divided by count, not count − 1, because the last sector runs on into the first.
    // With 8 sectors, 0.95 gives 7.6 and the pair (7, 0). An angle of 1 gives the same pair with
    // fraction 1, so all weight lands on sector 0, as it does for angle 0.
    int const c = static_cast<int>(std::trunc(static_cast<float>(count) * clampUnit(a)));
    Pair pair;
    pair.lower = c >= count ? c - 1 : c;
    pair.upper = pair.lower == count - 1 ? 0 : pair.lower + 1;
    return pair;
}

float RadialIR4DPosition::fraction(float p, int lower, float step) noexcept
{
    // An axis with a single position arrives here with step 0. Returning 0 avoids the division and
    // leaves the full weight on the lower index.
    if (!(step > 0.0f) || !std::isfinite(step))
        return 0.0f;
    return clampUnit((p - static_cast<float>(lower) * step) / step);
}

void RadialIR4DPosition::refresh(const RadialIR4DGrid& grid) noexcept
{
    zPair = bracket(grid.zCount, z);
    wPair = bracket(grid.wCount, w);

    // Maps the square to −1..1 on both axes. The y term is negated because y grows downwards in
    // the area while angles are measured with y upwards.
    float const vx = 2.0f * ((x - originX) / areaSize - 0.5f);
    float const vy = -2.0f * ((y - originY) / areaSize - 0.5f);

    // The corners of the square lie at about 1.41 and are limited to 1. With a NaN distance
    // std::min returns its first argument, so the NaN reaches the check below instead of turning
    // into 1.
    radius = std::min(std::sqrt(vx * vx + vy * vy), 1.0f);
    if (!(radius >= 0.0f))
        radius = 0.0f; // a degenerate area
    ringPair = bracket(grid.ringCount, radius);

    float a = std::atan2(vy, vx);
    // atan2 returns −π..π, so negative angles move up by one turn: −π/2 becomes 3π/2 and is stored
    // as 0.75.
    if (a < 0.0f)
        a += twoPi;
    angle = a / twoPi;
    if (!(angle >= 0.0f))
        angle = 0.0f;
    sectorPair = bracketSectors(grid.sectorCount, angle);

    refreshWeights(grid);
}

void RadialIR4DPosition::refreshWeights(const RadialIR4DGrid& grid) noexcept
{
    // The steps must match the spacing used for bracketing: 5 rings are 0.25 apart, but 8 sectors
    // are 0.125 apart because that axis wraps.
    auto stepOf = [](int positions) { return positions > 1 ? 1.0f / static_cast<float>(positions - 1) : 0.0f; };
    float const ringStep = stepOf(grid.ringCount);
    float const sectorStep = grid.sectorCount > 0 ? 1.0f / static_cast<float>(grid.sectorCount) : 0.0f;
    float const zStep = stepOf(grid.zCount);
    float const wStep = stepOf(grid.wCount);

    float const fr = fraction(radius, ringPair.lower, ringStep);
    float const fa = fraction(angle, sectorPair.lower, sectorStep);
    float const fz = fraction(clampUnit(z), zPair.lower, zStep);
    float const fw = fraction(clampUnit(w), wPair.lower, wStep);

    // The bits of k choose the lower or upper neighbour per axis: bit 0 ring, bit 1 sector, bit 2
    // Z, bit 3 W. For k = 5 that is upper ring, lower sector, upper Z and lower W, weighted fr ×
    // (1 − fa) × fz × (1 − fw). The sixteen weights sum to 1 apart from rounding.
    for (int k = 0; k < RadialIR4DKernelRequest::neighbourCount; ++k)
    {
        bool const upperRing = (k & 1) != 0;
        bool const upperSector = (k & 2) != 0;
        bool const upperZ = (k & 4) != 0;
        bool const upperW = (k & 8) != 0;
        float const ringFactor = upperRing ? fr : 1.0f - fr;
        float const sectorFactor = upperSector ? fa : 1.0f - fa;
        float const zFactor = upperZ ? fz : 1.0f - fz;
        float const wFactor = upperW ? fw : 1.0f - fw;
        weights[k] = ((ringFactor * sectorFactor) * zFactor) * wFactor;
        cells[k] = grid.cellIndex(upperRing ? ringPair.upper : ringPair.lower,
                                  upperSector ? sectorPair.upper : sectorPair.lower, upperZ ? zPair.upper : zPair.lower,
                                  upperW ? wPair.upper : wPair.lower);
    }
}

float RadialIR4DPosition::getDelayInMillis() const noexcept
{
    if (!distanceDelayEnabled)
        return 0.0f;
    float const d = distanceMin + (distanceMax - distanceMin) * z;
    // A distance of 3.431 gives 441 samples and so 10 ms. The 44100 cancels out, so the result
    // does not depend on the rate being rendered.
    float const samples = std::max(0.0f, d / speedOfSound * 44100.0f);
    float const ms = samples * 1000.0f / 44100.0f;
    return ms > 0.0f ? ms : 0.0f; // also NaN
}

float RadialIR4DPosition::getGain() const noexcept
{
    // The three axis settings count as losses that grow with position: a ringGainDb of 6 at radius
    // 0.5 lowers the level by 3 dB. The radius is the one from the last refresh, while z and w are
    // read as they stand.
    float const attenuation = ringGainDb * radius + zGainDb * z + wGainDb * w;
    return std::pow(10.0f, (globalGainDb - attenuation) * 0.05f);
}

void RadialIR4DPosition::fillRequest(const RadialIR4DGrid* grid, RadialIR4DKernelRequest& request) const noexcept
{
    // Just the pointer is stored, so the grid must outlive the request. Gain, sample rate and
    // generation are left for the caller to set.
    request.grid = grid;
    for (int k = 0; k < RadialIR4DKernelRequest::neighbourCount; ++k)
    {
        request.cells[k] = cells[k];
        request.weights[k] = weights[k];
    }
}

} // namespace Tavrel
