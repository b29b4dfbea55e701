/*
 * Checks the UTF-8 buffer that String holds: indexing, decoding of good and malformed bytes,
 * searching, comparison, ownership and replacement in place. Several tests rest on the difference
 * between a view, which points at bytes held elsewhere, and a buffer made by adopt(), which owns a
 * malloc block and may edit it. Adopted and cloned buffers start with a reference count of zero,
 * so a test takes one reference and releases it to have the object deleted. Positions are counted
 * in characters, sizes in bytes.
 */
#include "tavrel_core/text/CharPointer.h"
#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Buffer = Tavrel::CharPointer<Tavrel::UTF8>;

namespace
{
// Gives adopt() a block it can own, which a string literal could not be. The terminator is copied
// too, so "xy" takes three bytes.
char* mallocCopy(char const* text)
{
    std::size_t const size = std::strlen(text) + 1;
    auto* block = static_cast<char*>(std::malloc(size));
    std::memcpy(block, text, size);
    return block;
}

char const aAcute[] = "a\xC3\xA9"; // a, then the two-byte U+00E9
} // namespace

TEST(Utf8Buffer, Indexing)
{
    Buffer const view(aAcute);
    // Indexing gives a pointer to the character's first byte; negative indexes stop at the start.
    EXPECT_EQ(view[0], aAcute);
    EXPECT_EQ(view[-1], aAcute);
    EXPECT_EQ(view[static_cast<long long>(-7)], aAcute);
    EXPECT_EQ(view[1], aAcute + 1);
    EXPECT_EQ(view[2], aAcute + 3); // the terminator, after three bytes
    EXPECT_EQ(view[static_cast<long long>(2)], aAcute + 3);
    EXPECT_EQ(view[9], aAcute + 3); // never past the terminator

    EXPECT_EQ(view.charAt(0), L'a');
    EXPECT_EQ(view.charAt(1), static_cast<wchar_t>(0xE9));
    EXPECT_EQ(view.charAt(2), 0);
    EXPECT_EQ(view.indexOfLastChar(), 1);
    // Two characters but three bytes, or four when the terminator is counted.
    EXPECT_EQ(view.size(false), 3);
    EXPECT_EQ(view.size(true), 4);

    Buffer const none("");
    EXPECT_EQ(none.indexOfLastChar(), -1);
    EXPECT_EQ(none.size(true), 1);
    // A buffer made without any bytes behaves like an empty one.
    Buffer const nothing;
    EXPECT_EQ(nothing.indexOfLastChar(), -1);
    EXPECT_EQ(nothing.charAt(0), 0);
}

TEST(Utf8Buffer, Decoding)
{
    struct Case
    {
        char const* bytes;
        long long index;
        wchar_t expected;
    };
    // A lead byte gives its low bits and each continuation byte adds six. E2 82 AC gives 2, then
    // 0x82, then 0x20AC. When a continuation byte is lacking, the bits gathered so far are the
    // result: E2 followed by 41 gives 2, and a lone C3 gives 3.
    Case const cases[] = {
        {"\xF8\x80\x80\x80\x80", 0, 0},     // five-byte lead
        {"\xFC\x80\x80\x80\x80\x80", 0, 0}, // six-byte lead
        {"\x80", 0, -128},                  // a stray continuation byte, sign-extended
        {"\xBF", 0, -65},
        {"x\xE2\x82\xAC", 1, 0x20AC},
        {"\xF0\x9D\x84\x9E", 0, 0x1D11E},
        {"\xE2\x41\x42", 0, 0x02}, // ends early at the first non-continuation byte
        {"\xC3", 0, 0x03},         // cut short by the terminator
        {"\xC3\xA9\xC3", 1, 0x03},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Buffer(c.bytes).charAt(c.index), c.expected) << c.bytes;
}

