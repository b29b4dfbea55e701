#pragma once

// Base of the amplifier's power-stage filters: a parametric IIR filter that also carries which
// transfer function of the power stage it computes (its output tap, fixed at construction) and
// the speaker load it drives. The owner replaces the load as a whole and then asks for a
// recomputation with onParameterValueChange().

#include "models/amplifier/gen1/PowerStageNetwork.h"
#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "tavrel_dsp/filters/IIRFilter.h"

#include <cstdint>

namespace Tavrel
{

template <typename T, int N, int P, template <typename, int> class Structure = TDFII,
          ZTransformMethod Method = ZTransformMethod::Bilinear, InstructionSet Set = DefaultInstructionSet>
class PowerAmpFilter : public ParametricIIRFilter<T, N, P, Structure, Method, Set>
{
public:
    /** Which transfer function of the power stage the filter computes. Any other value computes
        nothing (the coefficients stay zero and the filter outputs silence). */
    struct OutputTap
    {
        enum Value : std::int32_t
        {
            SourceToDrive = 0,  ///< drive of the output stage per volt of source, loop closed
            SourceToOutput = 1, ///< speaker voltage per volt of source, loop closed (order 8)
            DriveToOutput = 2   ///< speaker voltage per volt of imposed drive
        };
    };

    PowerAmpFilter(typename OutputTap::Value tap, float sampleRate)
        : ParametricIIRFilter<T, N, P, Structure, Method, Set>(sampleRate),
          outputTap(tap),
          speakerLoad(PowerStage::defaultSpeakerLoad)
    {}

    typename OutputTap::Value getOutputTap() const { return outputTap; }

protected:
    typename OutputTap::Value const outputTap;

public:
    /** The load the stage drives; takes effect at the next recomputation. */
    SpeakerReactiveLoad speakerLoad;
};

} // namespace Tavrel
