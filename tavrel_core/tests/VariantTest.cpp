/*
 * Pins down how the JSON value type and its set of named members behave as values. Most tests
 * build a small tree with the object and array helpers, then copy, assign, move or edit it and
 * look at both sides. Buffer and block addresses are compared as well as contents, because sharing
 * text, copying trees deeply and keeping storage on assignment are part of what is checked.
 * Several cases assign a value from inside the tree being overwritten, where releasing the old
 * content before reading the new one would break.
 */
#include "tavrel_core/json/Variant.h"

#include "JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Tavrel;
using TestSupport::array;
using TestSupport::object;
using TestSupport::sameTree;

namespace
{
String text(char const* s)
{
    return String(s);
}
} // namespace

TEST(Variant, ConstructionGivesTheTypeAndPayload)
{
    EXPECT_TRUE(Variant().isNull());
    EXPECT_TRUE(Variant(true).isBoolean());
    EXPECT_TRUE(Variant(true).boolValue());
    EXPECT_TRUE(Variant(-7).isInteger());
    EXPECT_EQ(Variant(-7).intValue(), -7);
    EXPECT_TRUE(Variant(0.25).isDouble());
    EXPECT_EQ(Variant(0.25).doubleValue(), 0.25);
    EXPECT_TRUE(Variant(0.25).isNumeric());
    EXPECT_TRUE(Variant(3).isNumeric());
    EXPECT_FALSE(Variant(true).isNumeric());
    EXPECT_TRUE(Variant("abc").isString());
    EXPECT_EQ(Variant("abc").stringValue().toStdString(), "abc");
    // The cast selects the C text constructor. A null pointer still gives a variant of string type
    // that holds a null String, not a null variant.
    EXPECT_TRUE(Variant(static_cast<char const*>(nullptr)).isString());
    EXPECT_TRUE(Variant(static_cast<char const*>(nullptr)).stringValue().isNull());
    EXPECT_TRUE(Variant(String()).stringValue().isNull());
    EXPECT_TRUE(Variant(NamedVariantSet()).isObject());
    EXPECT_TRUE(Variant(Array<Variant>()).isArray());
    // The enumerator's number is fixed here as well as its meaning, so inserting a type before
    // Array makes this fail.
    EXPECT_EQ(static_cast<int>(Variant(Variant::Type::Array).getType()), 6);
}

TEST(Variant, EmptyValueOfEachType)
{
    EXPECT_TRUE(Variant(Variant::Type::Null).isNull());
    Variant const boolean(Variant::Type::Boolean);
    EXPECT_TRUE(boolean.isBoolean());
    EXPECT_FALSE(boolean.boolValue());
    EXPECT_EQ(Variant(Variant::Type::Integer).intValue(), 0);
    EXPECT_EQ(Variant(Variant::Type::Double).doubleValue(), 0.0);
    Variant const s(Variant::Type::String);
    EXPECT_TRUE(s.isString());
    EXPECT_TRUE(s.stringValue().isNull());
    Variant const o(Variant::Type::Object);
    EXPECT_TRUE(o.isObject());
    EXPECT_EQ(o.objectValue().size(), 0);
    // An empty object reserves no member storage, while the empty array below starts with room for
    // 16 elements.
    EXPECT_EQ(o.objectValue().getCapacity(), 0);
    Variant const a(Variant::Type::Array);
    EXPECT_TRUE(a.isArray());
    EXPECT_EQ(a.arrayValue().size(), 0);
    EXPECT_EQ(a.arrayValue().getCapacity(), 16);
    // 42 matches no enumerator; an unknown type number must fall back to null instead of leaving a
    // variant with an undefined payload.
    EXPECT_TRUE(Variant(static_cast<Variant::Type>(42)).isNull());
}

