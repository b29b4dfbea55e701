/*
 * Checks how StringBuilder collects UTF-8 text in a growing block: when the block grows and to
 * what size, what each append adds, and what toString() returns. The used size stays below the
 * capacity, so there is room for a terminating NUL, and the unused tail is expected to be zero
 * after growth.
 */
#include "tavrel_core/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

using Tavrel::String;
using Tavrel::StringBuilder;

namespace
{
/** Every byte from the used count to the end of the block is zero. */
bool tailIsZero(StringBuilder const& builder)
{
    // Starts at the used count, so the byte that ends the text is checked as well.
    for (long long i = builder.getSizeInBytes(); i < builder.getCapacity(); ++i)
        if (builder.getData()[i] != 0)
            return false;
    return true;
}
} // namespace

TEST(StringBuilder, GrowthOneByteAtATime)
{
    StringBuilder builder;
    EXPECT_EQ(builder.getCapacity(), 128);
    EXPECT_EQ(builder.getSizeInBytes(), 0);
    EXPECT_STREQ(builder.getData(), "");

    struct Step
    {
        long long bytes;    // after this many one-byte appends
        long long capacity; // the block has this capacity
    };
    // The block grows when text and terminator no longer fit, to twice the capacity minus 2 with
    // the lowest bit set. 127 bytes fill 128 exactly; the next one leads to 254 | 1 = 255, then
    // 508 | 1 = 509 and 1016 | 1 = 1017.
    Step const steps[] = {{1, 128}, {127, 128}, {128, 255}, {254, 255}, {255, 509}, {508, 509}, {509, 1017}};
    std::string expected;
    long long appended = 0;
    for (Step const& step : steps)
    {
        while (appended < step.bytes)
        {
            char const byte[2] = {static_cast<char>('a' + appended % 26), 0};
            builder.append(byte);
            expected += byte;
            ++appended;
            // Checked after each append, so a missing place for the terminator shows at the exact
            // byte where it happens.
            ASSERT_LT(builder.getSizeInBytes(), builder.getCapacity());
        }
        EXPECT_EQ(builder.getCapacity(), step.capacity) << "after " << step.bytes << " bytes";
        EXPECT_EQ(builder.getData(), expected);
        EXPECT_TRUE(tailIsZero(builder));
    }
}

TEST(StringBuilder, HoldsExactlyWhatWasAppended)
{
    StringBuilder builder;
    for (int i = 0; i < 200; ++i)
        builder.append(String("x"), 0);
    EXPECT_EQ(builder.getSizeInBytes(), 200);
    EXPECT_EQ(std::string(builder.getData()), std::string(200, 'x'));
    EXPECT_EQ(builder.getData()[200], 0);
    String const text = builder.toString();
    EXPECT_EQ(text.getLength(), 200);
    EXPECT_EQ(text.getSizeInBytes(false), 200);
}

TEST(StringBuilder, AppendingPieces)
{
    struct Case
    {
        char const* piece;
        int offset;
        char const* after;
    };
    // The rows build on one another: each "after" is the whole text so far, so their order
    // matters.
    Case const cases[] = {
        {"{ ", 0, "{ "},
        {"\"name\"", 0, "{ \"name\""},
        {"xx : ", 2, "{ \"name\" : "},
        {"", 0, "{ \"name\" : "},
        {"abc", 3, "{ \"name\" : "}, // an offset at the end appends nothing
        {"abc", 99, "{ \"name\" : "},
        {"1", -4, "{ \"name\" : 1"}, // a negative offset counts as 0
        {" }", 0, "{ \"name\" : 1 }"},
    };
    StringBuilder builder;
    for (Case const& c : cases)
    {
        EXPECT_EQ(&builder.append(c.piece, c.offset), &builder); // calls chain
        EXPECT_STREQ(builder.getData(), c.after);
    }
    builder.append(String()).append(static_cast<char const*>(nullptr)); // nothing
    EXPECT_STREQ(builder.toString().getCharPointer(), "{ \"name\" : 1 }");
    builder.append(String("\xC3\xA9t\xC3\xA9"), 2); // from a byte offset: "t" and the last U+00E9
    EXPECT_STREQ(builder.getData(), "{ \"name\" : 1 }t\xC3\xA9");
}

TEST(StringBuilder, LargePiecesGrowAtOnce)
{
    StringBuilder builder;
    std::string const big(1000, 'q');
    builder.append(big.c_str());
    // 2 × 128 − 2 = 254, doubled to 508 and 1016, then the lowest bit set.
    EXPECT_EQ(builder.getCapacity(), 1017);
    EXPECT_EQ(builder.getSizeInBytes(), 1000);
    EXPECT_TRUE(tailIsZero(builder));
    builder.append(big.c_str());
    // 2000 bytes no longer fit in 1017, and one step is enough: 2 * 1017 - 2 = 2032, with the
    // lowest bit set 2033.
    EXPECT_EQ(builder.getCapacity(), 2033);
    EXPECT_EQ(std::string(builder.getData()), big + big);
}

TEST(StringBuilder, TextIsEncodedLikeAnyOutsideText)
{
    StringBuilder builder;
    // The lone 0x80 becomes C2 80 while the valid pair stays as it is, giving five bytes and three
    // characters.
    builder.append("a").append("\x80").append("\xC3\xA9");
    String const text = builder.toString();
    EXPECT_STREQ(text.getCharPointer(), "a\xC2\x80\xC3\xA9");
    EXPECT_EQ(text.getLength(), 3);
    StringBuilder empty;
    EXPECT_FALSE(empty.toString().isNull());
    EXPECT_TRUE(empty.toString().isEmpty());
}
