// The check of a component state before the VST3 wrapper reads it: states in the wrapper's own
// framing pass, and crafted ones (lengths past the end, negative and huge lengths, truncated
// headers, malformed private data) are refused.

#include "tavrel_audio/host/HostStateFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Tavrel::HostStateFraming;

namespace
{

using Bytes = std::vector<unsigned char>;

// The default id in framed() and the id verdict() passes to the check, so an unmodified state
// belongs to the plug-in that reads it.
constexpr std::uint32_t ownId = 0x4B565258; // "KVRX"

// Appends the highest byte first, so 8 becomes 00 00 00 08. The VstW and bank headers use this
// order; the private data size and the preset file entries use the opposite one.
void putBig(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

// Appends the lowest byte first. A negative length cast to unsigned keeps its bit pattern, so -1
// becomes eight 0xFF bytes.
void putLittle64(Bytes& b, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Markers such as "VstW" have a fixed length and go in without a terminator; tree names and the
// plug-in's own text need the zero byte that ends them.
void putText(Bytes& b, std::string const& text, bool terminated)
{
    b.insert(b.end(), text.begin(), text.end());
    if (terminated)
        b.push_back(0);
}

// Overwrites a big-endian field in place and leaves the size alone. There is no bounds check, so
// at + 3 must lie inside b.
void setBig(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

/** The value tree the wrapper stores as its private data: { Bypass: true }. */
Bytes bypassTree()
{
    // Names end in a zero byte. A count is a length byte followed by that many value bytes, so 01
    // 01 means 1 and a lone 00 means 0. The tree takes 16 + 2 + 7 + 3 + 1 = 29 bytes.
    Bytes t;
    putText(t, "JUCEPrivateData", true);
    t.insert(t.end(), {0x01, 0x01}); // one property
    putText(t, "Bypass", true);
    t.insert(t.end(), {0x01, 0x01, 0x02}); // a one-byte value: true
    t.push_back(0x00);                     // no children
    return t;
}

/** The plug-in's bytes followed by the wrapper's private data holding `tree`. */
Bytes chunkWith(Bytes const& tree, std::string const& own = "{ \"Gain\" : 0.5 }")
{
    // The private data is laid out to be found from the end: the last 15 bytes are the marker text
    // and the 8 before them hold the tree's size. With the default text and bypassTree() the chunk
    // is 17 + 8 + 29 + 8 + 15 = 77 bytes.
    Bytes c;
    putText(c, own, true);
    putLittle64(c, 0);
    c.insert(c.end(), tree.begin(), tree.end());
    putLittle64(c, tree.size());
    putText(c, "JUCEPrivateData", false);
    return c;
}

/** The full stored form: "VstW" header, bank header, chunk. */
Bytes framed(Bytes const& chunk, std::uint32_t id = ownId)
{
    // The tests patch fields by position, so the offsets matter. Counted from the bank header: its
    // size at 4, the "FBCh" mark at 8, the version at 12, the plug-in id at 16, the chunk size at
    // 156 and the chunk itself at 160.
    Bytes s;
    putText(s, "VstW", false);
    // The 8 counts the two integers that follow this field, which puts the bank at byte 8 + 8 =
    // 16.
    putBig(s, 8);
    putBig(s, 1);
    putBig(s, 1);
    putText(s, "CcnK", false);
    // The bank's size leaves out its own first two fields: 160 header bytes minus 8 gives the 152.
    putBig(s, static_cast<std::uint32_t>(152 + chunk.size()));
    putText(s, "FBCh", false);
    putBig(s, 2);
    putBig(s, id);
    putBig(s, 0x10000);
    // 24 bank bytes are written by now, and 132 zero bytes bring the chunk size to offset 156.
    s.resize(s.size() + 8 + 124, 0);
    putBig(s, static_cast<std::uint32_t>(chunk.size()));
    s.insert(s.end(), chunk.begin(), chunk.end());
    return s;
}

constexpr std::size_t bank = 16; // where the bank header starts in a framed state

// Null means the state is accepted. The tests look at whether there is a refusal, not at its text.
char const* verdict(Bytes const& s)
{
    return HostStateFraming::refusal(s.data(), s.size(), ownId);
}

/** A preset file around `component` (a framed state), with its "Comp" entry. */
Bytes presetFile(Bytes const& component, std::int64_t at, std::int64_t length)
{
    // Bytes 40 to 47 of the 48-byte header give the position of the chunk list. The file ends in a
    // 4-byte entry count and one 20-byte entry (id, offset, length), so tests can address these
    // fields back from the end. The range is signed to let a test pass impossible values.
    Bytes p;
    putText(p, "VST3", false);
    p.resize(48, 0);
    std::uint64_t const list = 48 + component.size();
    for (int i = 0; i < 4; ++i)
        p[40 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(list >> (8 * i));
    p.insert(p.end(), component.begin(), component.end());
    putText(p, "List", false);
    p.insert(p.end(), {1, 0, 0, 0});
    putText(p, "Comp", false);
    putLittle64(p, static_cast<std::uint64_t>(at));
    putLittle64(p, static_cast<std::uint64_t>(length));
    return p;
}

} // namespace

TEST(HostStateFraming, TheWrappersOwnFormsPass)
{
    Bytes const chunk = chunkWith(bypassTree());
    Bytes const state = framed(chunk);
    EXPECT_EQ(verdict(state), nullptr);
    // The bank on its own, the chunk on its own, a chunk without private data, private data only.
    EXPECT_EQ(verdict(Bytes(state.begin() + bank, state.end())), nullptr);
    EXPECT_EQ(verdict(chunk), nullptr);
    Bytes plain;
    putText(plain, "{ }", true);
    EXPECT_EQ(verdict(plain), nullptr);
    // With an empty own text the chunk starts directly with the zero terminator.
    EXPECT_EQ(verdict(framed(chunkWith(bypassTree(), ""))), nullptr);
    // Bytes after the chunk are ignored, as the wrapper does.
    Bytes trailing = framed(chunk);
    // The chunk size in the header stays as it was, so these 7 bytes lie outside the chunk.
    trailing.insert(trailing.end(), 7, 0xEE);
    EXPECT_EQ(verdict(trailing), nullptr);
    // A preset file whose component entry holds the state.
    EXPECT_EQ(verdict(presetFile(state, 48, static_cast<std::int64_t>(state.size()))), nullptr);
}

TEST(HostStateFraming, CraftedFramingIsRefused)
{
    Bytes const good = framed(chunkWith(bypassTree()));
    // Works on a copy, so a patch from one case cannot leak into the next.
    auto with = [&good](std::size_t at, std::uint32_t v) {
        Bytes s = good;
        setBig(s, at, v);
        return s;
    };
    // Exactly 16 bytes. The length 0x7FFFFFF0 is positive as a signed 32-bit number, so a sign
    // check alone would let it through, and adding 16 to it overflows that type.
    Bytes shortHuge;
    putText(shortHuge, "VstW", false);
    putBig(shortHuge, 0x7FFFFFF0);
    putBig(shortHuge, 1);
    putBig(shortHuge, 0);
    Bytes shortBank(good.begin() + bank, good.begin() + bank + 100);

    struct Case
    {
        char const* what;
        Bytes state;
    };
    // The with(...) rows change one field of a valid state, which ties the refusal to that field.
    // Limits are probed at the edge: 16 + 159 bytes is one short of a full bank header, and
    // good.size() - bank - 160 is the exact chunk size, so adding 1 is the smallest overrun.
    std::vector<Case> const cases = {
        {"empty", {}},
        {"VstW and a huge header length, 16 bytes", shortHuge},
        {"VstW header shorter than 16 bytes", Bytes(good.begin(), good.begin() + 12)},
        {"VstW header length past the end", with(4, static_cast<std::uint32_t>(good.size()))},
        {"VstW header length negative", with(4, 0xFFFFFFF8u)},
        {"VstW header length below 8", with(4, 4)},
        {"bank header truncated after VstW", Bytes(good.begin(), good.begin() + bank + 159)},
        {"bank header alone, truncated", shortBank},
        {"bank magic missing", with(bank, 0x41424344)},
        {"bank of programs, not a chunk", with(bank + 8, 0x46784268)}, // "FxBk"
        {"unknown bank version", with(bank + 12, 3)},
        {"bank of another plug-in", with(bank + 16, 0x54627274)},
        {"chunk size negative", with(bank + 156, 0x80000000u)},
        {"chunk size -1", with(bank + 156, 0xFFFFFFFFu)},
        {"chunk size huge", with(bank + 156, 0x7FFFFFFF)},
        {"chunk size one past the end", with(bank + 156, static_cast<std::uint32_t>(good.size() - bank - 160 + 1))},
        {"chunk size zero", with(bank + 156, 0)},
    };
    for (auto const& c : cases)
        EXPECT_NE(verdict(c.state), nullptr) << c.what;

    // Every proper prefix of a stored state that still shows its "VstW" is refused (the chunk size
    // then points past the end); shorter ones are plain chunks for the plug-in's own reader.
    for (std::size_t n = 4; n < good.size(); ++n)
        ASSERT_NE(verdict(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
}

TEST(HostStateFraming, CraftedPrivateDataIsRefused)
{
    // Supplies a valid type name, so the bytes in `after` start at the property count.
    auto tree = [](std::initializer_list<unsigned char> after) {
        Bytes t;
        putText(t, "JUCEPrivateData", true);
        t.insert(t.end(), after);
        return t;
    };
    // Trees nested `levels` deep, and arrays nested `levels` deep in a property.
    auto nestedTrees = [](int levels) {
        // The loop writes levels - 1 parents and the lines after it write the leaf, so
        // nestedTrees(1) is a single tree without children.
        Bytes t;
        for (int i = 1; i < levels; ++i)
        {
            putText(t, "T", true);
            t.insert(t.end(), {0x00, 0x01, 0x01}); // no properties, one child
        }
        putText(t, "T", true);
        t.insert(t.end(), {0x00, 0x00});
        return t;
    };
    auto nestedArrays = [&tree](int levels) {
        Bytes t = tree({0x01, 0x01});
        putText(t, "A", true);
        // The declared value size of 1 does not grow with the contents, and the shallower arrays
        // are expected to pass all the same.
        for (int i = 0; i < levels; ++i)
            t.insert(t.end(), {0x01, 0x01, 0x07, 0x01, 0x01}); // an array holding one value
        t.insert(t.end(), {0x00, 0x00});                       // an empty value, no children
        return t;
    };
    // Trees are pinned exactly: maxTreeDepth + 1 levels pass and one more is refused. For arrays
    // the two tested depths, maxTreeDepth - 2 and maxTreeDepth + 1, leave a gap that no case here
    // decides.
    int const deepest = HostStateFraming::maxTreeDepth;
    EXPECT_EQ(verdict(framed(chunkWith(nestedTrees(deepest + 1)))), nullptr);
    EXPECT_EQ(verdict(framed(chunkWith(nestedArrays(deepest - 2)))), nullptr);
    Bytes const deep = nestedTrees(deepest + 2);
    Bytes const deepArrays = nestedArrays(deepest + 1);

    struct Case
    {
        char const* what;
        Bytes chunk;
    };
    // The size field sits 8 bytes before the 15-character marker at the end; filling it with 0xFF
    // gives -1 as a signed number or 2^64 - 1 as an unsigned one.
    Bytes hugeSize = chunkWith(bypassTree());
    for (std::size_t i = 0; i < 8; ++i)
        hugeSize[hugeSize.size() - 15 - 8 + i] = 0xFF;
    Bytes sizePastChunk = chunkWith(bypassTree(), "");
    sizePastChunk[sizePastChunk.size() - 15 - 8] = static_cast<unsigned char>(bypassTree().size() + 1);
    Bytes noRoom;
    putLittle64(noRoom, 0);
    putText(noRoom, "JUCEPrivateData", false);

    // In a count, the top bit of the length byte is the sign and the low bits give the number of
    // value bytes: 04 FF FF FF 7F is 2^31 - 1 and 81 05 is -5. A property value starts with its
    // size, then a type byte, so 01 09 04 announces nine bytes.
    std::vector<Case> const cases = {
        {"private data size huge", hugeSize},
        {"private data size past the chunk", sizePastChunk},
        {"private data text without room for the sizes", noRoom},
        {"property count 2^31-1 (a reader that trusts it loops for ever)",
         chunkWith(tree({0x04, 0xFF, 0xFF, 0xFF, 0x7F}))},
        {"property count negative", chunkWith(tree({0x81, 0x05}))},
        {"compressed integer of 5 bytes", chunkWith(tree({0x05, 1, 0, 0, 0, 0}))},
        {"child count 2^31-1 (storage reserved up front)", chunkWith(tree({0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F}))},
        {"binary value of 2 GB", chunkWith(tree({0x01, 0x01, 'B', 0, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x08, 0x00}))},
        {"array of 2^31-1 values",
         chunkWith(tree({0x01, 0x01, 'A', 0, 0x01, 0x02, 0x07, 0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}))},
        {"string value past the end", chunkWith(tree({0x01, 0x01, 'S', 0, 0x01, 0x40, 0x05, 'x', 0x00}))},
        {"double value cut short", chunkWith(tree({0x01, 0x01, 'D', 0, 0x01, 0x09, 0x04, 1, 2}))},
        {"empty property name", chunkWith(tree({0x01, 0x01, 0, 0x01, 0x01, 0x02, 0x00}))},
        {"unterminated type name", chunkWith(Bytes{'J', 'U', 'C', 'E'})},
        {"empty type name", chunkWith(Bytes{0, 0, 0})},
        {"children nested too deep", chunkWith(deep)},
        {"arrays nested too deep", chunkWith(deepArrays)},
    };
    // Runs the same chunk bare and inside the full framing, since both forms must lead to the
    // private data check.
    for (auto const& c : cases)
    {
        EXPECT_NE(HostStateFraming::refusal(c.chunk.data(), c.chunk.size(), ownId), nullptr) << c.what << " (chunk)";
        EXPECT_NE(verdict(framed(c.chunk)), nullptr) << c.what << " (framed)";
    }
}

TEST(HostStateFraming, CraftedPresetFilesAreRefused)
{
    Bytes const state = framed(chunkWith(bypassTree()));
    auto const length = static_cast<std::int64_t>(state.size());
    // For this 253-byte state the list offset is 48 + 253 = 301, stored as 2D 01 00 00. The two
    // patches turn it into 0x7F0001F0, still positive but far past the end.
    Bytes listPastEnd = presetFile(state, 48, length);
    listPastEnd[40] = 0xF0;
    listPastEnd[43] = 0x7F;
    Bytes manyEntries = presetFile(state, 48, length);
    // The entry count lies just before the 20-byte entry; its bytes become FF 00 00 7F, which is
    // 0x7F0000FF entries.
    manyEntries[manyEntries.size() - 20 - 4] = 0xFF;
    manyEntries[manyEntries.size() - 20 - 1] = 0x7F;
    Bytes noComponent = presetFile(state, 48, length);
    noComponent[noComponent.size() - 20] = 'X';
    Bytes badInner = state;
    setBig(badInner, bank + 156, 0x7FFFFFFF);

    struct Case
    {
        char const* what;
        Bytes file;
    };
    // The row with offset -48 has length + 48, so the end of its range still falls inside the
    // file; a check of the end alone would accept it. The last row has a correct range, so the
    // refusal has to come from the state inside.
    std::vector<Case> const cases = {
        {"chunk list past the end", listPastEnd},
        {"more entries than the file holds", manyEntries},
        {"no component entry", noComponent},
        {"component offset negative", presetFile(state, -48, length + 48)},
        {"component range past the end", presetFile(state, 48, length + 100)},
        {"component length negative", presetFile(state, 48, -1)},
        {"component range holding a crafted state", presetFile(badInner, 48, length)},
    };
    for (auto const& c : cases)
        EXPECT_NE(verdict(c.file), nullptr) << c.what;
}
