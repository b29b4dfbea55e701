// Under test: Array.
// Index checks of the containers in builds that enable them: misuse aborts with a message
// instead of reading or writing outside the live elements.

#define TAVREL_CONTAINER_CHECKS 1

#include "tavrel_core/containers/Array.h"

#include <gtest/gtest.h>

namespace
{
// An element type of this file only, so that no other translation unit instantiates the array
// for it with the checks compiled differently.
struct Slot
{
    int value;
    bool operator==(Slot const& other) const { return value == other.value; }
};

Tavrel::Array<Slot> three()
{
    Tavrel::Array<Slot> a;
    for (int i = 0; i < 3; ++i)
        a.add(Slot{i});
    return a;
}
} // namespace

TEST(ArrayChecksDeathTest, OutOfRangeIndicesAbort)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        char const* name;
        void (*misuse)(Tavrel::Array<Slot>&);
    };
    Case const cases[] = {
        {"index == count", [](Tavrel::Array<Slot>& a) { (void)a[3]; }},
        {"negative index", [](Tavrel::Array<Slot>& a) { (void)a[-1]; }},
        {"set past the end", [](Tavrel::Array<Slot>& a) { a.set(3, Slot{9}); }},
        {"insert past the count", [](Tavrel::Array<Slot>& a) { a.insert(4, Slot{9}); }},
        {"remove past the end", [](Tavrel::Array<Slot>& a) { a.remove(3); }},
        {"removeLast on empty",
         [](Tavrel::Array<Slot>& a) {
             a.removeFrom(0);
             a.removeLast();
         }},
        {"range past the end", [](Tavrel::Array<Slot>& a) { a.removeRange(1, 3, true); }},
        {"move outside", [](Tavrel::Array<Slot>& a) { a.move(0, 3); }},
        {"swap outside", [](Tavrel::Array<Slot>& a) { a.swapElement(-1, 0); }},
        {"insertAll past the count", [](Tavrel::Array<Slot>& a) { a.insertAll(5, three()); }},
        {"negative removeFrom", [](Tavrel::Array<Slot>& a) { a.removeFrom(-1); }},
    };
    for (auto const& c : cases)
    {
        Tavrel::Array<Slot> a = three();
        EXPECT_DEATH(c.misuse(a), "container check failed") << c.name;
    }
}

TEST(ArrayChecks, InRangeUseDoesNotAbort)
{
    Tavrel::Array<Slot> a = three();
    a.insert(3, Slot{3});
    a.set(3, Slot{4});
    a.move(0, 3);
    a.removeRange(0, 4, false);
    EXPECT_EQ(a.size(), 0);
}
