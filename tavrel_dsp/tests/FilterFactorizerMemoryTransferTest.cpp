// Under test: transferFilterMemory.
// Carrying section memory from an old cascade to a new one.

#include "tavrel_dsp/factorizer/FilterMemoryTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace Tavrel;

namespace
{

constexpr int N = 10;
using Section = TBaseFilter<double>;

/** Every sequence of section orders (1 or 2) whose orders add up to at most `limit`. */
std::vector<std::vector<int>> orderSequences(int limit)
{
    std::vector<std::vector<int>> all;
    std::vector<int> current;
    std::function<void(int)> extend = [&](int remaining) {
        all.push_back(current);
        for (int order : {1, 2})
            if (order <= remaining)
            {
                current.push_back(order);
                extend(remaining - order);
                current.pop_back();
            }
    };
    extend(limit);
    return all;
}

/** Pools from which cascades of given orders are assembled, with distinct memory contents. */
struct Pools
{
    TBilinearFilterExtended<double> first[N];
    TBiquadraticFilter<double> second[N];

    std::vector<Section*> build(std::vector<int> const& orders, double memoryBase, bool zeroMemory)
    {
        std::vector<Section*> list;
        int f = 0, s = 0;
        for (int order : orders)
        {
            Section* section = order == 1 ? (Section*)&first[f++] : (Section*)&second[s++];
            section->resetMemory();
            // Digital coefficients of a plain stable section (used by the split).
            section->resetCoefficients();
            section->digitalNumerator[0] = 0.5;
            section->digitalNumerator[1] = 0.25;
            section->digitalDenominator[0] = 1.0;
            section->digitalDenominator[1] = -0.3 - 0.01 * (double)list.size();
            if (!zeroMemory)
                for (int k = 1; k <= 2; ++k)
                {
                    section->inputMemory[k] = memoryBase + 10.0 * (double)list.size() + k;
                    section->outputMemory[k] = memoryBase + 10.0 * (double)list.size() + 5 + k;
                }
            list.push_back(section);
        }
        return list;
    }
};

/** Runs x through sections in order. */
double run(std::vector<Section*> const& sections, double x)
{
    for (auto* s : sections)
        x = s->process(x);
    return x;
}

void setFirstOrder(Section& s, double b0, double b1, double a1)
{
    s.resetCoefficients();
    s.digitalDenominator[0] = 1.0;
    s.digitalNumerator[0] = b0;
    s.digitalNumerator[1] = b1;
    s.digitalDenominator[1] = a1;
}

/** The second-order section equal to two first-order ones in cascade. */
void setProduct(Section& o, Section const& a, Section const& b)
{
    o.resetCoefficients();
    o.digitalDenominator[0] = 1.0;
    o.digitalNumerator[0] = a.digitalNumerator[0] * b.digitalNumerator[0];
    o.digitalNumerator[1] =
        a.digitalNumerator[0] * b.digitalNumerator[1] + a.digitalNumerator[1] * b.digitalNumerator[0];
    o.digitalNumerator[2] = a.digitalNumerator[1] * b.digitalNumerator[1];
    o.digitalDenominator[1] = a.digitalDenominator[1] + b.digitalDenominator[1];
    o.digitalDenominator[2] = a.digitalDenominator[1] * b.digitalDenominator[1];
}

} // namespace

TEST(FilterFactorizerMemoryTransfer, EveryCombinationOfOrdersSettles)
{
    // Old and new cascades of every shape up to order 10: the walk ends without reaching its
    // restart limit, and the new list is a reordering of the same sections.
    auto const sequences = orderSequences(N);
    Pools oldPools, newPools;
    int mostRestarts = 0;
    for (auto const& oldOrders : sequences)
        for (auto const& newOrders : sequences)
        {
            std::vector<Section*> const oldList = oldPools.build(oldOrders, 100.0, false);
            std::vector<Section*> newList = newPools.build(newOrders, 0.0, true);
            std::vector<Section*> const before = newList;
            FilterMemoryTransferReport const report =
                transferFilterMemory<N>(oldList.data(), (int)oldList.size(), newList.data(), (int)newList.size());
            ASSERT_FALSE(report.restartLimitReached);
            mostRestarts = std::max(mostRestarts, report.restarts);
            ASSERT_TRUE(std::is_permutation(newList.begin(), newList.end(), before.begin()));

            // Matching shapes are a plain copy, place by place.
            if (oldOrders == newOrders)
                for (size_t i = 0; i < newList.size(); ++i)
                {
                    ASSERT_EQ(newList[i], before[i]);
                    ASSERT_EQ(newList[i]->inputMemory[1], oldList[i]->inputMemory[1]);
                    ASSERT_EQ(newList[i]->outputMemory[2], oldList[i]->outputMemory[2]);
                }
        }
    EXPECT_GT(mostRestarts, 0); // reordering does happen
}

