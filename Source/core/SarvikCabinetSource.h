#pragma once

#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "models/cabinet/RadialIR4DGrid.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

/** Where the main chain takes its cabinets from: the catalogue of cabinet archives by name, the
    loading of one archive, the impulse-response grid and speaker load of a loaded cabinet, and the
    transparent cabinet that stands in for none.

    The cabinet manager implements it. A grid given out stays valid as long as the source lives.
    Loading runs on the asking thread. */
class SarvikCabinetSource
{
public:
    virtual ~SarvikCabinetSource() = default;

    virtual bool containsCabinet(Tavrel::String const& name) const = 0;
    /** Index of the cabinet of exactly that name, −1 when none. */
    virtual int getCabinetIndex(Tavrel::String const& name) const = 0;
    /** Loads the cabinet of that index once; a failed result when it cannot be loaded. */
    virtual Tavrel::Result loadCabinet(int index) = 0;
    /** Grid and speaker load of a loaded cabinet (the transparent cabinet's for any other index). */
    virtual Tavrel::RadialIR4DGrid const* getCabinetGrid(int index) = 0;
    virtual Tavrel::SpeakerReactiveLoad getCabinetLoad(int index) = 0;

    virtual Tavrel::RadialIR4DGrid const* getTransparentGrid() const = 0;
    virtual Tavrel::SpeakerReactiveLoad getTransparentLoad() const { return transparentLoad(); }

    /** The load that the transparent cabinet presents to the amplifier. */
    static Tavrel::SpeakerReactiveLoad transparentLoad() noexcept
    {
        return {0, 4, 0.001, 0.001, 0.001, 14382, 0.0105, 1e-12, 1e-12, 1e-12, 1e-12};
    }

    /** The transparent cabinet's grid: 2 × 2 × 2 × 2 unit impulses at 44100 Hz, shared, built on
        first use. */
    static Tavrel::RadialIR4DGrid const& getSharedTransparentGrid();
};

/** A source with an empty catalogue: every cabinet is the transparent one. */
class SarvikTransparentCabinetSource : public SarvikCabinetSource
{
public:
    bool containsCabinet(Tavrel::String const&) const override { return false; }
    int getCabinetIndex(Tavrel::String const&) const override { return -1; }
    Tavrel::Result loadCabinet(int) override { return Tavrel::Result(false, "KO"); }
    Tavrel::RadialIR4DGrid const* getCabinetGrid(int) override { return getTransparentGrid(); }
    Tavrel::SpeakerReactiveLoad getCabinetLoad(int) override { return transparentLoad(); }
    Tavrel::RadialIR4DGrid const* getTransparentGrid() const override { return &getSharedTransparentGrid(); }
};
