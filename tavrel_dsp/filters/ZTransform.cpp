/*
 * Emits, through an empty macro prefix, the transform instances the header declares extern.
 */
#include "tavrel_dsp/filters/ZTransform.h"

namespace Tavrel
{

TAVREL_ZTRANSFORM_INSTANCES(, float)
TAVREL_ZTRANSFORM_INSTANCES(, double)

} // namespace Tavrel
