/*
 * Compiles the class for float and double, which the header declares extern.
 */
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

namespace Tavrel
{

template class ProgrammableSpecializedAudioProcessor<float>;
template class ProgrammableSpecializedAudioProcessor<double>;

} // namespace Tavrel
