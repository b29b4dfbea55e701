/*
 * Models a distortion channel as a filter and three solved circuit stages, run one after another
 * over a block, and a second processor that puts two such channels in series. Control values from
 * 0 to 1 become conductances, a volume factor, diode models and an output gain through small
 * static functions. A parameter change is only posted to the pending set; the channel takes it
 * over at the start of its next block, so settings hold still while samples run. Status is the
 * exception: it switches the processing mode at once. The dual processor keeps no circuit state of
 * its own and forwards parameters, rate changes and resets to its channels.
 */
#include "models/pedals/AnalogManKingOfTone.h"

#include "models/diodes/PedalDiodeModels.h"
#include "models/pedals/PotTapers.h"

#include <cmath>

namespace Tavrel
{

namespace
{
// Loads the volume divider: volumeFactorFor() puts it in parallel with the lower arm, in the same
// unit as the 100000 track.
constexpr double volumeLoad = 333330.0;

// Gives every control here a linear range of 0 to 1, so tapers and the 0.5 switch thresholds are
// applied later, when a value is turned into a circuit quantity.
void registerUnitParameter(ProgrammableComponent& component, int index, const char* name, float normalisedDefault)
{
    component.registerParameter(index, name, normalisedDefault,
                                Range<float>(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// One channel

AnalogManKingOfTone::AnalogManKingOfTone(const String& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      inputFilter(sourceResistance, sampleRate),
      inputStage(sampleRate),
      gainStage(sampleRate),
      clippingStage(sampleRate)
{
    registerUnitParameter(*this, Parameters::Status, "Status", 1.0f);
    registerUnitParameter(*this, Parameters::Gain, "Gain", 0.5f);
    registerUnitParameter(*this, Parameters::Tone, "Tone", 0.5f);
    registerUnitParameter(*this, Parameters::Presence, "Presence", 0.0f);
    registerUnitParameter(*this, Parameters::Volume, "Volume", 0.5f);
    registerUnitParameter(*this, Parameters::Switch1, "Switch 1", 0.0f);
    registerUnitParameter(*this, Parameters::Switch2, "Switch 2", 0.0f);
    registerUnitParameter(*this, Parameters::HiGainMode, "HiGain Mode", 0.0f);
    // The stages take whatever the program load posted right here, so they are configured before
    // the first block instead of during it.
    reloadProgram();
    applyPendingSettings();
}

// The base resistance keeps the divisor above zero at gain 0 and is what the high-gain mode
// raises. Gain 0.5 gives 1 / 51000 normally and 1 / 150000 in high-gain mode.
double AnalogManKingOfTone::feedbackConductanceFor(float gain, float hiGainMode)
{
    const double base = hiGainMode >= 0.5f ? 100000.0 : 1000.0;
    return 1.0 / (100000.0 * static_cast<double>(gain) + base);
}

// Runs opposite to the feedback resistance: as gain rises, this one falls from 110000 to 10000, so
// one control raises the drive in two stages together.
double AnalogManKingOfTone::gainStageInputConductanceFor(float gain)
{
    return 1.0 / (100000.0 * (1.0 - static_cast<double>(gain)) + 10000.0);
}

// The two tone conductances mirror each other: their variable resistances add up to 25000. At tone
// 0.5 both are 1 / 12501; at tone 1 this one is 1 and the other 1 / 25001. The added 1 prevents a
// division by zero at the end stops.
double AnalogManKingOfTone::toneConductance1For(float tone)
{
    const float share = 25.0f * (1.0f - tone);
    return 1.0 / (1000.0 * static_cast<double>(share) + 1.0);
}

double AnalogManKingOfTone::toneConductance2For(float tone)
{
    const float share = 25.0f * tone;
    return 1.0 / (1000.0 * static_cast<double>(share) + 1.0);
}

double AnalogManKingOfTone::presenceConductanceFor(float presence)
{
    return 1.0 / (50000.0 * PotTapers::taper10(static_cast<double>(presence)) + 1.0);
}

// A loaded voltage divider after the taper. For a tapered v of 0.5 both arms are 50001, the load
// lowers the bottom one to about 43479, and the factor is about 0.465 instead of 0.5. The 1 in
// each arm keeps the factor slightly above 0 at v = 0 and slightly below 1 at v = 1.
double AnalogManKingOfTone::volumeFactorFor(float volume)
{
    const double v = static_cast<double>(PotTapers::taper20(volume));
    const double lower = 100000.0 * v + 1.0;
    const double upper = 100000.0 * (1.0 - v) + 1.0;
    const double loaded = lower * volumeLoad / (lower + volumeLoad);
    return loaded / (upper + loaded);
}

// Level trim for each switch combination: both on 1.0, only the first about 1.23, only the second
// about 0.86, none about 0.85.
double AnalogManKingOfTone::outputGainFor(float switch1, float switch2)
{
    const bool s1 = switch1 >= 0.5f;
    const bool s2 = switch2 >= 0.5f;
    if (s1 && s2)
        return 1.0;
    if (s1)
        return static_cast<double>(std::pow(10.0f, 0.09f));
    if (s2)
        return static_cast<double>(std::pow(10.0f, -0.065f));
    return static_cast<double>(std::pow(10.0f, -0.07f));
}

void AnalogManKingOfTone::onParameterValueChange(int index, float value)
{
    if (index == Parameters::Status)
    {
        setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
        return;
    }
    // Keeps indices outside the registered controls out of the pending set.
    if (index <= Parameters::Status || index >= Parameters::count)
        return;
    pending.post(index, value);
}

// Recomputes only what depends on a changed control, reading the latest value of each control
// involved, including those that did not change themselves.
void AnalogManKingOfTone::applyPendingSettings()
{
    const auto changed = pending.take();
    if (!changed.any())
        return;
    auto has = [&changed](int index) { return changed.has(index); };
    auto value = [this](int index) { return pending.latest(index); };

    // The feedback conductance needs both controls, so a change of either one recomputes it with
    // the current value of the other.
    if (has(Parameters::Gain) || has(Parameters::HiGainMode))
    {
        const float g = value(Parameters::Gain);
        inputStage.Gf = feedbackConductanceFor(g, value(Parameters::HiGainMode));
        gainStage.G3 = gainStageInputConductanceFor(g);
    }
    if (has(Parameters::Tone))
    {
        const float x = value(Parameters::Tone);
        clippingStage.Gt1 = toneConductance1For(x);
        clippingStage.Gt2 = toneConductance2For(x);
    }
    if (has(Parameters::Presence))
        clippingStage.Gp = presenceConductanceFor(value(Parameters::Presence));
    if (has(Parameters::Volume))
        clippingStage.volumeFactor = volumeFactorFor(value(Parameters::Volume));
    if (has(Parameters::Switch1))
    {
        // The feedback diodes and the rail model swap places: whichever is selected, the other is
        // replaced by its disconnected model. Changing one pointer without the other would leave
        // both or neither in circuit.
        const bool on = value(Parameters::Switch1) >= 0.5f;
        gainStage.feedbackDiodes = on ? &AnalogManKingOfToneDiodeModels::diodeModelGainStage
                                      : &AnalogManKingOfToneDiodeModels::diodeModelDisconnected;
        gainStage.rail =
            on ? &AnalogManKingOfToneDiodeModels::railModelDisconnected : &AnalogManKingOfToneDiodeModels::railModel;
    }
    if (has(Parameters::Switch2))
        clippingStage.diodes = value(Parameters::Switch2) >= 0.5f
                                   ? &AnalogManKingOfToneDiodeModels::diodeModelClippingStage
                                   : &AnalogManKingOfToneDiodeModels::diodeModelDisconnected;
    // The gain belongs to the combination, so one switch moving needs the position of both.
    if (has(Parameters::Switch1) || has(Parameters::Switch2))
        outputGain = outputGainFor(value(Parameters::Switch1), value(Parameters::Switch2));
}

void AnalogManKingOfTone::onSampleRateChange(float sampleRate)
{
    inputFilter.setSampleRate(sampleRate);
    const double rate = static_cast<double>(sampleRate);
    inputStage.sampleRate = rate;
    gainStage.sampleRate = rate;
    clippingStage.sampleRate = rate;
}

void AnalogManKingOfTone::onMemoryReset()
{
    inputFilter.resetMemory();
    inputStage.resetState();
    gainStage.resetState();
    clippingStage.resetState();
}

// After the first loop, out is the working buffer of all later stages. Each input sample is read
// before the same position is written, so in and out may be the same buffer, which the dual
// processor relies on for its second channel.
void AnalogManKingOfTone::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    applyPendingSettings();
    // A non-finite sample would stay in the filter's memory and make every later solve fail,
    // silencing the channel while its output stays finite (so nothing downstream would reset
    // it). The sample itself goes on, and fails the input stage's solve as any non-finite
    // input does; the filter starts again from rest.
    for (int i = 0; i < n; ++i)
    {
        const double y = inputFilter.process(in[i]);
        if (!std::isfinite(y))
            inputFilter.resetMemory();
        out[i] = y;
    }
    for (int i = 0; i < n; ++i)
        out[i] = inputStage.process(out[i]);
    for (int i = 0; i < n; ++i)
        out[i] = gainStage.process(out[i]);
    for (int i = 0; i < n; ++i)
        out[i] = clippingStage.process(out[i]);
    for (int i = 0; i < n; ++i)
        out[i] *= outputGain;
}

void AnalogManKingOfTone::clearSolveStatistics()
{
    inputStage.statistics.clear();
    gainStage.statistics.clear();
    clippingStage.statistics.clear();
}

// ---------------------------------------------------------------------------------------------
// Two channels in series

AnalogManKingOfToneDual::AnalogManKingOfToneDual(const String& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      channelA("KOT Stage A", sampleRate),
      channelB("KOT Stage B", sampleRate)
{
    // The order must match the channel's own parameter indices, because onParameterValueChange()
    // forwards positions without any lookup by name.
    static const char* const namesA[] = {"Status A", "Gain A",     "Tone A",     "Presence A",
                                         "Volume A", "Switch 1 A", "Switch 2 A", "HiGain Mode A"};
    static const char* const namesB[] = {"Status B", "Gain B",     "Tone B",     "Presence B",
                                         "Volume B", "Switch 1 B", "Switch 2 B", "HiGain Mode B"};
    // The channels start out different in one place only: Switch 1 is on for A and off for B.
    static const float defaultsA[] = {1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    static const float defaultsB[] = {1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        registerUnitParameter(*this, i, namesA[i], defaultsA[i]);
    for (int i = 0; i < 8; ++i)
        registerUnitParameter(*this, 8 + i, namesB[i], defaultsB[i]);
    reloadProgram();
    channelA.applyPendingSettings();
    channelB.applyPendingSettings();
}

void AnalogManKingOfToneDual::onParameterValueChange(int index, float value)
{
    // Indices 0 to 7 go to channel A unchanged and 8 upwards to channel B less 8, so 9, "Gain B",
    // arrives there as 1, its gain.
    if (index >= 0 && index < 8)
        channelA.setParameterValue(index, value);
    else if (index >= 8 && index < Parameters::count)
        channelB.setParameterValue(index - 8, value);
}

void AnalogManKingOfToneDual::onSampleRateChange(float sampleRate)
{
    channelA.setSampleRate(sampleRate);
    channelB.setSampleRate(sampleRate);
}

void AnalogManKingOfToneDual::onMemoryReset()
{
    channelA.resetMemory();
    channelB.resetMemory();
}

void AnalogManKingOfToneDual::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    // B works in place on A's finished block, so A's volume and output gain set how hard B is
    // driven.
    channelA.processMono(in, out, n);
    channelB.processMono(out, out, n);
}

void AnalogManKingOfToneDual::clearSolveStatistics()
{
    channelA.clearSolveStatistics();
    channelB.clearSolveStatistics();
}

} // namespace Tavrel
