#pragma once

// What the coefficient hand-over tests share: the allocation counter (include in exactly one source
// file of a test program), the power-stage roots and the record handed between threads.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"

#include "FilterFactorizerTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <atomic>
#include <complex>
#include <cstdlib>
#include <new>

using namespace Tavrel;
using namespace FactorizerTest;

namespace
{

using C = std::complex<long double>;
using Wrapper10 = FilterFactorizerWrapper<double, Prototype<double, 10>, 10>;

struct Record
{
    long sequence = 0;
    long copies[8] = {};
};

Roots powerStagePoles(double shift)
{
    return {C(-10.0 - shift), C(-60.0 + shift), C(-300, 200 + shift),   C(-300, -200 - shift), C(-2000),
            C(-5000, 9000),   C(-5000, -9000),  C(-30000 + 50 * shift), C(-40000, 20000),      C(-40000, -20000)};
}

Roots powerStageZeros()
{
    return {C(0), C(0), C(-40), C(-900, 400), C(-900, -400)};
}

} // namespace
