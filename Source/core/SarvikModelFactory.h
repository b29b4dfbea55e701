#pragma once

#include "Source/core/SarvikModuleInstance.h"

namespace Sarvik
{

/** The builders of the eight models. Each makes a panel and two processors named `name` at
    44100 Hz (the chain gives them the real rate and block size when it places them), applies the
    model's own settings and returns the new instance; the caller owns it. */
struct ModelFactory
{
    /** The processors' rate until they are placed. */
    static constexpr float buildSampleRate = 44100.0f;

    /** Makes the control panel of a model (its catalogue value), not yet tied to an instance;
        the builders call it first. */
    using PanelMaker = SarvikModule::Panel* (*)(int model);

    /** The maker every later build uses; null gives back the default, which makes a
        `SarvikModule::PlainPanel`. The editor registers its panels here. Message thread (the
        thread that builds instances). */
    static void setPanelMaker(PanelMaker maker) noexcept;
    /** The registered maker, or null while the default is in use. */
    static PanelMaker getPanelMaker() noexcept;
    /** A new panel for the model from the registered maker (or the default); the caller owns
        it. */
    static SarvikModule::Panel* makePanel(int model);

    static SarvikModule::Instance* analogManKingOfToneDualBuilder(Tavrel::String const& name);
    /** Threshold range -36 … 6 dB, defaults -6 dB, attack 5 ms, release 175 ms; attack and release
        locked and not saved on processor 0. */
    static SarvikModule::Instance* basicCompressorBuilder(Tavrel::String const& name);
    /** "Hot" locked and not saved on processor 0. */
    static SarvikModule::Instance* ibanezTs9Builder(Tavrel::String const& name);
    static SarvikModule::Instance* procoRatBuilder(Tavrel::String const& name);
    static SarvikModule::Instance* brevantiLumoOverdriveBuilder(Tavrel::String const& name);
    /** Each processor: a 400 ms linear crossfader over two delays; the delay times and tempos are
        faded, and the standby copy starts from the running copy's memory. */
    static SarvikModule::Instance* dualDelayBuilder(Tavrel::String const& name);
    static SarvikModule::Instance* brevantiReverbBuilder(Tavrel::String const& name);
    /** Each processor: a 100 ms crossfader over two choruses, the depth faded; "Waveform" and
        "Tremolo" locked and not saved inside processor 0. */
    static SarvikModule::Instance* multiChorusBuilder(Tavrel::String const& name);

    /** The builder of a model (the builder column of `SARVIK_MODEL_TABLE`); null outside the
        table. */
    static SarvikModule::Builder getBuilder(int model) noexcept;
};

} // namespace Sarvik