TEST(Variant, Equality)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        char const* what;
        Variant a;
        Variant b;
        bool equal;
    };
    // Types must match before values count, so 1 and 1.0 differ. Null values and null strings are
    // unequal even to their own kind, and this carries upwards: two objects that both hold a null
    // under "a" are unequal too. Members are compared in order, so the same pairs in another
    // sequence differ.
    std::vector<Case> const cases = {
        {"null equals nothing", Variant(), Variant(), false},
        {"int never equals double", Variant(1), Variant(1.0), false},
        {"doubles", Variant(1.0), Variant(1.0), true},
        {"signed zeros", Variant(0.0), Variant(-0.0), true},
        {"NaN", Variant(nan), Variant(nan), false},
        {"booleans", Variant(true), Variant(true), true},
        {"different booleans", Variant(true), Variant(false), false},
        {"ints", Variant(4), Variant(4), true},
        {"strings", Variant("x"), Variant("x"), true},
        {"different strings", Variant("x"), Variant("y"), false},
        {"null strings", Variant(String()), Variant(String()), false},
        {"empty objects", Variant(Variant::Type::Object), Variant(Variant::Type::Object), true},
        {"empty arrays", Variant(Variant::Type::Array), Variant(Variant::Type::Array), true},
        {"object vs array", Variant(Variant::Type::Object), Variant(Variant::Type::Array), false},
        {"same members", object({{"a", 1}, {"b", "x"}}), object({{"a", 1}, {"b", "x"}}), true},
        {"members in another order", object({{"a", 1}, {"b", 2}}), object({{"b", 2}, {"a", 1}}), false},
        {"member values differ", object({{"a", 1}}), object({{"a", 2}}), false},
        {"member names differ", object({{"a", 1}}), object({{"b", 1}}), false},
        {"a null member value", object({{"a", Variant()}}), object({{"a", Variant()}}), false},
        {"arrays", array({1, "x", array({true})}), array({1, "x", array({true})}), true},
        {"array sizes", array({1}), array({1, 1}), false},
        {"nested difference", array({object({{"k", 1.5}})}), array({object({{"k", 1.25}})}), false},
    };
    for (auto const& c : cases)
    {
        // Both operators are checked on every row, so that != stays the exact negation of ==, also
        // for NaN and null.
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }

    Variant const o = object({{"a", 1}});
    // The tree holds no null and no NaN, so comparing member by member gives true here just as an
    // identity shortcut would.
    EXPECT_TRUE(o == o) << "the same object";
}

TEST(Variant, CopiesAreDeepAndShareOnlyTextBuffers)
{
    Variant source = object({{"name", "text"}, {"list", array({1, 2})}, {"child", object({{"x", 1}})}});
    Variant copy(source);
    EXPECT_TRUE(copy == source);
    // Different addresses show that the copy owns its own member set, and the next check that it
    // takes over the capacity too. The text is the exception: both "name" members point at one
    // buffer.
    EXPECT_NE(&copy.objectValue(), &source.objectValue());
    EXPECT_EQ(copy.objectValue().getCapacity(), source.objectValue().getCapacity());
    EXPECT_EQ(copy.objectValue().get(text("name")).stringValue().getBuffer(),
              source.objectValue().get(text("name")).stringValue().getBuffer());

    // Edits the copy at three places: a replaced string, an array grown to three elements and a
    // member of a nested object. The source must keep "text", two elements and x equal to 1, which
    // fails if any level is shared.
    copy.objectValue().set(text("name"), Variant("changed"));
    copy.objectValue().getVariantAt(1).arrayValue().add(3);
    copy.objectValue().getVariantAt(2).objectValue().set(text("x"), Variant(2));
    EXPECT_EQ(source.objectValue().get(text("name")).stringValue().toStdString(), "text");
    EXPECT_EQ(source.objectValue().get(text("list")).arrayValue().size(), 2);
    EXPECT_EQ(source.objectValue().get(text("child")).objectValue().get(text("x")).intValue(), 1);

    Variant assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
}

TEST(Variant, AssignmentReplacesTypeAndValue)
{
    Variant v = object({{"a", 1}});
    v = true;
    EXPECT_TRUE(v.isBoolean());
    v = 12;
    EXPECT_TRUE(v.isInteger());
    EXPECT_EQ(v.intValue(), 12);
    v = 0.5;
    EXPECT_TRUE(v.isDouble());
    v = "text"; // a C text is a string, not a bool
    ASSERT_TRUE(v.isString());
    EXPECT_EQ(v.stringValue().toStdString(), "text");

    String const other("other");
    v = other; // into the existing string
    // Equal buffer addresses mean that assigning a String shares its text instead of duplicating
    // the characters.
    EXPECT_EQ(v.stringValue().getBuffer(), other.getBuffer());
    v = array({1});
    EXPECT_TRUE(v.isArray());
    v = NamedVariantSet();
    EXPECT_TRUE(v.isObject());
    v = Variant();
    EXPECT_TRUE(v.isNull());

    // Going through a reference makes this a self-assignment; the 3 must not be lost when the old
    // value is released.
    Variant& alias = v;
    v = 3;
    v = alias;
    EXPECT_EQ(v.intValue(), 3);
}