TEST(Utf8Buffer, SearchingFromTheEnd)
{
    struct Case
    {
        char const* text;
        char const* needle;
        long long fromIndex; // -2: the one-argument form
        long long expected;
    };
    // A match must lie wholly at or before fromIndex: in "abab" the "ab" at 2 ends at 3, so
    // starting from 2 finds only the one at 0. Results are character positions, so the second
    // U+00E9 is found at 2 although it starts at byte 3. The last row's needle shares only its
    // lead byte with the text.
    Case const cases[] = {
        {"abab", "ab", -2, 2},
        {"abab", "ba", -2, 1},
        {"ab", "abc", -2, -1},
        {"", "a", -2, -1},
        {"abab", "", -2, -1},
        {"abab", "ab", 2, 0}, // the occurrence at 2 would end at index 3
        {"abab", "ab", 3, 2},
        {"abab", "ab", 99, 2},
        {"abab", "ab", -1, -1},
        {"abab", "b", 0, -1},
        {"\xC3\xA9"
         "a\xC3\xA9",
         "\xC3\xA9", -2, 2},
        {"\xC3\xA9"
         "a\xC3\xA9",
         "\xC3\xA8", -2, -1},
    };
    for (Case const& c : cases)
    {
        Buffer const text(c.text);
        Buffer const needle(c.needle);
        // The marker is -2 because -1 is itself a starting index under test.
        long long const got = c.fromIndex == -2 ? text.lastIndexOf(needle) : text.lastIndexOf(needle, c.fromIndex);
        EXPECT_EQ(got, c.expected) << c.text << " / " << c.needle << " / " << c.fromIndex;
    }
    Buffer const text("abcabc");
    EXPECT_EQ(text.indexOf(Buffer("bc"), 0), 1);
    // Starting at 2 passes over the match at 1 and finds the one at 4. An empty needle is never
    // found, not even at 0.
    EXPECT_EQ(text.indexOf(Buffer("bc"), 2), 4);
    EXPECT_EQ(text.indexOf(Buffer(""), 0), -1);
}

TEST(Utf8Buffer, EqualityOfContentAndIdentity)
{
    Buffer const a("same");
    // The std::string gives the same content at another address; two equal literals could share
    // one, and the identity check below would then prove nothing.
    std::string const copy = "same";
    Buffer const b(copy.c_str());
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a.equals(Buffer("sam")));
    EXPECT_FALSE(a.equals(Buffer("samE")));
}

TEST(Utf8Buffer, OwnedBytesAreFreedByTheLastHolder)
{
    struct Recorder : public Buffer
    {
        // The counter lives outside the object, since it is read after the recorder has been
        // deleted.
        explicit Recorder(int& c) : Buffer(), calls(c) {}
        void onReferenceCountSetToZero() override
        {
            // Counts before calling the base method, which deletes this object; no member may be
            // touched after that call.
            ++calls;
            Buffer::onReferenceCountSetToZero();
        }
        int& calls;
    };
    int calls = 0;
    auto* recorder = new Recorder(calls);
    EXPECT_EQ(recorder->getReferenceCount(), 0);
    recorder->incReferenceCount();
    recorder->incReferenceCount();
    recorder->releaseReference();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(recorder->getReferenceCount(), 1);
    recorder->releaseReference(); // deletes it
    EXPECT_EQ(calls, 1);

    Buffer* const owned = Buffer::adopt(mallocCopy("owned"));
    EXPECT_TRUE(owned->ownsBytes());
    EXPECT_EQ(owned->getReferenceCount(), 0);
    owned->incReferenceCount();
    owned->releaseReference(); // frees the bytes, then the object (the leak checker would see either)

    Buffer* const cleared = Buffer::adopt(mallocCopy("cleared"));
    cleared->clear();
    EXPECT_STREQ(cleared->getData(), "");
    cleared->clear(); // nothing left to free
    // No reference was ever taken, so the object is deleted directly. clear() has already freed
    // the bytes.
    delete cleared;

    Buffer view("not owned");
    view.clear(); // a view forgets the bytes but frees nothing
    EXPECT_STREQ(view.getData(), "");
}

