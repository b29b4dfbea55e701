// Under test: FilterFactorization.
// Factorisation into section polynomials: roots, sorting, the two association rules and the
// section walk.

#include "tavrel_dsp/factorizer/FilterFactorization.h"

#include "FilterFactorizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Tavrel;
using FactorizerTest::expand;
using FactorizerTest::Roots;

namespace
{

// Checks how FilterFactorization turns one flat array of filter coefficients into an ordered list
// of first- and second-order section polynomials. Known roots are expanded into coefficients,
// packed by snapshotOf and factorized into a Work, whose roots and sections are then compared with
// values worked out by hand. Some tests bypass factorize and drive the root finding, association,
// counting and polynomial steps separately. The Factorization object carries its association and
// root magnitudes from one call to the next, so the order of calls matters in the tests that look
// for changes.
constexpr int N = 10;
using Factorization = FilterFactorization<double, N>;
using Association = FilterFactorizerPolicies::RootsAssociationPolicy;
using Sorting = FilterFactorizerPolicies::RootsSortingPolicy;
using Poly = std::vector<double>; // ascending, three entries

// Both polynomials are stored in ascending powers, the numerator from index 0 and the denominator
// from index N + 1, with unused entries left at zero. With N = 10, {3, 1} and {2} put 3 and 1 at
// indices 0 and 1, and 2 at index 11. A numerator longer than N + 1 entries would spill into the
// denominator's half.
std::vector<double> snapshotOf(std::vector<long double> const& numerator, std::vector<long double> const& denominator)
{
    std::vector<double> s(Factorization::snapshotSize, 0.0);
    for (size_t k = 0; k < numerator.size(); ++k)
        s[k] = (double)numerator[k];
    for (size_t k = 0; k < denominator.size(); ++k)
        s[N + 1 + k] = (double)denominator[k];
    return s;
}

Poly polyOf(FixedOrderPolynomial<double, 2> const& p)
{
    return {p[0], p[1], p[2]};
}

// The tolerance is absolute up to a magnitude of 1 and relative above it, so an expected 0 can
// still be checked while 9000 may be off by 9e-6.
void expectPolynomial(FixedOrderPolynomial<double, 2> const& actual, Poly const& expected, char const* what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[(size_t)k], 1e-9 * std::max(1.0, std::fabs(expected[(size_t)k])))
            << what << " coefficient " << k;
}

// Sections are listed in cascade order, because the test compares them index by index. A
// first-order polynomial ends in 0, as in {2, 1, 0} for s + 2.
struct SectionCase
{
    std::string name;
    Roots zeros;
    Roots poles;
    Association::Value association;
    Sorting::Value sorting;
    std::vector<std::pair<Poly, Poly>> sections; // numerator, denominator
};

using C = std::complex<long double>;

} // namespace

