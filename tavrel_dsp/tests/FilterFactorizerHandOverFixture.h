#pragma once

// What the coefficient hand-over tests share: an allocation count over every operator new of the
// program (include in exactly one source file of a test program), the power-stage roots and the
// record handed between threads.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"

#include "FilterFactorizerTestSupport.h"

#include <atomic>
#include <complex>
#include <cstdlib>
#include <new>

using namespace Tavrel;
using namespace FactorizerTest;

namespace
{

std::atomic<long> allocations { 0 };

} // namespace

// Every allocation through operator new in this program is counted. (GCC cannot tell that the
// replaced operators below pair malloc with free consistently.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    return { C(-10.0 - shift),  C(-60.0 + shift), C(-300, 200 + shift), C(-300, -200 - shift), C(-2000),
             C(-5000, 9000),    C(-5000, -9000),  C(-30000 + 50 * shift), C(-40000, 20000), C(-40000, -20000) };
}

Roots powerStageZeros() { return { C(0), C(0), C(-40), C(-900, 400), C(-900, -400) }; }

} // namespace
