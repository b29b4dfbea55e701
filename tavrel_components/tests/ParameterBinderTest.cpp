/*
 * Exercises a two-way map between integer indices, and a parallel one between string keys, by
 * adding pairs and then asking for them from either end. The forward and reverse directions behave
 * as separate stores: a rebind or a removal touches just the entries it names, so the two can come
 * to hold different numbers of entries, and the sizes reported follow the forward one. The last
 * two tests cover the static queries that take a pointer which may be null, and the shared
 * FalseParameterBinder, which answers as if nothing had been added.
 */
#include "tavrel_components/parameters/ParameterBinder.h"

#include <gtest/gtest.h>

namespace
{

using Tavrel::FalseParameterBinder;
using Tavrel::ParameterBinder;
using Tavrel::String;

TEST(ParameterBinder, ForwardAndReverseLookups)
{
    ParameterBinder binder;
    EXPECT_EQ(0, binder.size());
    binder.addBinding(5, 12);
    EXPECT_EQ(12, binder.getForwardBinding(5));
    EXPECT_EQ(5, binder.getReverseBinding(12));
    EXPECT_TRUE(binder.hasForwardBinding(5));
    EXPECT_TRUE(binder.hasReverseBinding(12));
    // The two directions have separate key spaces: 12 was stored as a target, so asking for it as
    // a source finds nothing, although the number is known to the binder.
    EXPECT_FALSE(binder.hasForwardBinding(12)) << "a target is not a source";
    EXPECT_FALSE(binder.hasReverseBinding(5));
    EXPECT_EQ(1, binder.size());
}

TEST(ParameterBinder, RebindingASourceKeepsTheLastTargetAndBothReverseEntries)
{
    ParameterBinder binder;
    binder.addBinding(5, 12);
    // Replaces 5 → 12 in the forward direction but does not clean up 12 → 5 in the reverse one.
    // One forward and two reverse entries remain, and size() gives 1.
    binder.addBinding(5, 13);
    EXPECT_EQ(13, binder.getForwardBinding(5));
    EXPECT_EQ(5, binder.getReverseBinding(12));
    EXPECT_EQ(5, binder.getReverseBinding(13));
    EXPECT_EQ(1, binder.size());

    // Removal takes the pair given: 5 → 13 and 13 → 5 go, 12 → 5 stays.
    binder.removeBinding(5, 13);
    EXPECT_FALSE(binder.hasForwardBinding(5));
    EXPECT_FALSE(binder.hasReverseBinding(13));
    EXPECT_TRUE(binder.hasReverseBinding(12));
    EXPECT_EQ(5, binder.getReverseBinding(12));
    // A size of 0 does not mean that the reverse side is empty: 12 → 5 is still there after its
    // forward partner has gone.
    EXPECT_EQ(0, binder.size());

    // Missing entries are ignored.
    binder.removeBinding(99, 98);
    EXPECT_TRUE(binder.hasReverseBinding(12));
}

TEST(ParameterBinder, ReverseMapKeepsTheLastSourcePerTarget)
{
    ParameterBinder binder;
    binder.addBinding(1, 40);
    // The mirror of the rebinding case. A target can name one source, so 2 replaces 1 in the
    // reverse direction, while 1 → 40 and 2 → 40 both stay and size() is 2.
    binder.addBinding(2, 40);
    EXPECT_EQ(2, binder.getReverseBinding(40));
    EXPECT_EQ(40, binder.getForwardBinding(1));
    EXPECT_EQ(40, binder.getForwardBinding(2));
    EXPECT_EQ(2, binder.size());
}

TEST(ParameterBinder, FallbacksAndManyBindings)
{
    ParameterBinder binder;
    // The second argument comes back when the key has no entry, here in a binder that has had
    // nothing added.
    EXPECT_EQ(7, binder.getForwardBinding(7, 7));
    EXPECT_EQ(-3, binder.getReverseBinding(7, -3));

    // Enough bindings to make the maps grow past their 16 buckets; negative indices too.
    for (int i = -20; i < 100; ++i)
        binder.addBinding(i, 1000 + i);
    // Sources −20 to 99 make 120 entries, and their targets 980 to 1099 are all different, so no
    // entry replaces another in either direction.
    EXPECT_EQ(120, binder.size());
    for (int i = -20; i < 100; ++i)
    {
        // ASSERT ends the test at the first mismatch, so a map that loses entries while growing
        // gives one message with its index instead of a long list.
        ASSERT_EQ(1000 + i, binder.getForwardBinding(i, -1)) << i;
        ASSERT_EQ(i, binder.getReverseBinding(1000 + i, -1)) << i;
    }
    EXPECT_EQ(-1, binder.getForwardBinding(100, -1));
}

TEST(ParameterBinder, MetadataBindingsMirrorTheIndexBindings)
{
    ParameterBinder binder;
    String const fallback("fallback");
    EXPECT_EQ(0, binder.sizeOfMetadata());
    EXPECT_TRUE(binder.getMetadataForwardBinding("A", fallback).equals(fallback));

    binder.addMetadataBinding("A", "chain.a");
    // Repeats the index rebind with strings: "A" now leads to "chain.b", and "chain.a" keeps its
    // reverse entry to "A".
    binder.addMetadataBinding("A", "chain.b");
    EXPECT_TRUE(binder.getMetadataForwardBinding("A").equals("chain.b"));
    EXPECT_TRUE(binder.getMetadataReverseBinding("chain.a").equals("A"));
    EXPECT_TRUE(binder.getMetadataReverseBinding("chain.b").equals("A"));
    EXPECT_TRUE(binder.hasMetadataForwardBinding("A"));
    EXPECT_FALSE(binder.hasMetadataForwardBinding("a")) << "keys compare exactly";
    EXPECT_FALSE(binder.hasMetadataForwardBinding("chain.b"));
    EXPECT_TRUE(binder.getMetadataReverseBinding("chain.b", fallback).equals("A"));
    EXPECT_EQ(1, binder.sizeOfMetadata());

    binder.removeMetadataBinding("A", "chain.b");
    EXPECT_FALSE(binder.hasMetadataForwardBinding("A"));
    EXPECT_FALSE(binder.hasMetadataReverseBinding("chain.b"));
    EXPECT_TRUE(binder.hasMetadataReverseBinding("chain.a"));
    EXPECT_EQ(0, binder.sizeOfMetadata());

    // A missing key asked without fallback gives the null string rather than stray memory.
    EXPECT_TRUE(binder.getMetadataForwardBinding("nothing").isNull());
}

TEST(ParameterBinder, StaticQueriesAcceptNoBinder)
{
    // With a null pointer the static form answers false, so a caller with an optional binder needs
    // no check of its own.
    EXPECT_FALSE(ParameterBinder::hasReverseBinding(nullptr, 4));
    EXPECT_FALSE(ParameterBinder::hasMetadataReverseBinding(nullptr, "key"));

    ParameterBinder binder;
    binder.addBinding(1, 4);
    binder.addMetadataBinding("k", "key");
    ParameterBinder const* asBase = &binder;
    EXPECT_TRUE(ParameterBinder::hasReverseBinding(asBase, 4));
    // 1 is bound as a source, and the static query looks at targets, so the answer is false.
    EXPECT_FALSE(ParameterBinder::hasReverseBinding(asBase, 1));
    EXPECT_TRUE(ParameterBinder::hasMetadataReverseBinding(asBase, "key"));
}

TEST(FalseParameterBinder, BindsNothingEvenAfterAddingBindings)
{
    FalseParameterBinder& binder = FalseParameterBinder::getInstance();
    EXPECT_EQ(&binder, &FalseParameterBinder::getInstance()) << "one process-wide instance";

    binder.addBinding(7, 8);
    binder.addMetadataBinding("a", "b");
    // Lookups go through the base type, as a caller that knows just ParameterBinder would make
    // them. The additions above must not show there either.
    ParameterBinder const& asBase = binder;
    EXPECT_EQ(-1, asBase.getForwardBinding(7));
    EXPECT_EQ(-1, asBase.getReverseBinding(8));
    EXPECT_EQ(3, asBase.getForwardBinding(7, 3));
    EXPECT_EQ(4, asBase.getReverseBinding(8, 4));
    EXPECT_FALSE(asBase.hasForwardBinding(7));
    EXPECT_FALSE(asBase.hasReverseBinding(8));
    EXPECT_FALSE(ParameterBinder::hasReverseBinding(&asBase, 8));

    String const fallback("x");
    EXPECT_TRUE(asBase.getMetadataForwardBinding("a").isNull());
    EXPECT_TRUE(asBase.getMetadataReverseBinding("b").isNull());
    // Addresses are compared, not texts: the lookup returns a reference to the caller's own
    // fallback, so that object has to outlive the use of the result.
    EXPECT_EQ(&fallback, &asBase.getMetadataForwardBinding("a", fallback));
    EXPECT_EQ(&fallback, &asBase.getMetadataReverseBinding("b", fallback));
    EXPECT_FALSE(asBase.hasMetadataForwardBinding("a"));
    EXPECT_FALSE(asBase.hasMetadataReverseBinding("b"));
    EXPECT_FALSE(ParameterBinder::hasMetadataReverseBinding(&asBase, "b"));
    // Removing pairs that the lookups above could not find has to pass quietly.
    binder.removeBinding(7, 8);
    binder.removeMetadataBinding("a", "b");
}

} // namespace
