/*
 * Holds the explicit instantiations to which the header's extern template declarations refer.
 */
#include "models/tubes/VectorizedTriodeModels.h"

namespace Tavrel
{

template class VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>;
template class VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>;

} // namespace Tavrel
