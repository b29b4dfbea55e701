#include "models/cabinet/Ombrel4.h"

namespace Tavrel
{

using Instance = ProgrammableSpecializedAudioProcessor<float>;

Ombrel4::Ombrel4(const IRHandler* grid, float sampleRate)
    : Ombrel4(AutoPointer<Core, ObjectAllocator>(new Core(grid, sampleRate)),
              AutoPointer<Core, ObjectAllocator>(new Core(grid, sampleRate)), sampleRate)
{}

Ombrel4::Ombrel4(AutoPointer<Core, ObjectAllocator> first, AutoPointer<Core, ObjectAllocator> second, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<float>("Ombrel4", Parameters::count, 1, 2, sampleRate),
      cores{first.get(), second.get()},
      crossfader(AutoPointer<Instance, ObjectAllocator>(first.release()),
                 AutoPointer<Instance, ObjectAllocator>(second.release()), fadeMilliseconds, ScaleType::Linear)
{
    for (int i = 0; i < Parameters::count; ++i)
    {
        Parameters::Entry const& e = Parameters::get(i);
        registerParameter(i, e.name, e.defaultValue, e.range);
    }
    for (int index : {Parameters::X, Parameters::Y, Parameters::Z, Parameters::W})
        crossfader.addCrossfadedParameter(index);
    // From empty memories a microphone move needs no fade: a reset puts both cores at the newest
    // position (their responses are requested there, and the owner may build them before a block).
    crossfader.setSettlesOnMemoryReset(true);
    reloadProgram();
}

Ombrel4::~Ombrel4() = default;

void Ombrel4::setIRHandlerAsync(const IRHandler* grid)
{
    cores[0]->setIRHandlerAsync(grid);
    cores[1]->setIRHandlerAsync(grid);
}

void Ombrel4::setLateReflectionsSettings(float lengthMs, int density, float decay, unsigned int seed)
{
    cores[0]->setLateReflectionsSettings(lengthMs, density, decay, seed);
    cores[1]->setLateReflectionsSettings(lengthMs, density, decay, seed);
}

void Ombrel4::setParameterRange(int index, Range<float> const& range)
{
    ProgrammableSpecializedAudioProcessor<float>::setParameterRange(index, range);
    cores[0]->setParameterRange(index, range);
    cores[1]->setParameterRange(index, range);
}

void Ombrel4::onSampleRateChange(float rate)
{
    crossfader.setSampleRate(rate);
}

void Ombrel4::onBlockSizeChange(int n)
{
    crossfader.setBlockSize(n);
}

void Ombrel4::onMemoryReset()
{
    crossfader.resetMemory();
}

void Ombrel4::onProcessMono(float* in, float* out, int n)
{
    coalesceMoves(true);
    crossfader.processMono(in, out, n);
    coalesceMoves(false);
}

void Ombrel4::onProcessMonoToStereo(float* in, float* outLeft, float* outRight, int n)
{
    coalesceMoves(true);
    crossfader.processMonoToStereo(in, outLeft, outRight, n);
    coalesceMoves(false);
}

void Ombrel4::coalesceMoves(bool on)
{
    // A block hands the four coordinates of a move to the idle core together: it requests the
    // response once, when it starts its part of the block. A core that did not run in the block
    // (no fade heard) applies them here.
    for (Core* core : cores)
    {
        core->setCoalescingMoves(on);
        if (!on)
            core->applyMovedPosition();
    }
}

void Ombrel4::onParameterValueChange(int index, float value)
{
    crossfader.setParameterValue(index, value);
    // A move is taken by the audio thread, which requests the idle core's response then and the
    // other core's when the fade ends: the rebuild thread looks for those requests by itself
    // meanwhile, so that waking it costs the audio thread nothing.
    if (index == Parameters::X || index == Parameters::Y || index == Parameters::Z || index == Parameters::W)
        cores[0]->getRadial().expectRequests();
}

} // namespace Tavrel
