/*
 * Compiles the double version of the amplifier base once, matching the header's extern template
 * declaration.
 */
#include "models/amplifier/gen1/AmpSimulatorProcessor.h"

namespace Tavrel
{

template class AmpSimulatorProcessor<double>;

} // namespace Tavrel