TEST(Variant, AssigningAValueFromInsideItsOwnTree)
{
    // operator=(Variant): a member value.
    Variant v = object({{"a", array({1, 2})}, {"b", 2}});
    // get() returns a reference into v itself, so the array has to be copied or detached before v
    // frees the object that contains it.
    v = v.objectValue().get(text("a"));
    EXPECT_TRUE(sameTree(v, array({1, 2})));

    // operator=(NamedVariantSet): a nested object into an object.
    Variant o = object({{"child", object({{"x", 1}, {"y", "s"}})}, {"z", 3}});
    o = o.objectValue().get(text("child")).objectValue();
    EXPECT_TRUE(sameTree(o, object({{"x", 1}, {"y", "s"}})));

    // operator=(Array<Variant>): a nested array into an array.
    Variant a = array({array({"p", "q"}), 7});
    a = a.arrayValue()[0].arrayValue();
    EXPECT_TRUE(sameTree(a, array({"p", "q"})));

    // operator=(String): a member name into the variant that holds it.
    Variant s = object({{"key", 1}});
    // The name belongs to the object that this assignment destroys, so its text must be held
    // before the members go.
    s = s.objectValue().getNameAt(0);
    ASSERT_TRUE(s.isString());
    EXPECT_EQ(s.stringValue().toStdString(), "key");

    // NamedVariantSet::set with a value taken from the same set, appended and replaced.
    Variant m = object({{"a", array({1})}});
    // Each argument refers to member 0 inside the block that the append may reallocate, so the
    // value must be secured before the block moves. Afterwards index 0 is "a" and indices 1 to 40
    // are "k0" to "k39", 41 members in all.
    for (int i = 0; i < 40; ++i) // enough appends to move the member block
        m.objectValue().set(String("k") + i, m.objectValue().getVariantAt(0));
    // Replaces member 0 with the value of member 5, "k4", in the same block; the name exists
    // already, so the size stays 41.
    m.objectValue().set(text("a"), m.objectValue().getVariantAt(5));
    EXPECT_EQ(m.objectValue().size(), 41);
    EXPECT_TRUE(sameTree(m.objectValue().getVariantAt(40), array({1})));
    EXPECT_TRUE(sameTree(m.objectValue().get(text("a")), array({1})));
}

TEST(Variant, ArrayAssignmentIntoAnArrayKeepsItsBlock)
{
    Variant v(Variant::Type::Array);
    for (int i = 0; i < 30; ++i)
        v.arrayValue().add(i);
    std::int64_t const capacity = v.arrayValue().getCapacity();
    // Remembers the address of the array and its capacity after 30 appends. Assigning two elements
    // must reuse both, not swap in a new array.
    Array<Variant>* const held = &v.arrayValue();
    v = array({"a", "b"}).arrayValue();
    EXPECT_EQ(&v.arrayValue(), held);
    EXPECT_EQ(v.arrayValue().getCapacity(), capacity);
    EXPECT_TRUE(sameTree(v, array({"a", "b"})));

    Array<Variant>& same = v.arrayValue();
    // Source and target are the same array, so emptying the target first would lose both elements.
    v = same;
    EXPECT_TRUE(sameTree(v, array({"a", "b"})));
}

TEST(Variant, MovesAndDeleteDataLeaveNull)
{
    Variant source = array({1, "x"});
    Variant moved(std::move(source));
    EXPECT_TRUE(source.isNull()); // NOLINT(bugprone-use-after-move): a moved-from variant is null
    EXPECT_TRUE(sameTree(moved, array({1, "x"})));

    Variant target(5);
    // The target already holds an integer, so this covers move assignment over a live value, not
    // just construction.
    target = std::move(moved);
    EXPECT_TRUE(sameTree(target, array({1, "x"})));

    target.deleteData();
    EXPECT_TRUE(target.isNull()); // and its destructor frees nothing twice
}

TEST(Variant, ConversionOperatorsCopyThePayload)
{
    Variant const s("abc");
    String const asString = s;
    EXPECT_EQ(asString.getBuffer(), s.stringValue().getBuffer());

    Variant const o = object({{"a", 1}});
    NamedVariantSet const asSet = o;
    EXPECT_EQ(asSet.size(), 1);
    EXPECT_NE(&asSet, &o.objectValue());

    Variant const a = array({1, 2, 3});
    Array<Variant> const asArray = a;
    EXPECT_EQ(asArray.size(), 3);

    // The casts are needed where the conversions above are not: they state which of the possible
    // target types is wanted.
    EXPECT_TRUE(static_cast<bool>(Variant(true)));
    EXPECT_FALSE(static_cast<bool>(Variant(false)));
}

