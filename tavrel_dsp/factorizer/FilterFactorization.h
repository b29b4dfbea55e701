#pragma once

// Factorisation of an analog transfer function H(s) = B(s)/A(s) of order up to N into the
// polynomials of first- and second-order sections, in cascade order.
//
// The zeros (roots of B) and poles (roots of A) are found with the polynomial root finder,
// ordered by magnitude, and every zero is associated with a pole by one of two rules. The poles
// are then walked in order: a real pole opens a first-order section, a complex pole a second-order
// section together with its conjugate (the next pole), and each section takes the zeros
// associated with its poles. Every section polynomial is monic; the overall gain is spread over
// the sections by the factorizer wrapper.
//
// A root counts as real when its imaginary part is exactly 0. The root finder writes a complex
// root directly followed by its conjugate and the sort never separates equal magnitudes, so
// "pole j + 1" and "zero i + 1" stand for the conjugate partner of a complex pole j or zero i.
//
// Nothing here allocates: roots and section polynomials live in a Work record of fixed size,
// and the root finder works in place on the two polynomial members.

#include "tavrel_dsp/factorizer/ComplexNumber.h"
#include "tavrel_dsp/factorizer/FilterFactorizerPolicies.h"
#include "tavrel_dsp/factorizer/Polynomial.h"
#include "tavrel_dsp/factorizer/PolynomialRootFinder.h"

#include <cmath>
#include <utility>

namespace Tavrel
{

template <typename T, int N>
class FilterFactorization
{
public:
    static_assert(N >= 1, "a factorised filter has at least one pole");

    using RootsAssociationPolicy = FilterFactorizerPolicies::RootsAssociationPolicy;
    using RootsSortingPolicy = FilterFactorizerPolicies::RootsSortingPolicy;
    using Section = FixedOrderPolynomial<T, 2>;

    /** Number of coefficients in a snapshot: the numerator b_s[0..N], then the denominator
        a_s[0..N], ascending powers of s. */
    static constexpr int snapshotSize = 2 * (N + 1);

    /** The results of one factorisation. */
    struct Work
    {
        ComplexNumber<T> zeros[N];
        ComplexNumber<T> poles[N];
        int zeroCount = 0;
        int poleCount = 0;
        Section numerators[N];
        Section denominators[N];
        int sectionCount = 0;
    };

    FilterFactorization(typename RootsAssociationPolicy::Value associationPolicy,
                        typename RootsSortingPolicy::Value sortingPolicy)
        : rootsAssociationPolicy(associationPolicy),
          rootsSortingPolicy(sortingPolicy)
    {
        for (int i = 0; i < N; ++i)
        {
            association[i] = -1;
            previousAssociation[i] = -1;
            zeroMagnitudes[i] = T(0);
            poleMagnitudes[i] = T(0);
        }
    }

    /** All steps of a first factorisation: roots, sorting, magnitudes stored without comparison,
        association and the section polynomials. */
    void factorize(T const* snapshot, Work& work)
    {
        findAndSortRoots(snapshot, work);
        storeMagnitudes(work);
        associate(work);
        buildSections(work);
    }

    /** Copies the snapshot's polynomials, finds their roots and orders them by the sorting policy
        (zeros first, then poles). A failed root search is not detected: whatever roots it wrote
        are used. */
    void findAndSortRoots(T const* snapshot, Work& work)
    {
        for (int k = 0; k <= N; ++k)
        {
            zerosPolynomial[k] = snapshot[k];
            polesPolynomial[k] = snapshot[N + 1 + k];
        }

        work.zeroCount = zerosPolynomial.getDegree();
        work.poleCount = polesPolynomial.getDegree();
        findRootsOf(zerosPolynomial, work.zeroCount, work.zeros);
        findRootsOf(polesPolynomial, work.poleCount, work.poles);

        sortRoots(work.zeros, work.zeroCount);
        sortRoots(work.poles, work.poleCount);
    }

    /** Stores the magnitude of every zero and pole (first factorisation). */
    void storeMagnitudes(Work const& work)
    {
        for (int i = 0; i < work.zeroCount; ++i)
            zeroMagnitudes[i] = work.zeros[i].magnitude();
        for (int i = 0; i < work.poleCount; ++i)
            poleMagnitudes[i] = work.poles[i].magnitude();
    }

    /** The largest change of a zero's magnitude against the stored ones, index by index in sorted
        order (0 without zeros); stores the new magnitudes. */
    T updateZeroMagnitudes(Work const& work) { return updateMagnitudes(work.zeros, work.zeroCount, zeroMagnitudes); }

