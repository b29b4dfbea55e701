#pragma once

#include "tavrel_core/containers/Uncopyable.h"

namespace Tavrel
{

/** A modelled cabinet measured as a four-axis grid of impulse responses.

    Two axes place the microphone in the plane in front of the speaker in polar form: rings (distance
    from the centre, ring 0 being the centre point) and angle sectors (direction around the centre).
    The other two are Z (the microphone's distance axis) and W (the microphone's angle). Cell
    (ring, sector, z, w) sits at index ((ring × sectorCount + sector) × zCount + z) × wCount + w.

    The grid owns only its tables. The sample arrays it points to (and the filter IR) belong to whoever
    filled the grid and must outlive it, and the grid must stay valid for as long as any processor
    holds it, including kernel builds still running for it.

    Readers must cope with grids that break the usual limits: a cell may be empty (it then counts as
    silence), an impulse response may be shorter than irLength (it is read as zero beyond its end), and
    an axis may have fewer positions than the blend expects. See isUsable(). */
class RadialIR4DGrid : private Uncopyable
{
public:
    int ringCount = 0;      ///< rings, normally at least 2
    int sectorCount = 0;    ///< angle sectors, at least 1
    int zCount = 0;         ///< Z positions, normally at least 2
    int wCount = 0;         ///< W positions, normally at least 2
    int irLength = 0;       ///< samples in every grid IR and in the filter IR
    float irSampleRate = 0; ///< sample rate of all IRs of the grid, Hz

    /** cellCount() pointers, zero-filled at construction; none when the product is 0 or less. */
    const float** irs = nullptr;
    /** Samples actually available behind each cell (irLength unless set shorter). */
    int* irLengths = nullptr;

    /** The cabinet's filter IR, irLength samples at irSampleRate; none means no filtering. */
    const float* filterIR = nullptr;

    bool distanceDelayEnabled = false; ///< the chain's delay follows the microphone distance
    float distanceMin = 0;             ///< metres at Z = 0
    float distanceMax = 0;             ///< metres at Z = 1
    float ringGainDb = 0;              ///< attenuation per unit of radius
    float zGainDb = 0;                 ///< attenuation per unit of Z
    float wGainDb = 0;                 ///< attenuation per unit of W
    float globalGainDb = 0;            ///< gain of the whole grid

    RadialIR4DGrid(int ringCount, int sectorCount, int zCount, int wCount, int irLength, float irSampleRate);
    virtual ~RadialIR4DGrid();

    /** Number of cells in the table (0 when there is no table). */
    int cellCount() const noexcept { return cells; }

    /** Index of cell (ring, sector, z, w), or -1 when an index lies outside its axis. */
    int cellIndex(int ring, int sector, int z, int w) const noexcept;

    /** Stores ir (irLength samples) in cell (ring, sector, z, w). Ring 0 is the centre point, the same
        in every direction: there the IR goes into every sector and sector is ignored. Returns false,
        storing nothing, when an index lies outside its axis. */
    bool setIR(const float* ir, int ring, int sector, int z, int w);

    /** The same for an IR of only `length` samples (read as zero beyond them; at most irLength are
        read). */
    bool setIR(const float* ir, int length, int ring, int sector, int z, int w);

    /** The IR of a cell and the number of samples that may be read from it (at most irLength); a null
        pointer and 0 for an empty cell or an index outside the table. */
    const float* getIR(int cell, int& length) const noexcept;

    /** Whether every cell holds an IR. */
    bool isComplete() const noexcept;

    /** Whether a blend can be made at all: a table, a positive length and at least one position on
        every axis. A grid that is not usable renders as the unit impulse. */
    bool isUsable() const noexcept;

private:
    int cells = 0;
};

} // namespace Tavrel
