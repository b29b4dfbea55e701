// Binding records, special target names and the JSON form of a scope's bindings.

#include "MidiBindingTestSupport.h"

#include "tavrel_components/midi/MidiBindingsJSON.h"
#include "tavrel_core/json/JSONSerializer.h"

using namespace Tavrel;
using namespace MidiTest;

// Checks how a MIDI binding is compared, named and turned into JSON and back. A binding map keeps,
// separately for CC and PC, a set of bindings under each message number, and a set tells its
// entries apart by target alone. The JSON tests take parameter names from a prototype program:
// writing turns a target index into its name, and reading looks the name up again. Reading has two
// levels of strictness: a bad element is dropped and the read still succeeds, while a document of
// the wrong shape fails and leaves the maps as they were.
TEST(MidiBinding, EmptyBindingAndEqualityByTarget)
{
    MidiBinding const empty;
    EXPECT_EQ(empty.type, MidiBinding::Type::Preset);
    EXPECT_EQ(empty.parameterIndex, -1);
    EXPECT_EQ(empty.messageType, MidiMessageType::None);
    EXPECT_EQ(empty.messageNumber, -1);
    EXPECT_EQ(empty.min, 0.0f);
    EXPECT_EQ(empty.max, 1.0f);
    EXPECT_TRUE(empty.data.isNull());
    EXPECT_FALSE(empty.tap);

    // a and b share parameter index 2 and differ in everything else, even the type, yet compare
    // equal; c differs from a in the index alone and is unequal. Equality therefore says nothing
    // about limits, message or data.
    MidiBinding const a(MidiBinding::Type::Global, 2, MidiMessageType::ControlChange, 7, 0.2f, 0.8f, Variant(), false);
    MidiBinding const b(MidiBinding::Type::Preset, 2, MidiMessageType::ProgramChange, 9, 0.0f, 1.0f, Variant(1), true);
    MidiBinding const c(MidiBinding::Type::Global, 3, MidiMessageType::ControlChange, 7, 0.2f, 0.8f, Variant(), false);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);

    Set<MidiBinding> set;
    EXPECT_TRUE(set.add(a));
    EXPECT_FALSE(set.add(b)); // same target: the present one stays
    EXPECT_TRUE(set.add(c));
    ASSERT_EQ(set.size(), 2);
    // Message number 7 belongs to a, so the refused add of b (number 9) did not overwrite it.
    EXPECT_EQ(set[0].messageNumber, 7);
}

TEST(MidiBinding, SpecialTargetNames)
{
    struct Case
    {
        int id;
        char const* name;
    };
    // The special ids are the six consecutive values 0x10000 to 0x10005, above the small indices
    // that ordinary parameters use in these tests. The names are also what the JSON form stores,
    // so changing one makes saved bindings with the old name unreadable.
    Case const cases[] = {{0x10000, "Preset - Next"},          {0x10001, "Preset - Previous"},
                          {0x10002, "Preset - User selected"}, {0x10003, "Tuner - Show/Hide"},
                          {0x10004, "Metronome - On/Off"},     {0x10005, "Tap Tempo"}};
    for (Case const& c : cases)
    {
        EXPECT_STREQ(MidiBinding::getName(c.id).getCharPointer(), c.name);
        EXPECT_EQ(MidiBinding::getIndex(String(c.name)), c.id);
        EXPECT_TRUE(MidiBinding::isSpecialParameterId(c.id));
    }
    // 0xFFFF and 0x10006 sit directly outside the two ends of the special range; the others are
    // ordinary indices and the -1 of an empty binding.
    for (int id : {0x10006, 0xFFFF, -1, 0, 5})
    {
        EXPECT_TRUE(MidiBinding::getName(id).equals(String::empty)) << id;
        EXPECT_FALSE(MidiBinding::isSpecialParameterId(id));
    }
    // Lookup is an exact match: a difference in case or a trailing blank gives -1, the same result
    // as a null string.
    EXPECT_EQ(MidiBinding::getIndex(String("tap tempo")), -1);
    EXPECT_EQ(MidiBinding::getIndex(String("Tap Tempo ")), -1);
    EXPECT_EQ(MidiBinding::getIndex(String::null), -1);
}

