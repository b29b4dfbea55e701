// Under test: ScopedPointer, OptionalPointer and ReferenceCountedObject.

#include "tavrel_core/runtime/CriticalSection.h"
#include "tavrel_core/runtime/OptionalPointer.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/text/ReferenceCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Tavrel;

namespace
{
// Destroying a Derived raises both counters, because the base destructor runs after the derived
// one.
struct Counts
{
    int baseDestroyed = 0;
    int derivedDestroyed = 0;
};

class Base
{
public:
    explicit Base(Counts& c) : counts(c) {}
    virtual ~Base() { ++counts.baseDestroyed; }
    // A reference, so the tallies can be read after the object is gone; the Counts must outlive
    // every object that refers to it.
    Counts& counts;
};

class Derived : public Base
{
public:
    explicit Derived(Counts& c) : Base(c) {}
    ~Derived() override { ++counts.derivedDestroyed; }
};

/** Takes its part by value, as the wrappers that receive their processors do. */
class Holder
{
public:
    // The caller has to move its pointer in, and the parameter is moved on into the member, so the
    // object has one owner at each step.
    explicit Holder(AutoPointer<Base> part) : held(std::move(part)) {}
    Base* get() const { return held.get(); }

private:
    AutoPointer<Base> held;
};
} // namespace

TEST(Ownership, ScopedPointerDeletesItsOneObject)
{
    Counts counts;
    {
        ScopedPointer<Base> empty;
        EXPECT_TRUE(empty.isNull());
        ScopedPointer<Base> alsoEmpty(nullptr);
        EXPECT_FALSE(static_cast<bool>(alsoEmpty));
    }
    EXPECT_EQ(counts.baseDestroyed, 0);

    {
        // Held as a Base pointer, so the derived count reaches 1 only because deletion goes
        // through the virtual destructor.
        ScopedPointer<Base> owner(new Derived(counts));
        EXPECT_FALSE(owner.isNull());
        EXPECT_EQ(&owner->counts, &counts);
    }
    EXPECT_EQ(counts.derivedDestroyed, 1) << "the derived destructor runs";
    EXPECT_EQ(counts.baseDestroyed, 1);
}

TEST(Ownership, ScopedPointerResetReleaseAndMove)
{
    Counts counts;
    ScopedPointer<Base> owner(new Base(counts));
    Base* const same = owner.get();
    owner.reset(same); // the held object itself: nothing is deleted
    EXPECT_EQ(counts.baseDestroyed, 0);
    // Assigning a raw pointer deletes the object held before and takes over the new one.
    owner = new Base(counts);
    EXPECT_EQ(counts.baseDestroyed, 1);

    // Gives up ownership without deleting, which is why the test deletes the object itself and the
    // count goes from 1 to 2.
    Base* const released = owner.release();
    EXPECT_TRUE(owner.isNull());
    EXPECT_EQ(counts.baseDestroyed, 1);
    delete released;
    EXPECT_EQ(counts.baseDestroyed, 2);

    ScopedPointer<Base> first(new Base(counts));
    ScopedPointer<Base> second(std::move(first));
    EXPECT_TRUE(first.isNull()); // NOLINT(bugprone-use-after-move)
    ScopedPointer<Base> third;
    // One object passes from first to second to third. The moves delete nothing, so only the reset
    // raises the count, from 2 to 3.
    third = std::move(second);
    EXPECT_FALSE(third.isNull());
    third.reset();
    EXPECT_EQ(counts.baseDestroyed, 3);
}

TEST(Ownership, AllocationPolicies)
{
    // C-heap memory released with free (AddressSanitizer reports a mismatched release).
    {
        // The policy must pair malloc with free; the default one used above is for objects made
        // with new.
        ScopedPointer<char, StandardAllocator> bytes(static_cast<char*>(std::malloc(16)));
        std::memset(bytes.get(), 1, 16);
    }
    {
        AutoPointer<float, StandardAllocator> samples(static_cast<float*>(std::calloc(8, sizeof(float))));
        samples[3] = 1.5f;
        EXPECT_EQ(samples[3], 1.5f);
    }
    SUCCEED();
}

TEST(Ownership, AutoPointerHandsItsObjectOn)
{
    Counts counts;
    AutoPointer<Base> part(new Derived(counts));
    Base* const raw = part.get();
    {
        Holder holder(std::move(part));
        EXPECT_TRUE(part.isNull()); // NOLINT(bugprone-use-after-move): the sender is left empty
        // The same address shows that the object was handed on, not copied.
        EXPECT_EQ(holder.get(), raw);
        EXPECT_EQ(counts.baseDestroyed, 0);
    }
    EXPECT_EQ(counts.derivedDestroyed, 1);

    // A temporary needs no std::move to initialise the parameter.
    Holder direct(AutoPointer<Base>(new Base(counts)));
    EXPECT_NE(direct.get(), nullptr);
}

TEST(Ownership, OptionalPointer)
{
    EXPECT_TRUE(OptionalPointer<int>::empty.isEmpty());
    EXPECT_EQ(OptionalPointer<int>::empty.get(), nullptr);
    int value = 3;
    // Refers to a local variable, so it must not delete what it points to.
    OptionalPointer<int> const present(&value);
    EXPECT_TRUE(present.isPresent());
    EXPECT_EQ(*present, 3);
    EXPECT_NE(present, OptionalPointer<int>::empty);
    EXPECT_EQ(OptionalPointer<int>(), OptionalPointer<int>::empty);
}

namespace
{
class Counted : public ReferenceCountedObject<Counted>
{
public:
    // The counter lives outside the object, so it can still be read after the object has deleted
    // itself.
    explicit Counted(int& hookCalls) : calls(hookCalls) {}
    void onReferenceCountSetToZero() override { ++calls; }
    int& calls;
};
} // namespace

TEST(Ownership, TheLastHolderReleasesACountedObject)
{
    int hookCalls = 0;
    auto* shared = new Counted(hookCalls);
    // The count starts at 0, not 1, so the creator has to call incReferenceCount as well if it is
    // a holder. Two increments and one release leave 1.
    EXPECT_EQ(shared->getReferenceCount(), 0);
    shared->incReferenceCount();
    shared->incReferenceCount();
    shared->releaseReference();
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(shared->getReferenceCount(), 1);
    shared->releaseReference(); // runs the hook, then deletes (AddressSanitizer checks the delete)
    // From here only the outside counter may be read, because shared now points to a deleted
    // object.
    EXPECT_EQ(hookCalls, 1);

    Counted onTheStack(hookCalls); // never counted, never released
    EXPECT_EQ(onTheStack.getReferenceCount(), 0);
}