    /** As updateZeroMagnitudes, for the poles. */
    T updatePoleMagnitudes(Work const& work) { return updateMagnitudes(work.poles, work.poleCount, poleMagnitudes); }

    /** Associates zeros with poles by the association policy; other policies keep the previous
        association. */
    void associate(Work const& work)
    {
        if (rootsAssociationPolicy == RootsAssociationPolicy::EC)
            associatePolesAndZerosEC(work.zeros, work.poles, work.zeroCount, work.poleCount);
        else if (rootsAssociationPolicy == RootsAssociationPolicy::FF)
            associatePolesAndZerosFF(work.zeros, work.poles, work.zeroCount, work.poleCount);
    }

    /** True when the latest association differs from the one before it. */
    bool associationChanged() const
    {
        for (int i = 0; i < N; ++i)
            if (association[i] != previousAssociation[i])
                return true;
        return false;
    }

    /** Counts and writes the section polynomials of the current association. */
    void buildSections(Work& work)
    {
        work.sectionCount = countRequiredFilters(work.zeros, work.poles, work.zeroCount, work.poleCount);
        createPoleAndZeroPolynomials(work.numerators, work.denominators, work.zeros, work.poles, work.zeroCount,
                                     work.poleCount, work.sectionCount);
    }

    /** Rule EC: a complex zero pair takes the first two adjacent free poles of one kind; a real
        zero takes the first free real pole, or a free complex pair together with the next zero
        when that one is real too; the last real zero takes the first free real pole. */
    void associatePolesAndZerosEC(ComplexNumber<T> const* zeros, ComplexNumber<T> const* poles, int zeroCount,
                                  int poleCount)
    {
        Marks marks;
        beginAssociation();

        int i = 0;
        while (i < zeroCount)
        {
            if (!isReal(zeros[i]))
            {
                bool found = false;
                if (i + 1 < zeroCount)
                    for (int j = 0; j + 1 < poleCount; ++j)
                        if (!marks.poleTaken[j] && !marks.poleTaken[j + 1] && isReal(poles[j]) == isReal(poles[j + 1]))
                        {
                            take(marks, i, j);
                            take(marks, i + 1, j + 1);
                            found = true;
                            break;
                        }
                i += found ? 2 : 1;
            }
            else if (i == zeroCount - 1)
            {
                for (int j = 0; j < poleCount; ++j)
                    if (!marks.poleTaken[j] && isReal(poles[j]))
                    {
                        take(marks, i, j);
                        break;
                    }
                i += 1;
            }
            else
            {
                int advance = 1;
                for (int j = 0; j < poleCount; ++j)
                {
                    if (marks.poleTaken[j])
                        continue;
                    if (isReal(poles[j]))
                    {
                        take(marks, i, j);
                        break;
                    }
                    if (j + 1 < poleCount && isReal(zeros[i + 1]) && !marks.zeroTaken[i + 1])
                    {
                        take(marks, i, j);
                        take(marks, i + 1, j + 1);
                        advance = 2;
                        break;
                    }
                }
                i += advance;
            }
        }

        complete(marks, zeroCount, poleCount);
    }

    /** Rule FF: each zero in turn looks at the first free pole and pairs up so that a section
        never mixes a lone complex root with a real one. */
    void associatePolesAndZerosFF(ComplexNumber<T> const* zeros, ComplexNumber<T> const* poles, int zeroCount,
                                  int poleCount)
    {
        Marks marks;
        beginAssociation();

        for (int i = 0; i < zeroCount; ++i)
        {
            if (marks.zeroTaken[i])
                continue;

            int const f = firstFreePole(marks, poleCount);
            if (f < 0)
                continue;

            bool const zeroReal = isReal(zeros[i]);
            bool const poleReal = isReal(poles[f]);

            if (zeroReal && poleReal)
            {
                take(marks, i, f);
            }
            else if (zeroReal)
            {
                if (f + 1 >= poleCount)
                    continue;
                for (int s = 0; s < zeroCount; ++s)
                    if (s != i && !marks.zeroTaken[s] && isReal(zeros[s]))
                    {
                        take(marks, i, f);
                        take(marks, s, f + 1);
                        break;
                    }
            }
            else if (i + 1 >= zeroCount)
            {
                continue; // a complex zero without its partner is left to the completion
            }
            else if (!poleReal)
            {
                if (f + 1 >= poleCount)
                    continue;
                take(marks, i, f);
                take(marks, i + 1, f + 1);
            }
            else
            {
                int other = -1;
                for (int j = 0; j < poleCount; ++j)
                    if (j != f && !marks.poleTaken[j] && isReal(poles[j]))
                    {
                        other = j;
                        break;
                    }
                if (other >= 0)
                {
                    take(marks, i, f);
                    take(marks, i + 1, other);
                    continue;
                }
                for (int k = 0; k + 1 < poleCount; ++k)
                    if (!marks.poleTaken[k] && !isReal(poles[k]))
                    {
                        take(marks, i, k);
                        take(marks, i + 1, k + 1);
                        break;
                    }
            }
        }

        complete(marks, zeroCount, poleCount);
    }

