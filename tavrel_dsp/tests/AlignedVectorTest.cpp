/*
 * Checks the storage rules of the aligned vectors for float and double: what resizing and
 * assignment keep, zero or release, and that the arrays start on 16-byte boundaries. The tests
 * compare data pointers before and after a call to tell reused storage from new storage.
 */
#include "tavrel_dsp/memory/AlignedVector.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// A null pointer also passes, as its address converts to 0, so this says nothing about whether
// storage exists.
template <typename T>
bool isAligned(T const* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

template <typename T>
class AlignedVectorTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(AlignedVectorTyped, SampleTypes);

// The elements are set to 1, 2, 3 rather than 0, so that a kept prefix can be told from
// zero-filled growth.
TYPED_TEST(AlignedVectorTyped, ResizeKeepsPrefixZeroFillsGrowthAndFreesAtZero)
{
    Tavrel::Vector<TypeParam> v;
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0);

    v.resize(3);
    ASSERT_TRUE(isAligned(v.data));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(v[i], TypeParam(0));
        v[i] = TypeParam(i + 1);
    }

    TypeParam* const before = v.data;
    v.resize(3); // same size: same storage, same values
    EXPECT_EQ(v.data, before);
    EXPECT_EQ(v[2], TypeParam(3));

    // Growing from 3 to 9 must keep 1, 2, 3 at indices 0 to 2 and put zeros at 3 to 8.
    v.resize(9);
    ASSERT_TRUE(isAligned(v.data));
    EXPECT_EQ(v.size, 9);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v[i], TypeParam(i + 1));
    for (int i = 3; i < 9; ++i)
        EXPECT_EQ(v[i], TypeParam(0));

    v.resize(2);
    EXPECT_EQ(v.size, 2);
    EXPECT_EQ(v[1], TypeParam(2));

    v.resize(0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0);
    // A negative size acts like 0, here on a vector that has already given up its storage.
    v.resize(-4);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0);
}

TYPED_TEST(AlignedVectorTyped, AssignmentCopiesValuesAndSize)
{
    Tavrel::Vector<TypeParam> a(5), b(5), c(2);
    for (int i = 0; i < 5; ++i)
        a[i] = TypeParam(10 + i);

    TypeParam* const storageB = b.data;
    b = a; // equal sizes: copied into the existing storage
    EXPECT_EQ(b.data, storageB);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b[i], TypeParam(10 + i));

    c = a; // other size: new storage
    EXPECT_EQ(c.size, 5);
    // Different pointers show that c received its own copy and does not share a's array.
    EXPECT_NE(c.data, a.data);
    ASSERT_TRUE(isAligned(c.data));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c[i], TypeParam(10 + i));

    // Self-assignment must keep both storage and values; an assignment that freed its array before
    // copying would lose the 14 at index 4.
    auto& self = a;
    TypeParam* const storageA = a.data;
    a = self;
    EXPECT_EQ(a.data, storageA);
    EXPECT_EQ(a[4], TypeParam(14));

    Tavrel::Vector<TypeParam> empty;
    c = empty;
    EXPECT_EQ(c.size, 0);
    EXPECT_EQ(c.data, nullptr);

    Tavrel::Vector<TypeParam> copy(a);
    EXPECT_EQ(copy.size, 5);
    EXPECT_EQ(copy[3], TypeParam(13));
}

// The imaginary parts are the negated real parts, so swapping or mixing up the two arrays would
// show.
TYPED_TEST(AlignedVectorTyped, ComplexResizeAndResizeAndReset)
{
    Tavrel::AlignedComplexVector<TypeParam, 16> v;
    v.resize(4);
    ASSERT_TRUE(isAligned(v.real));
    ASSERT_TRUE(isAligned(v.imag));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(v.real[i], TypeParam(0));
        EXPECT_EQ(v.imag[i], TypeParam(0));
        v.real[i] = TypeParam(i + 1);
        v.imag[i] = TypeParam(-(i + 1));
    }

    // Index 3 is the last kept element, holding 4 and -4; indices 4 and 5 are new and must be
    // zero.
    v.resize(6);
    EXPECT_EQ(v.size, 6);
    EXPECT_EQ(v.real[3], TypeParam(4));
    EXPECT_EQ(v.imag[3], TypeParam(-4));
    EXPECT_EQ(v.real[5], TypeParam(0));
    EXPECT_EQ(v.imag[4], TypeParam(0));

    TypeParam* const keptReal = v.real;
    v.resize(6);
    EXPECT_EQ(v.real, keptReal);
    EXPECT_EQ(v.real[0], TypeParam(1));

    // Reset to the current size still zero-fills both arrays.
    v.resizeAndReset(6);
    EXPECT_EQ(v.size, 6);
    ASSERT_TRUE(isAligned(v.real));
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v.real[i], TypeParam(0));
        EXPECT_EQ(v.imag[i], TypeParam(0));
    }

    v.resize(0);
    EXPECT_EQ(v.real, nullptr);
    EXPECT_EQ(v.imag, nullptr);
    EXPECT_EQ(v.size, 0);
}

// None of these lengths fills a whole number of 16-byte blocks: 1023 floats are 4092 bytes. The
// streamed n names the failing length.
TEST(AlignedVector, OddLengthsAreAlignedAndUsable)
{
    for (int n : {1, 3, 5, 7, 17, 1023})
    {
        Tavrel::Vector<float> v(n);
        ASSERT_TRUE(isAligned(v.data)) << n;
        for (int i = 0; i < n; ++i)
            v[i] = static_cast<float>(i);
        EXPECT_EQ(v[n - 1], static_cast<float>(n - 1));
    }
}

} // namespace