TEST(Variant, VariantsMoveBitForBitInsideArrays)
{
    Array<Variant> values;
    // Inserting at the front shifts every element already present and makes the block grow
    // repeatedly. Strings and objects alternate, so both kinds of owned payload are relocated.
    for (int i = 0; i < 200; ++i)
        values.insert(0, i % 2 == 0 ? Variant(String("s") + i) : object({{"n", i}}));
    for (int i = 0; i < 200; ++i)
    {
        // The last value inserted comes first: index 0 holds 199, an object, and index 199 holds
        // 0, the string "s0".
        int const n = 199 - i;
        if (n % 2 == 0)
            EXPECT_EQ(values[i].stringValue().toStdString(), "s" + std::to_string(n));
        else
            EXPECT_EQ(values[i].objectValue().get(text("n")).intValue(), n);
    }
    // Both ends are included: indices 10 to 150 are 141 elements, which leaves 59 of 200.
    values.removeRange(10, 150, true);
    EXPECT_EQ(values.size(), 59);
}

TEST(NamedVariantSet, SetGetAndContains)
{
    NamedVariantSet set;
    EXPECT_EQ(set.getCapacity(), 0);
    set.set(text("a"), Variant(1));
    set.set(text("b"), Variant(2));
    set.set(text("c"), Variant(3));
    // Setting an existing name replaces its value in place, so "b" stays at index 1 and the size
    // stays 3, even though the type changes.
    set.set(text("b"), Variant("two"));
    ASSERT_EQ(set.size(), 3);
    EXPECT_EQ(set.getNameAt(1).toStdString(), "b");
    EXPECT_EQ(set.getVariantAt(1).stringValue().toStdString(), "two");
    EXPECT_EQ(set.getProperties().size(), 3);

    EXPECT_TRUE(set.contains(text("c")));
    EXPECT_FALSE(set.contains(text("d")));
    EXPECT_FALSE(set.contains(String()));
    EXPECT_TRUE(set.get(text("d")).isNull());
    // Comparing addresses shows that a missing or null name yields the one shared Variant::null,
    // not a temporary that would dangle.
    EXPECT_EQ(&set.get(text("d")), &Variant::null);
    EXPECT_EQ(&set.get(String()), &Variant::null);
    EXPECT_EQ(set.get(text("a")).intValue(), 1);

    // Names compare exactly.
    EXPECT_FALSE(set.contains(text("A")));
}

TEST(NamedVariantSet, CopyAndAssignment)
{
    NamedVariantSet source;
    for (int i = 0; i < 5; ++i)
        source.set(String("k") + i, Variant(i));
    NamedVariantSet const copy(source);
    EXPECT_EQ(copy.size(), 5);
    EXPECT_EQ(copy.getCapacity(), source.getCapacity());
    EXPECT_EQ(copy.getNameAt(3).getBuffer(), source.getNameAt(3).getBuffer());

    NamedVariantSet target;
    for (int i = 0; i < 20; ++i)
        target.set(String("t") + i, Variant(i));
    std::int64_t const capacity = target.getCapacity();
    // Five members go into a set that has held twenty; the larger capacity is kept, unlike in the
    // copy above, which takes the capacity of its source.
    target = source;
    EXPECT_EQ(target.size(), 5);
    EXPECT_EQ(target.getCapacity(), capacity);
    EXPECT_EQ(target.getVariantAt(4).intValue(), 4);

    NamedVariantSet& alias = target;
    target = alias;
    EXPECT_EQ(target.size(), 5);
}

TEST(NamedVariant, EqualityNeedsNonNullEqualNames)
{
    EXPECT_TRUE(NamedVariant(text("a"), Variant(1)) == NamedVariant(text("a"), Variant(1)));
    EXPECT_FALSE(NamedVariant(text("a"), Variant(1)) == NamedVariant(text("a"), Variant(2)));
    // The values match and both names are null, so the names alone make the two unequal.
    EXPECT_FALSE(NamedVariant(String(), Variant(1)) == NamedVariant(String(), Variant(1)));
    EXPECT_FALSE(NamedVariant() == NamedVariant());

    NamedVariant member(text("n"), Variant("v"));
    NamedVariant other(member);
    EXPECT_EQ(other.getName().getBuffer(), member.getName().getBuffer());
    NamedVariant& alias = member;
    // Self-assignment must leave the member's name and string value usable.
    member = alias;
    EXPECT_EQ(member.getVariant().stringValue().toStdString(), "v");
}