TEST(MidiBindingsForm, WritesOneElementPerBindingInMemberOrder)
{
    Program const prototype = makePrototype();
    MidiBindingMaps maps;
    maps.add(MidiBinding(MidiBinding::Type::Global, 0, MidiMessageType::ControlChange, 7, 0.0f, 1.0f, Variant(), false),
             7);
    Variant object(Variant::Type::Object);
    MidiBindingsJSON::write(maps, prototype, object);
    // The text is compared character by character, so spacing, member order and number format all
    // count: a zero limit is written as 0, while one is written as 1.000000. The message number is
    // the key of the first member and the target name its value. No PC member appears, because no
    // PC binding exists.
    EXPECT_STREQ(JSONSerializer::serialize(object).getCharPointer(),
                 "{ \"CC\" : [ { \"7\" : \"Output Level\", \"Min\" : 0, \"Max\" : 1.000000, \"Data\" : null, \"Tap\" : "
                 "false } ] }");

    MidiBindingMaps none;
    Variant untouched(Variant::Type::Object);
    untouched.objectValue().set(String("Other"), Variant(1));
    MidiBindingsJSON::write(none, prototype, untouched);
    EXPECT_EQ(untouched.objectValue().size(), 1); // no bindings: the object stays as it was
}

TEST(MidiBindingsForm, ReadsEachElementOrDropsIt)
{
    Program const prototype = makePrototype();
    struct Case
    {
        char const* text;
        int ccBindings; // number of bindings read into CC 7
        float min, max;
        bool tap;
    };
    // Accepted rows show the conversions. Limits of 1.5 and -0.2 for Gain become 1 and 0: each is
    // brought into 0 to 1, and a minimum above the maximum is kept, not swapped. Delay Time keeps
    // 100 and 2000, so the permitted range depends on the target. The key "7.0" counts as 7, and a
    // Tap of 1 reads as false because it is not a boolean. Among the dropped rows, the one
    // starting with "Min" has all the right members, but the number must be the first key.
    Case const cases[] = {
        {R"({ "CC" : [ { "7" : "Output Level", "Min" : 0, "Max" : 1 } ] })", 1, 0.0f, 1.0f, false},
        {R"({ "CC" : [ { "7" : "Gain", "Min" : 1.5, "Max" : -0.2 } ] })", 1, 1.0f, 0.0f, false},
        {R"({ "CC" : [ { "7" : "Delay Time", "Min" : 100, "Max" : 2000, "Tap" : true } ] })", 1, 100.0f, 2000.0f, true},
        {R"({ "CC" : [ { "7.0" : "Gain", "Min" : 0.25, "Max" : 0.75, "Tap" : 1 } ] })", 1, 0.25f, 0.75f, false},
        {R"({ "CC" : [ { "7" : "Tap Tempo", "Min" : 0, "Max" : 1 } ] })", 1, 0.0f, 1.0f, false},
        // Dropped: number out of range, not whole, not a number, target unknown or not a string,
        // limits missing or not numbers, not an object, limits too large for a float.
        {R"({ "CC" : [ { "200" : "Output Level", "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "-1" : "Output Level", "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7.5" : "Output Level", "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7x" : "Output Level", "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7" : "output level", "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7" : 3, "Min" : 0, "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7" : "Gain", "Min" : 0 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7" : "Gain", "Min" : "0", "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "Min" : 0, "7" : "Gain", "Max" : 1 } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ 7, "Gain", [ ], { } ] })", 0, 0, 0, false},
        {R"({ "CC" : [ { "7" : "Gain", "Min" : 0, "Max" : 1e39, "Tap" : true } ] })", 0, 0, 0, false},
    };
    for (Case const& c : cases)
    {
        MidiBindingMaps maps;
        // A binding on CC 9, which no row mentions, is put in first so that the test can tell
        // replacing the scope from adding to it.
        maps.add(MidiBinding(MidiBinding::Type::Preset, 1, MidiMessageType::ControlChange, 9, 0, 1, Variant(), false),
                 9);
        Result const r = MidiBindingsJSON::read(parse(c.text), prototype, MidiBinding::Type::Global, maps);
        // Success is expected for the dropped rows too: losing every element is not an error.
        ASSERT_TRUE(r.wasOk()) << c.text << ": " << r.message.getCharPointer();
        EXPECT_FALSE(MidiBindingMaps::hasBindings(maps.cc, 9)) << c.text; // the scope is replaced
        MidiBindingMaps::Bindings const* set = MidiBindingMaps::find(maps.cc, 7);
        // A number without bindings may have no set at all, so a null result counts as zero.
        EXPECT_EQ(set != nullptr ? set->size() : 0, c.ccBindings) << c.text;
        // The limits and tap in the dropped rows are fillers and are not compared.
        if (set != nullptr && c.ccBindings == 1)
        {
            MidiBinding const& b = (*set)[0];
            // The type comes from the argument passed to read; the JSON text does not carry it.
            EXPECT_EQ(b.type, MidiBinding::Type::Global);
            EXPECT_EQ(b.messageType, MidiMessageType::ControlChange);
            EXPECT_EQ(b.messageNumber, 7);
            EXPECT_EQ(b.min, c.min) << c.text;
            EXPECT_EQ(b.max, c.max) << c.text;
            EXPECT_EQ(b.tap, c.tap) << c.text;
        }
    }
}