TEST(FilterFactorizerMemoryTransfer, MergeAndSplitContinueTheSameSignal)
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise;
    std::vector<double> input(400);
    for (auto& x : input)
        x = noise(random);

    TBilinearFilterExtended<double> a, b, a2, b2;
    TBiquadraticFilter<double> o, o2;
    setFirstOrder(a, 0.4, 0.3, -0.9);
    setFirstOrder(b, 0.7, -0.2, -0.5);
    setFirstOrder(a2, 0.4, 0.3, -0.9);
    setFirstOrder(b2, 0.7, -0.2, -0.5);
    setProduct(o, a, b);
    setProduct(o2, a, b);

    // Merge: run the pair, hand its memory to one second-order section, continue both.
    {
        std::vector<Section*> pair{&a, &b};
        for (size_t n = 0; n < 200; ++n)
            run(pair, input[n]);
        std::vector<Section*> merged{&o};
        o.resetMemory();
        transferFilterMemory<N>(pair.data(), 2, merged.data(), 1);
        for (size_t n = 200; n < input.size(); ++n)
            EXPECT_NEAR(o.process(input[n]), run(pair, input[n]), 1e-12) << n;
    }

    // Split: run one second-order section, hand its memory to the pair, continue both.
    {
        std::vector<Section*> single{&o2};
        for (size_t n = 0; n < 200; ++n)
            o2.process(input[n]);
        a2.resetMemory();
        b2.resetMemory();
        std::vector<Section*> pair{&a2, &b2};
        transferFilterMemory<N>(single.data(), 1, pair.data(), 2);
        for (size_t n = 200; n < input.size(); ++n)
            EXPECT_NEAR(run(pair, input[n]), o2.process(input[n]), 1e-12) << n;
    }
}

TEST(FilterFactorizerMemoryTransfer, SplitMovesItsPartnerNextToIt)
{
    // Old [2nd, 1st] becoming new [1st, 2nd, 1st]: the second first-order section is moved to
    // sit after the first, so that the split pair is adjacent.
    TBiquadraticFilter<double> oldSecond;
    TBilinearFilterExtended<double> oldFirst, newA, newB;
    TBiquadraticFilter<double> newSecond;
    for (Section* s : std::vector<Section*>{&oldSecond, &oldFirst, &newA, &newB, &newSecond})
        setFirstOrder(*s, 0.5, 0.1, -0.4);
    oldSecond.inputMemory[1] = 1.0;
    oldSecond.outputMemory[1] = 2.0;
    oldFirst.inputMemory[1] = 3.0;

    std::vector<Section*> oldList{&oldSecond, &oldFirst};
    std::vector<Section*> newList{&newA, &newSecond, &newB};
    FilterMemoryTransferReport const report = transferFilterMemory<N>(oldList.data(), 2, newList.data(), 3);
    EXPECT_EQ(report.restarts, 1);
    EXPECT_EQ(newList[0], &newA);
    EXPECT_EQ(newList[1], &newB);
    EXPECT_EQ(newList[2], &newSecond);
    EXPECT_EQ(newA.inputMemory[1], 1.0);
    EXPECT_EQ(newB.outputMemory[1], 2.0);
    EXPECT_EQ(newSecond.inputMemory[1], 0.0); // the old first-order section cannot feed it
}

TEST(FilterFactorizerMemoryTransfer, UndeterminedSplitStartsFromZero)
{
    // B's zero sits exactly on A's pole: the signal between them is not determined by the old
    // memory. It starts from zero rather than from a division by zero.
    TBiquadraticFilter<double> old;
    setFirstOrder(old, 1.0, 0.0, 0.0);
    old.inputMemory[1] = 0.3;
    old.inputMemory[2] = -0.2;
    old.outputMemory[1] = 0.1;
    old.outputMemory[2] = 0.05;
    TBilinearFilterExtended<double> a, b;
    setFirstOrder(a, 1.0, 0.0, -0.5); // pole at 0.5
    setFirstOrder(b, 2.0, -1.0, 0.0); // zero at 0.5: aA1·bB0 − bB1 = 0
    std::vector<Section*> oldList{&old};
    std::vector<Section*> newList{&a, &b};
    transferFilterMemory<N>(oldList.data(), 1, newList.data(), 2);
    EXPECT_EQ(a.outputMemory[1], 0.0);
    EXPECT_EQ(b.inputMemory[2], 0.0);
    EXPECT_EQ(a.inputMemory[1], 0.3);
    EXPECT_EQ(b.outputMemory[2], 0.05);
    EXPECT_TRUE(std::isfinite(run(newList, 1.0)));
}
