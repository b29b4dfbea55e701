#pragma once

#include "tavrel_audio/processors/AudioProcessor.h"

namespace Tavrel
{

/** The "Status" switch of the effects with a "Tail Spillover" control: on (0.5 and above) processes;
    off lets the tail ring out when "Tail Spillover" is on, else bypasses with the memory cleared by
    clearMemory() (an effect whose reset must not run beside a block hands it to the audio thread
    there). */
template <typename Effect, typename ClearMemory>
void applyStatusSwitch(Effect& effect, float status, int tailSpilloverIndex, ClearMemory&& clearMemory)
{
    using Mode = AudioProcessor::ProcessingMode;
    if (status >= 0.5f)
        effect.setProcessingMode(Mode::Normal);
    else if (effect.getParameterValue(tailSpilloverIndex) >= 0.5f)
        effect.setProcessingMode(Mode::TemporaryTail);
    else
    {
        effect.setProcessingMode(Mode::Bypass);
        clearMemory();
    }
}

template <typename Effect>
void applyStatusSwitch(Effect& effect, float status, int tailSpilloverIndex)
{
    applyStatusSwitch(effect, status, tailSpilloverIndex, [&effect] { effect.resetMemory(); });
}

} // namespace Tavrel