TEST(MidiBindingsForm, RefusesDocumentsThatAreNotTheForm)
{
    Program const prototype = makePrototype();
    struct Case
    {
        char const* text;
        char const* failure;
    };
    // A null member counts as absent, so two nulls give the same failure as an empty object. An
    // empty CC array is valid in itself, so the row that pairs it with a PC object fails on PC;
    // with the check on CC 9 below, it shows that CC is not applied before PC has been validated.
    Case const cases[] = {
        {"[ ]", "JSON root is not an Object."},
        {"{ }", "JSON does not contain any CC or PC binding"},
        {R"({ "CC" : null, "PC" : null })", "JSON does not contain any CC or PC binding"},
        {R"({ "CC" : 5 })", "CC array not valid."},
        {R"({ "CC" : [ ], "PC" : { } })", "PC array not valid."},
        {R"({ "PC" : "x" })", "PC array not valid."},
    };
    for (Case const& c : cases)
    {
        MidiBindingMaps maps;
        maps.add(MidiBinding(MidiBinding::Type::Preset, 1, MidiMessageType::ControlChange, 9, 0, 1, Variant(), false),
                 9);
        Result const r = MidiBindingsJSON::read(parse(c.text), prototype, MidiBinding::Type::Preset, maps);
        EXPECT_FALSE(r.wasOk()) << c.text;
        EXPECT_STREQ(r.message.getCharPointer(), c.failure);
        EXPECT_TRUE(MidiBindingMaps::hasBindings(maps.cc, 9)) << "a failed read changes nothing: " << c.text;
    }
}

TEST(MidiBindingsForm, RefusesHugeArraysBeforeReadingThem)
{
    Program const prototype = makePrototype();
    Array<Variant> elements;
    // The <= is deliberate: it makes one element more than the limit, 16385 when the limit is
    // 16384. Plain numbers are enough, since the size is refused before any element is looked at.
    for (int i = 0; i <= MidiBindingsJSON::maximumElementsPerArray; ++i)
        elements.add(Variant(i));
    Variant root(Variant::Type::Object);
    root.objectValue().set(String("PC"), Variant(elements));
    MidiBindingMaps maps;
    Result const r = MidiBindingsJSON::read(root, prototype, MidiBinding::Type::Global, maps);
    EXPECT_FALSE(r.wasOk());
    EXPECT_STREQ(r.message.getCharPointer(), "PC array holds more than 16384 bindings.");

    elements.removeLast(); // exactly at the limit reads (every element dropped)
    root.objectValue().set(String("PC"), Variant(elements));
    EXPECT_TRUE(MidiBindingsJSON::read(root, prototype, MidiBinding::Type::Global, maps).wasOk());
}

