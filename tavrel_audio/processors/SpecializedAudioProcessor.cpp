/*
 * Supplies the float and double code that users of the header's extern templates link against.
 */
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"

namespace Tavrel
{

template class BaseSpecializedAudioProcessor<float>;
template class BaseSpecializedAudioProcessor<double>;
template class SpecializedAudioProcessor<float>;
template class SpecializedAudioProcessor<double>;

} // namespace Tavrel
