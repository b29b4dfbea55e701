/*
 * Keeps pointers to impulse responses in one flat table and bounds both the index and the length
 * of each lookup. The constructor sizes the table once; without positive counts or with too many
 * cells there is no table, and then stores fail and lookups return null. Writers address cells by
 * axis through cellIndex(), readers by flat index through getIR().
 */
#include "models/cabinet/RadialIR4DGrid.h"

#include <algorithm>

namespace Tavrel
{

namespace
{

// Far above any measured cabinet (a few thousand cells); keeps the table size within an int.
constexpr long long maxCells = 1 << 24;

} // namespace

RadialIR4DGrid::RadialIR4DGrid(int rings, int sectors, int zs, int ws, int length, float rate)
    : ringCount(rings),
      sectorCount(sectors),
      zCount(zs),
      wCount(ws),
      irLength(length),
      irSampleRate(rate)
{
    long long product = 0;
    if (rings > 0 && sectors > 0 && zs > 0 && ws > 0)
    {
        // For example, 10 rings, 12 sectors, 5 Z and 4 W positions give 600 and then 2400 cells.
        product = static_cast<long long>(rings) * sectors;
        product *= zs;
        if (product <= maxCells)
            product *= ws;
    }
    if (product > 0 && product <= maxCells)
    {
        cells = static_cast<int>(product);
        // The trailing parentheses zero both tables, so an unfilled cell reads as empty.
        irs = new const float*[static_cast<std::size_t>(cells)]();
        irLengths = new int[static_cast<std::size_t>(cells)]();
    }
}

RadialIR4DGrid::~RadialIR4DGrid()
{
    delete[] irs;
    delete[] irLengths;
}

int RadialIR4DGrid::cellIndex(int ring, int sector, int z, int w) const noexcept
{
    if (cells == 0 || ring < 0 || ring >= ringCount || sector < 0 || sector >= sectorCount || z < 0 || z >= zCount
        || w < 0 || w >= wCount)
        return -1;
    // W runs fastest: with 12 sectors, 5 Z and 4 W positions, cell (2, 3, 1, 2) is ((2 × 12 + 3) ×
    // 5 + 1) × 4 + 2 = 546.
    long long const index = ((static_cast<long long>(ring) * sectorCount + sector) * zCount + z) * wCount + w;
    // The counts are plain fields; a table sized for other counts is never read past its end.
    return index < cells ? static_cast<int>(index) : -1;
}

bool RadialIR4DGrid::setIR(const float* ir, int ring, int sector, int z, int w)
{
    return setIR(ir, irLength, ring, sector, z, w);
}

bool RadialIR4DGrid::setIR(const float* ir, int length, int ring, int sector, int z, int w)
{
    // Done before the range check, so at ring 0 even a sector outside its axis is accepted.
    if (ring == 0)
        sector = 0;
    if (cellIndex(ring, sector, z, w) < 0)
        return false;
    int const stored = ir == nullptr ? 0 : std::max(0, length);
    if (ring != 0)
    {
        int const cell = cellIndex(ring, sector, z, w);
        irs[cell] = ir;
        irLengths[cell] = stored;
        return true;
    }
    // With a copy in each sector, a lookup at ring 0 finds the centre IR whatever the direction.
    for (int s = 0; s < sectorCount; ++s)
    {
        int const cell = cellIndex(0, s, z, w);
        irs[cell] = ir;
        irLengths[cell] = stored;
    }
    return true;
}

const float* RadialIR4DGrid::getIR(int cell, int& length) const noexcept
{
    length = 0;
    if (cell < 0 || cell >= cells || irs[cell] == nullptr)
        return nullptr;
    // Capped again on reading because irLength is a public field: blend() clears and uses only
    // irLength samples, and a longer count would write past them.
    length = std::min(irLengths[cell], std::max(0, irLength));
    return length > 0 ? irs[cell] : nullptr;
}

bool RadialIR4DGrid::isComplete() const noexcept
{
    if (cells == 0)
        return false;
    for (int i = 0; i < cells; ++i)
        if (irs[i] == nullptr)
            return false;
    return true;
}

bool RadialIR4DGrid::isUsable() const noexcept
{
    return cells > 0 && irLength > 0;
}

} // namespace Tavrel