TEST(MidiBindingsForm, FirstBindingOfATargetOnANumberWins)
{
    Program const prototype = makePrototype();
    MidiBindingMaps maps;
    // A document with PC alone is complete; CC may be left out.
    ASSERT_TRUE(MidiBindingsJSON::read(parse(R"({ "PC" : [
            { "3" : "Gain", "Min" : 0.1, "Max" : 0.2 },
            { "3" : "Gain", "Min" : 0.3, "Max" : 0.4 },
            { "3" : "Output Level", "Min" : 0, "Max" : 1 },
            { "4" : "Gain", "Min" : 0.5, "Max" : 0.6, "Data" : { "Bank" : "B" } } ] })"),
                                       prototype, MidiBinding::Type::Preset, maps)
                    .wasOk());
    MidiBindingMaps::Bindings const* three = MidiBindingMaps::find(maps.pc, 3);
    ASSERT_NE(three, nullptr);
    // Of three elements on number 3, the second repeats the target Gain and is dropped, leaving
    // Gain and Output Level in document order. The minimum of 0.1 below identifies the survivor as
    // the first one.
    ASSERT_EQ(three->size(), 2);
    EXPECT_EQ((*three)[0].parameterIndex, 1);
    EXPECT_FLOAT_EQ((*three)[0].min, 0.1f);
    EXPECT_EQ((*three)[1].parameterIndex, 0);
    // Gain is bound again on number 4 and kept, because duplicates are judged within one message
    // number, not across the map.
    MidiBindingMaps::Bindings const* four = MidiBindingMaps::find(maps.pc, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_TRUE((*four)[0].data.isObject());
    EXPECT_EQ((*four)[0].messageType, MidiMessageType::ProgramChange);
}

TEST(MidiBindingsForm, RoundTripsThroughText)
{
    Program const prototype = makePrototype();
    MidiBindingMaps maps;
    NamedVariantSet preset;
    preset.set(String("Bank"), Variant("Factory"));
    preset.set(String("Preset"), Variant("Clean"));
    // Index 2 is added before index 0 on the same number, so a reader or writer that sorted by
    // index would be noticed. The two program changes use 127 and 0, the ends of the MIDI number
    // range.
    maps.add(
        MidiBinding(MidiBinding::Type::Global, 2, MidiMessageType::ControlChange, 20, 1.0f, 2000.0f, Variant(), true),
        20);
    maps.add(
        MidiBinding(MidiBinding::Type::Global, 0, MidiMessageType::ControlChange, 20, 0.25f, 0.75f, Variant(), false),
        20);
    maps.add(MidiBinding(MidiBinding::Type::Global, 0x10002, MidiMessageType::ProgramChange, 127, 0, 1, Variant(preset),
                         false),
             127);
    maps.add(MidiBinding(MidiBinding::Type::Global, 0x10000, MidiMessageType::ProgramChange, 0, 0, 1, Variant(), false),
             0);

    String const text = MidiBindingsJSON::toText(maps, prototype);
    MidiBindingMaps back;
    ASSERT_TRUE(
        MidiBindingsJSON::read(parse(text.getCharPointer()), prototype, MidiBinding::Type::Global, back).wasOk());
    // Comparing the two texts covers every written member at once; comparing bindings with ==
    // would look at the target only.
    EXPECT_STREQ(MidiBindingsJSON::toText(back, prototype).getCharPointer(), text.getCharPointer());
    MidiBindingMaps::Bindings const* twenty = MidiBindingMaps::find(back.cc, 20);
    ASSERT_NE(twenty, nullptr);
    ASSERT_EQ(twenty->size(), 2);
    // The tap flag belongs to the binding added first, so this also confirms that the order
    // survived.
    EXPECT_TRUE((*twenty)[0].tap);
    EXPECT_EQ((*twenty)[0].max, 2000.0f);
    MidiBindingMaps::Bindings const* last = MidiBindingMaps::find(back.pc, 127);
    ASSERT_NE(last, nullptr);
    // The nested object is compared by itself, since equality of bindings ignores their data.
    EXPECT_TRUE((*last)[0].data == Variant(preset));
}
