/*
 * Builds one grid on the first call and gives every caller that same object; the function-local
 * static runs the build once even when threads race, and the grid is never deleted, so references
 * outlast static destruction.
 */
#include "Source/core/SarvikCabinetSource.h"

#include "tavrel_dsp/convolution/FFTConvolver.h"

Tavrel::RadialIR4DGrid const& SarvikCabinetSource::getSharedTransparentGrid()
{
    static Tavrel::RadialIR4DGrid const* const grid = [] {
        using Convolver = Tavrel::FFTConvolver<float>;
        auto* g = new Tavrel::RadialIR4DGrid(2, 2, 2, 2, Convolver::diracLength, 44100.0f);
        for (int ring = 0; ring < 2; ++ring)
            for (int sector = 0; sector < 2; ++sector)
                for (int z = 0; z < 2; ++z)
                    for (int w = 0; w < 2; ++w)
                        g->setIR(Convolver::dirac, ring, sector, z, w);
        return g;
    }();
    return *grid;
}
