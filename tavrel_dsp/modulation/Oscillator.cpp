/*
 * Holds the single float and double instantiations that the header's extern template declarations
 * rely on at link time.
 */
#include "tavrel_dsp/modulation/Oscillator.h"

namespace Tavrel
{

template class Oscillator<float>;
template class Oscillator<double>;
template class LFO<float>;
template class LFO<double>;

} // namespace Tavrel