    /** The number of sections createPoleAndZeroPolynomials builds (at most N: each section holds
        at least one pole). */
    int countRequiredFilters(ComplexNumber<T> const* zeros, ComplexNumber<T> const* poles, int zeroCount,
                             int poleCount) const
    {
        return walkSections(nullptr, nullptr, zeros, poles, zeroCount, poleCount, N);
    }

    /** Writes the numerator and denominator of sections 0 .. sectionCount − 1. */
    void createPoleAndZeroPolynomials(Section* numerators, Section* denominators, ComplexNumber<T> const* zeros,
                                      ComplexNumber<T> const* poles, int zeroCount, int poleCount,
                                      int sectionCount) const
    {
        walkSections(numerators, denominators, zeros, poles, zeroCount, poleCount, sectionCount);
    }

    // Read by the wrapper's gain normalisation and by diagnostics.
    FixedOrderPolynomial<T, N> zerosPolynomial; ///< the numerator, deflated in place by the root finder
    FixedOrderPolynomial<T, N> polesPolynomial; ///< the denominator, deflated in place by the root finder
    int association[N];                         ///< for zero i, the index of its pole, −1 for none
    int previousAssociation[N];                 ///< the association before the latest one
    T zeroMagnitudes[N];
    T poleMagnitudes[N];
    typename RootsAssociationPolicy::Value rootsAssociationPolicy;
    typename RootsSortingPolicy::Value rootsSortingPolicy;

private:
    struct Marks
    {
        // One spare entry keeps the compiler's bounds analysis quiet for N = 1.
        bool zeroTaken[N + 1] = {};
        bool poleTaken[N + 1] = {};
    };

    static bool isReal(ComplexNumber<T> const& root) { return root.im == T(0); }

    static void findRootsOf(FixedOrderPolynomial<T, N>& polynomial, int degree, ComplexNumber<T>* roots)
    {
        for (int i = 0; i < N; ++i)
            roots[i] = ComplexNumber<T>();
        if (degree < 1)
            return;
        T found[2 * N] = {};
        PolynomialRootFinder::findroot(polynomial.coefficients, found, degree);
        for (int i = 0; i < degree; ++i)
            roots[i] = ComplexNumber<T>(found[2 * i], found[2 * i + 1]);
    }

    /** Bubble sort by magnitude; equal magnitudes never swap. */
    void sortRoots(ComplexNumber<T>* roots, int count) const
    {
        if (count < 2)
            return;
        bool const ascending = rootsSortingPolicy == RootsSortingPolicy::Ascending;
        if (!ascending && rootsSortingPolicy != RootsSortingPolicy::Descending)
            return;

        T magnitudes[N + 1]; // one spare entry keeps the compiler's bounds analysis quiet for N = 1
        for (int i = 0; i < count; ++i)
            magnitudes[i] = roots[i].magnitude();

        bool swapped = true;
        while (swapped)
        {
            swapped = false;
            for (int i = 0; i + 1 < count; ++i)
            {
                bool const outOfOrder =
                    ascending ? magnitudes[i] > magnitudes[i + 1] : magnitudes[i] < magnitudes[i + 1];
                if (outOfOrder)
                {
                    std::swap(roots[i], roots[i + 1]);
                    std::swap(magnitudes[i], magnitudes[i + 1]);
                    swapped = true;
                }
            }
        }
    }

    static T updateMagnitudes(ComplexNumber<T> const* roots, int count, T* stored)
    {
        T largest = T(0);
        for (int i = 0; i < count; ++i)
        {
            T const magnitude = roots[i].magnitude();
            T const change = std::fabs(stored[i] - magnitude);
            if (change > largest)
                largest = change;
            stored[i] = magnitude;
        }
        return largest;
    }

    void beginAssociation()
    {
        if (associationChanged())
            for (int i = 0; i < N; ++i)
                previousAssociation[i] = association[i];
        for (int i = 0; i < N; ++i)
            association[i] = -1;
    }