TEST(FilterFactorizer, SortsRootsByMagnitude)
{
    // (s + 1)(s + 2)(s² + 2s + 5): ascending −1, −2, −1 ± 2i (magnitudes 1, 2, √5).
    auto const snapshot = snapshotOf({1}, expand({C(-1), C(-2), C(-1, 2), C(-1, -2)}));

    Factorization ascending(Association::FF, Sorting::Ascending);
    Factorization::Work work;
    ascending.factorize(snapshot.data(), work);
    ASSERT_EQ(work.poleCount, 4);
    EXPECT_EQ(work.zeroCount, 0);
    EXPECT_NEAR(work.poles[0].re, -1, 1e-12);
    EXPECT_NEAR(work.poles[1].re, -2, 1e-12);
    EXPECT_NEAR(work.poles[2].re, -1, 1e-12);
    // Either conjugate may come first, so only the size of the imaginary part is fixed here.
    EXPECT_NEAR(std::fabs(work.poles[2].im), 2, 1e-12);
    EXPECT_EQ(work.poles[3], work.poles[2].conjugate()); // the pair stays adjacent and in order
    // Magnitudes are stored in sorted order: index 3 is the second half of the pair, hence √5.
    EXPECT_NEAR(ascending.poleMagnitudes[3], std::sqrt(5.0), 1e-12);

    Factorization descending(Association::FF, Sorting::Descending);
    descending.factorize(snapshot.data(), work);
    EXPECT_NEAR(work.poles[0].magnitude(), std::sqrt(5.0), 1e-12);
    EXPECT_EQ(work.poles[1], work.poles[0].conjugate());
    EXPECT_NEAR(work.poles[2].re, -2, 1e-12);
    EXPECT_NEAR(work.poles[3].re, -1, 1e-12);

    // Unsorted: the root finder's order, whatever it is, is kept as found.
    Factorization unsorted(Association::FF, Sorting::Unsorted);
    Factorization::Work raw;
    unsorted.factorize(snapshot.data(), raw);
    // The denominator half of the snapshot goes to the root finder directly, as a degree 4
    // polynomial. Roots come back as interleaved real and imaginary parts, so root i sits at 2i
    // and 2i + 1. The comparison is exact because the same finder on the same coefficients must
    // give the same bits.
    double c[N + 1] = {};
    for (int k = 0; k <= N; ++k)
        c[k] = snapshot[(size_t)(N + 1 + k)];
    double roots[2 * N];
    PolynomialRootFinder::findroot(c, roots, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(raw.poles[i], ComplexNumber<double>(roots[2 * i], roots[2 * i + 1]));
}

TEST(FilterFactorizer, SectionExamples)
{
    Poly const one{1, 0, 0};
    Roots const mixedPoles{C(-1), C(-2), C(-1, 2), C(-1, -2)};

    // Expected values follow from multiplying out the roots. Zeros ±i give s² + 1, or {1, 0, 1},
    // and poles −1 and −2 give {2, 3, 1}. The ±0.5i cases separate the two rules: FF reaches past
    // the complex pair to join −1 and −3 into {3, 4, 1}, while EC uses the complex pair {5, 2, 1}
    // and leaves both real poles in sections of their own.
    std::vector<SectionCase> const cases = {
        {"no zeros: one section per real pole and per pair",
         {},
         mixedPoles,
         Association::FF,
         Sorting::Ascending,
         {{one, {1, 1, 0}}, {one, {2, 1, 0}}, {one, {5, 2, 1}}}},
        {"FF: zeros ±i take the two real poles",
         {C(0, 1), C(0, -1)},
         mixedPoles,
         Association::FF,
         Sorting::Ascending,
         {{{1, 0, 1}, {2, 3, 1}}, {one, {5, 2, 1}}}},
        {"EC: the two adjacent real poles, as FF",
         {C(0, 1), C(0, -1)},
         mixedPoles,
         Association::EC,
         Sorting::Ascending,
         {{{1, 0, 1}, {2, 3, 1}}, {one, {5, 2, 1}}}},
        {"FF: a real zero left over is completed onto a complex pair",
         {C(-3), C(-4)},
         {C(-1, 2), C(-1, -2), C(-1)},
         Association::FF,
         Sorting::Ascending,
         {{{3, 1, 0}, {1, 1, 0}}, {{4, 1, 0}, {5, 2, 1}}}},
        // Poles −1, −1 ± 2i, −3 (magnitudes 1, √5, 3) and a zero pair ±0.5i.
        {"FF: a complex zero pair over the two real poles",
         {C(0, 0.5L), C(0, -0.5L)},
         {C(-1), C(-1, 2), C(-1, -2), C(-3)},
         Association::FF,
         Sorting::Ascending,
         {{{0.25, 0, 1}, {3, 4, 1}}, {one, {5, 2, 1}}}},
        {"EC: the same pair takes the adjacent complex poles",
         {C(0, 0.5L), C(0, -0.5L)},
         {C(-1), C(-1, 2), C(-1, -2), C(-3)},
         Association::EC,
         Sorting::Ascending,
         {{one, {1, 1, 0}}, {{0.25, 0, 1}, {5, 2, 1}}, {one, {3, 1, 0}}}},
        {"EC: real zeros on a complex pair ahead of a real pole",
         {C(-7), C(-8)},
         {C(-1, 1), C(-1, -1), C(-5)},
         Association::EC,
         Sorting::Ascending,
         {{{56, 15, 1}, {2, 2, 1}}, {one, {5, 1, 0}}}},
        {"FF, descending: largest roots pair first",
         {C(-100), C(-0.5L)},
         {C(-50), C(-2)},
         Association::FF,
         Sorting::Descending,
         {{{100, 1, 0}, {50, 1, 0}}, {{0.5, 1, 0}, {2, 1, 0}}}},
        {"more zeros than poles: the extra zero is left out",
         {C(-1), C(-2), C(-3)},
         {C(-10), C(-20)},
         Association::FF,
         Sorting::Ascending,
         {{{1, 1, 0}, {10, 1, 0}}, {{2, 1, 0}, {20, 1, 0}}}},
        {"a zero at DC pairs with the pole nearest DC",
         {C(0), C(-3000)},
         {C(-0.5L), C(-200), C(-9000)},
         Association::FF,
         Sorting::Ascending,
         {{{0, 1, 0}, {0.5, 1, 0}}, {{3000, 1, 0}, {200, 1, 0}}, {one, {9000, 1, 0}}}},
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The gain of 2.5 scales the numerator only. The expected section numerators do not
        // contain it, so it must not leak into them: without zeros the snapshot numerator is
        // {2.5}, yet the sections expect 1.
        auto const snapshot = snapshotOf(expand(c.zeros, 2.5L), expand(c.poles));
        Factorization f(c.association, c.sorting);
        Factorization::Work work;
        f.factorize(snapshot.data(), work);

        // A wrong count stops the case here, since the loop below indexes the work arrays by the
        // expected number of sections.
        ASSERT_EQ(work.sectionCount, (int)c.sections.size());
        for (size_t i = 0; i < c.sections.size(); ++i)
        {
            SCOPED_TRACE(i);
            expectPolynomial(work.numerators[i], c.sections[i].first, "numerator");
            expectPolynomial(work.denominators[i], c.sections[i].second, "denominator");
        }

        // The snapshot's numerator keeps its leading coefficient for the gain normalisation.
        if (!c.zeros.empty())
        {
            // Powers ascend, so the leading coefficient sits at the index equal to the number of
            // zeros. This includes the case with three zeros and two poles, where index 3 still
            // holds 2.5 although one zero reaches no section.
            EXPECT_DOUBLE_EQ(f.zerosPolynomial[(int)c.zeros.size()], 2.5);
        }
    }
}

TEST(FilterFactorizer, ConstantDenominatorHasNoSections)
{
    Factorization f(Association::FF, Sorting::Ascending);
    Factorization::Work work;
    // The numerator 3 + s has a zero at −3, but the constant 2 has no roots, so there is nothing
    // to build a section on.
    auto const snapshot = snapshotOf({3, 1}, {2});
    f.factorize(snapshot.data(), work);
    EXPECT_EQ(work.poleCount, 0);
    EXPECT_EQ(work.sectionCount, 0);
    EXPECT_EQ(f.association[0], -1); // the zero finds no pole
}

TEST(FilterFactorizer, CountsSectionsWithoutZeros)
{
    // Real poles count one each, conjugate pairs one per pair.
    struct Case
    {
        Roots poles;
        int sections;
    };
    // These counts hold because there are no zeros: a zero pair can join two real poles into one
    // section. The third case has two pairs and one real pole, giving 3, and the last fills all N
    // places.
    std::vector<Case> const cases = {
        {{C(-1), C(-2), C(-3)}, 3},
        {{C(-1, 1), C(-1, -1)}, 1},
        {{C(-1, 1), C(-1, -1), C(-2, 5), C(-2, -5), C(-4)}, 3},
        {{C(-10), C(-20), C(-30), C(-40), C(-50), C(-60), C(-70), C(-80), C(-90), C(-100)}, 10},
    };
    for (auto const& c : cases)
    {
        Factorization f(Association::FF, Sorting::Ascending);
        Factorization::Work work;
        auto const snapshot = snapshotOf({1}, expand(c.poles));
        f.factorize(snapshot.data(), work);
        EXPECT_EQ(f.countRequiredFilters(work.zeros, work.poles, work.zeroCount, work.poleCount), c.sections);
        EXPECT_EQ(work.sectionCount, c.sections);
    }
}

TEST(FilterFactorizer, SecondZeroOnOneRealPoleIsDropped)
{
    // Two real zeros associated with the same real pole: the first (lowest index) builds the
    // section, the other does not appear.
    Factorization f(Association::FF, Sorting::Ascending);
    ComplexNumber<double> zeros[N] = {{-3, 0}, {-4, 0}};
    ComplexNumber<double> poles[N] = {{-1, 0}};
    // The association is written by hand to force both zeros onto pole 0, without running the
    // association step.
    f.association[0] = 0;
    f.association[1] = 0;
    FixedOrderPolynomial<double, 2> numerators[N], denominators[N];
    int const count = f.countRequiredFilters(zeros, poles, 2, 1);
    ASSERT_EQ(count, 1);
    f.createPoleAndZeroPolynomials(numerators, denominators, zeros, poles, 2, 1, count);
    // The zero at −3 gives 3 + s; had the one at −4 won, the first entry would be 4.
    EXPECT_EQ(polyOf(numerators[0]), (Poly{3, 1, 0}));
    EXPECT_EQ(polyOf(denominators[0]), (Poly{1, 1, 0}));
}

TEST(FilterFactorizer, TracksThePreviousAssociation)
{
    Factorization f(Association::FF, Sorting::Ascending);
    Factorization::Work work;

    // Zero −3 on pole −1, then zeros that pair with the complex poles instead.
    auto const first = snapshotOf(expand({C(-3)}), expand({C(-1), C(-5, 1), C(-5, -1)}));
    f.factorize(first.data(), work);
    EXPECT_EQ(f.association[0], 0);
    EXPECT_TRUE(f.associationChanged()); // from "none" to something

    // Finding roots and associating again, without building sections, moves the current
    // association into the previous one. The same snapshot yields the same pairing, so no change
    // is reported.
    f.findAndSortRoots(first.data(), work);
    f.associate(work);
    EXPECT_FALSE(f.associationChanged());

    // The zeros −3 ± 4i have magnitude 5. Sorted poles put −1 at index 0 and −5 ± i (magnitude
    // √26) at 1 and 2, so the zero pair moves to indices 1 and 2.
    auto const second = snapshotOf(expand({C(-3, 4), C(-3, -4)}), expand({C(-1), C(-5, 1), C(-5, -1)}));
    f.findAndSortRoots(second.data(), work);
    f.associate(work);
    EXPECT_TRUE(f.associationChanged());
    // The previous state is that of the single zero: pole 0 for the first slot, none for the
    // second.
    EXPECT_EQ(f.previousAssociation[0], 0);
    EXPECT_EQ(f.previousAssociation[1], -1);
    EXPECT_EQ(f.association[0], 1);
    EXPECT_EQ(f.association[1], 2);

    // The "none" policy keeps whatever association there was.
    Factorization keep(Association::None, Sorting::Ascending);
    keep.association[0] = 0;
    keep.findAndSortRoots(first.data(), work);
    keep.associate(work);
    EXPECT_EQ(keep.association[0], 0);
}

TEST(FilterFactorizer, MagnitudeChanges)
{
    Factorization f(Association::FF, Sorting::Ascending);
    Factorization::Work work;
    auto const first = snapshotOf(expand({C(-30)}), expand({C(-10), C(-20)}));
    // This stores the magnitudes that later updates compare against: 30 for the zero, 10 and 20
    // for the poles.
    f.factorize(first.data(), work);

    auto const second = snapshotOf(expand({C(-31.5L)}), expand({C(-10), C(-22)}));
    // Finding new roots leaves the stored magnitudes alone, so the update calls can still see the
    // old ones. The zero goes from 30 to 31.5, a change of 1.5; the second pole goes from 20 to
    // 22, a change of 2, while the first stays at 10.
    f.findAndSortRoots(second.data(), work);
    EXPECT_NEAR(f.updateZeroMagnitudes(work), 1.5, 1e-9);
    EXPECT_NEAR(f.updatePoleMagnitudes(work), 2.0, 1e-9);
    EXPECT_NEAR(f.zeroMagnitudes[0], 31.5, 1e-9);
    EXPECT_NEAR(f.poleMagnitudes[1], 22.0, 1e-9);

    // Without zeros the zero change is 0.
    auto const third = snapshotOf({1}, expand({C(-10), C(-22)}));
    f.findAndSortRoots(third.data(), work);
    EXPECT_EQ(f.updateZeroMagnitudes(work), 0.0);
    // The poles are unchanged since the last update, which stored 10 and 22. Measured against the
    // first snapshot the change would still be 2.
    EXPECT_NEAR(f.updatePoleMagnitudes(work), 0.0, 1e-9);
}