TEST(Utf8Buffer, ViewsMoveCharacterByCharacter)
{
    // The literal is split before the b because a hexadecimal escape would take it in as another
    // digit. The final E2 is cut short by the terminator and decodes to 2.
    Buffer cursor("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"
                  "b\xE2");
    std::vector<wchar_t> seen;
    while (cursor.currentByte() != 0)
    {
        seen.push_back(cursor.charAt(0));
        ++cursor;
    }
    std::vector<wchar_t> const expected = {L'a', 0xE9, 0x20AC, 0x1D11E, L'b', 0x02};
    EXPECT_EQ(seen, expected);
    ++cursor; // at the end it stays there
    EXPECT_EQ(cursor.currentByte(), 0);

    Buffer* const owned = Buffer::adopt(mallocCopy("xy"));
    // Advancing an owned buffer would lose the start of the block that has to be freed.
    ++*owned; // owned buffers keep their start
    EXPECT_STREQ(owned->getData(), "xy");
    owned->incReferenceCount();
    owned->releaseReference();
}

TEST(Utf8Buffer, SplicingAPrivateBuffer)
{
    struct Case
    {
        char const* text;
        char const* target;
        char const* replacement;
        long long index;
        bool replaced;
        char const* expected;
    };
    // The index counts characters: in the row with U+00E9 on both sides, the hyphen at index 1 is
    // the third byte. An empty replacement removes the target, while an empty target is refused.
    Case const cases[] = {
        {"a-b", "-", "<=>", 1, true, "a<=>b"}, // grows
        {"a<=>b", "<=>", "-", 1, true, "a-b"}, // shrinks
        {"a-b", "-", "+", 1, true, "a+b"},     {"\xC3\xA9-\xC3\xA9", "-", "", 1, true, "\xC3\xA9\xC3\xA9"},
        {"a-b", "-", "+", 0, false, "a-b"}, // the target does not start there
        {"a-b", "", "+", 1, false, "a-b"},     {"ab-", "-", "xyz", 2, true, "abxyz"},
    };
    for (Case const& c : cases)
    {
        // Each case gets its own block, because a replacement changes the bytes and may need a
        // different size.
        Buffer* const buffer = Buffer::adopt(mallocCopy(c.text));
        EXPECT_EQ(buffer->replace(Buffer(c.target), Buffer(c.replacement), c.index), c.replaced) << c.text;
        EXPECT_STREQ(buffer->getData(), c.expected);
        buffer->incReferenceCount();
        buffer->releaseReference();
    }
    Buffer view("a-b");
    EXPECT_FALSE(view.replace(Buffer("-"), Buffer("+"), 1)); // never in bytes it does not own
}

TEST(Utf8Buffer, LowerCaseClone)
{
    // U+0130 takes two bytes but its lower case, i, takes one, so the clone has six bytes where
    // the source has seven.
    Buffer const upper("\xC3\x80\xC3\x89\xC4\xB0X");
    Buffer* const lower = upper.cloneToLowerCase();
    EXPECT_STREQ(lower->getData(), "\xC3\xA0\xC3\xA9ix");
    EXPECT_EQ(lower->getReferenceCount(), 0);
    EXPECT_TRUE(lower->ownsBytes());
    lower->incReferenceCount();
    lower->releaseReference();
}

TEST(Utf8Buffer, StringDestructionAndIntegerConcatenation)
{
    Tavrel::String const abc("abc");
    // The pointer belongs to a temporary string and is valid only until the end of this statement.
    EXPECT_STREQ((abc + -5).getCharPointer(), "abc-5");
    EXPECT_STREQ((abc + 0).getCharPointer(), "abc0");
    {
        Tavrel::String const copy(abc);
        // The copy shares the buffer instead of duplicating the bytes, and its destructor gives
        // the reference back.
        EXPECT_EQ(abc.getBuffer()->getReferenceCount(), 2);
    }
    EXPECT_EQ(abc.getBuffer()->getReferenceCount(), 1);
    Tavrel::String const nothing;
    // A null string holds nothing and releases nothing.
    {
        // The inner block makes the copy's destructor run before the check that follows.
        Tavrel::String const alsoNothing(nothing);
    }
    EXPECT_TRUE(nothing.isNull());
}