    void take(Marks& marks, int zero, int pole)
    {
        association[zero] = pole;
        marks.zeroTaken[zero] = true;
        marks.poleTaken[pole] = true;
    }

    static int firstFreePole(Marks const& marks, int poleCount)
    {
        for (int j = 0; j < poleCount; ++j)
            if (!marks.poleTaken[j])
                return j;
        return -1;
    }

    /** Every zero still free takes, in index order, the first free pole of any kind. */
    void complete(Marks& marks, int zeroCount, int poleCount)
    {
        if (poleCount <= 0)
            return;
        for (int i = 0; i < zeroCount; ++i)
        {
            if (marks.zeroTaken[i])
                continue;
            int const j = firstFreePole(marks, poleCount);
            if (j < 0)
                return;
            take(marks, i, j);
        }
    }

    int firstZeroOf(int pole, int zeroCount) const
    {
        for (int z = 0; z < zeroCount; ++z)
            if (association[z] == pole)
                return z;
        return -1;
    }

    /** The section walk behind countRequiredFilters and createPoleAndZeroPolynomials; writes
        nothing when the polynomial arrays are null. Returns the number of sections opened. */
    int walkSections(Section* numerators, Section* denominators, ComplexNumber<T> const* zeros,
                     ComplexNumber<T> const* poles, int zeroCount, int poleCount, int sectionLimit) const
    {
        bool consumed[N] = {};
        int section = 0;

        for (int j = 0; j < poleCount; ++j)
        {
            if (consumed[j])
                continue;

            ComplexNumber<T> const& p = poles[j];
            // A complex pole's partner is the next pole; one missing at the end of the list
            // (only after a failed root search) is replaced by the pole's own conjugate.
            ComplexNumber<T> const partner = j + 1 < poleCount ? poles[j + 1] : p.conjugate();
            int const z = firstZeroOf(j, zeroCount);

            Section numerator = monomial();
            Section denominator;
            consumed[j] = true;

            if (!isReal(p))
            {
                denominator = product(p, partner);
                if (j + 1 < poleCount)
                    consumed[j + 1] = true;

                if (z >= 0)
                {
                    int const w = j + 1 < poleCount ? firstZeroOf(j + 1, zeroCount) : -1;
                    if (w >= 0)
                        numerator = product(zeros[z], zeros[w]);
                    else if (isReal(zeros[z]))
                        numerator = linear(zeros[z]);
                    else
                        numerator = product(zeros[z], zeros[z].conjugate()); // a complex zero alone
                }
            }
            else if (z < 0)
            {
                denominator = linear(p);
            }
            else if (isReal(zeros[z]))
            {
                numerator = linear(zeros[z]);
                denominator = linear(p);
            }
            else
            {
                // A complex zero on a real pole: its conjugate partner is associated with a second
                // real pole, and the section takes both. Without such a partner (only after a
                // failed root search) the zero is left out of the cascade.
                int const w = conjugateZeroOf(zeros, zeroCount, z);
                int const q = w >= 0 ? association[w] : -1;
                if (q >= 0 && q < poleCount && q != j && !consumed[q] && isReal(poles[q]))
                {
                    numerator = product(zeros[z], zeros[w]);
                    denominator = product(p, poles[q]);
                    consumed[q] = true;
                }
                else
                {
                    denominator = linear(p);
                }
            }

            if (numerators != nullptr && section < sectionLimit)
            {
                numerators[section] = numerator;
                denominators[section] = denominator;
            }
            ++section;
        }
        return section;
    }

    /** The last zero with the same real part and the opposite imaginary part as zero z. */
    static int conjugateZeroOf(ComplexNumber<T> const* zeros, int zeroCount, int z)
    {
        int found = -1;
        for (int w = 0; w < zeroCount; ++w)
            if (zeros[w].re == zeros[z].re && zeros[w].im == -zeros[z].im)
                found = w;
        return found;
    }

    static Section monomial()
    {
        Section s;
        s[0] = T(1);
        return s;
    }

    /** s − u, with u real. */
    static Section linear(ComplexNumber<T> const& u)
    {
        Section s;
        s[0] = -u.re;
        s[1] = T(1);
        return s;
    }

    /** (s − u)(s − v) for u, v conjugate or both real: {Re(u·v), −(Re u + Re v), 1}. */
    static Section product(ComplexNumber<T> const& u, ComplexNumber<T> const& v)
    {
        Section s;
        s[0] = (u * v).re;
        s[1] = -(u.re + v.re);
        s[2] = T(1);
        return s;
    }
};

} // namespace Tavrel
