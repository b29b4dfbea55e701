// Under test: StateChunk.
// The state-chunk reader on its own, without the bridge: the byte checks of text extraction, the
// validating parse, and the writer's chunk read back.

#include "tavrel_audio/host/StateChunk.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Tavrel;

namespace
{

using Block = HeapBlock<unsigned char, StandardAllocator>;

// Appends the terminating zero that a chunk ends with. It must be pushed explicitly, because a
// std::string built from a literal stops before the literal's own zero.
std::string z(std::string text)
{
    text.push_back('\0');
    return text;
}

std::string repeated(std::string const& unit, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Wraps array elements, given as JSON text, into a complete terminated chunk. The text is inserted
// unchecked, so a row can hold bad values or elements that are not objects.
std::string parameters(std::string const& values)
{
    return z("{ \"Name\" : \"A\", \"Parameters\" : [ " + values + " ] }");
}

// How far a chunk gets: extraction may stop it, the transformer may fail, parsing may refuse the
// text, or an object comes out.
enum class Outcome
{
    ignored, // extraction gives nothing to do
    refused, // text extracted, parse fails
    reads,   // text extracted and parsed into an object
    transformerFailed
};

// Gives failures a readable name instead of an enum number. Callers turn one side of the
// comparison into a std::string, since EXPECT_EQ on two char pointers would compare addresses and
// not text.
char const* describe(Outcome o)
{
    switch (o)
    {
        case Outcome::ignored:
            return "ignored";
        case Outcome::refused:
            return "refused";
        case Outcome::reads:
            return "reads";
        case Outcome::transformerFailed:
            return "transformer failed";
    }
    return "?";
}

/** Reads `size` bytes from an exact-size heap copy, so that a read past the end is caught by
    the sanitizers. */
Outcome readBytes(std::string const& bytes, int size, juce_ext::AudioApplicationStateEncryptor& transformer,
                  Variant& root, String& text)
{
    // The size passed on is the caller's and may differ from the number of bytes, even be
    // negative. Unless the bytes are empty, it must not exceed their count, or the test itself
    // would ask for a read past the copy.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    // Empty bytes become a null pointer, which is how a row passes null data together with a
    // non-zero size.
    void const* data = copy.empty() ? nullptr : copy.data();
    switch (StateChunk::extractText(data, size, transformer, text))
    {
        case StateChunk::Extraction::ignored:
            return Outcome::ignored;
        case StateChunk::Extraction::transformerFailed:
            return Outcome::transformerFailed;
        case StateChunk::Extraction::text:
            break;
    }
    if (StateChunk::parse(text, root).failed())
        return Outcome::refused;
    // A successful parse must leave an object at the root; later code may call objectValue() on it
    // without asking again.
    EXPECT_TRUE(root.isObject());
    return Outcome::reads;
}

Outcome readChunk(std::string const& bytes, juce_ext::AudioApplicationStateEncryptor& transformer)
{
    Variant root;
    String text;
    return readBytes(bytes, static_cast<int>(bytes.size()), transformer, root, text);
}

/** Hands back a fixed block (or refuses), whatever it is given. */
class FixedTransformer : public juce_ext::AudioApplicationStateEncryptor
{
public:
    // With shouldFail set, both directions return a failure and leave the output block untouched;
    // otherwise the given bytes are copied out exactly, with no terminator added.
    FixedTransformer(std::string bytesToReturn, bool shouldFail) : bytes(std::move(bytesToReturn)), fail(shouldFail) {}

    Result encrypt(Block const& input, Block& output) override { return decrypt(input, output); }
    Result decrypt(Block const&, Block& output) override
    {
        if (fail)
            return Result::failure("refused");
        output.allocate(static_cast<std::int64_t>(bytes.size()));
        // An empty block may have no data pointer, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (!bytes.empty())
            std::memcpy(output.data, bytes.data(), bytes.size());
        return Result::ok();
    }

private:
    std::string bytes;
    bool fail;
};

} // namespace

TEST(StateChunkReader, HostileChunksThroughThePassThroughTransformer)
{
    std::string const good = z("{ \"Name\" : \"A\", \"Parameters\" : [ { \"Gain\" : 0.5 } ] }");
    std::string const manyGood = parameters(repeated("{ \"P\" : 0.25 }, ", 100000) + "{ \"P\" : 1 }");
    // Only the last of 100001 values is out of range, so a check that stopped early would accept
    // this chunk.
    std::string const manyThenBad = parameters(repeated("{ \"P\" : 0.25 }, ", 100000) + "{ \"P\" : 1.01 }");

    struct Case
    {
        char const* what;
        std::string bytes;
        Outcome expected;
    };
    // Chunks under four bytes are ignored: "{}" with its zero makes three, "{ }" makes four and is
    // read. From there the last byte is dropped as the terminator, whatever it is. The well-formed
    // chunk without its zero therefore loses its closing brace and is refused, while a doubled
    // brace loses one and still parses. Eight zero bytes pass the size check but give an empty
    // text, so they are refused and not ignored.
    Case const cases[] = {
        // Size and framing.
        {"empty", std::string(), Outcome::ignored},
        {"one zero byte", z(""), Outcome::ignored},
        {"three bytes", z("{}"), Outcome::ignored},
        {"four bytes, empty object", z("{ }"), Outcome::reads},
        {"well-formed", good, Outcome::reads},
        {"no terminating zero: the last byte is taken for it", good.substr(0, good.size() - 1), Outcome::refused},
        {"no terminating zero, closing brace doubled", "{ \"a\" : 1 }}", Outcome::reads},
        {"white space before the root", z(" { \"a\" : 1 }"), Outcome::reads},
        {"zero byte inside: the text ends there", z("{ \"a\" : 1 }") + "junk" + '\0', Outcome::reads},
        {"only zero bytes", std::string(8, '\0'), Outcome::refused},
        {"binary", std::string("\x01\x02\x03\x04\x05\x06", 6), Outcome::refused},

        // Truncation.
        {"cut inside the parameters", z("{ \"Name\" : \"A\", \"Parameters\" : [ { \"Gain\" : 0.5 }"), Outcome::refused},
        {"cut inside a string", z("{ \"Name\" : \"Defa"), Outcome::refused},
        {"cut inside a member name", z("{ \"Na"), Outcome::refused},
        {"cut inside a multi-byte character", z("{ \"Name\" : \"caf\xC3"), Outcome::refused},

        // Encoding.
        {"not UTF-8: 0xFF", z("{ \"Name\" : \"\xFF\" }"), Outcome::refused},
        {"not UTF-8: lead byte without continuation", z("{ \"Name\" : \"\xC3(\" }"), Outcome::refused},
        {"not UTF-8: beyond U+10FFFF", z("{ \"Name\" : \"\xF4\x90\x80\x80\" }"), Outcome::refused},
        {"UTF-8 name", z("{ \"Name\" : \"caf\xC3\xA9 \xE2\x82\xAC\" }"), Outcome::reads},

        // Root and session metadata.
        {"array root", z("[ { \"a\" : 1 } ]"), Outcome::refused},
        {"string root", z("\"{ }\""), Outcome::refused},
        {"number root", z("1234"), Outcome::refused},
        {"not JSON", z("{ \"Name\" oops"), Outcome::refused},
        {"session metadata a string", z("{ \"Session Metadata\" : \"x\" }"), Outcome::refused},
        {"session metadata an array", z("{ \"Session Metadata\" : [ 1 ] }"), Outcome::refused},
        {"session metadata null", z("{ \"Session Metadata\" : null }"), Outcome::refused},
        {"session metadata a number", z("{ \"Session Metadata\" : 3 }"), Outcome::refused},
        {"session metadata an object", z("{ \"Session Metadata\" : { \"Tempo\" : 1e300 } }"), Outcome::reads},
        {"session metadata empty object", z("{ \"Session Metadata\" : {  } }"), Outcome::reads},

        // Parameter values: only finite numbers from 0 to 1.
        {"parameters at the bounds", parameters("{ \"a\" : 0 }, { \"b\" : 1 }, { \"c\" : 0.0 }, { \"d\" : 1.0 }"),
         Outcome::reads},
        {"parameter above 1", parameters("{ \"a\" : 1.5 }"), Outcome::refused},
        {"parameter just above 1", parameters("{ \"a\" : 1.000001 }"), Outcome::refused},
        {"parameter below 0", parameters("{ \"a\" : -0.1 }"), Outcome::refused},
        {"parameter integer 2", parameters("{ \"a\" : 2 }"), Outcome::refused},
        {"parameter integer -1", parameters("{ \"a\" : -1 }"), Outcome::refused},
        {"parameter huge", parameters("{ \"a\" : 1e300 }"), Outcome::refused},
        {"parameter huge negative", parameters("{ \"a\" : -1e300 }"), Outcome::refused},
        {"parameter overflowing to infinity", parameters("{ \"a\" : 1e999 }"), Outcome::refused},
        {"parameter overflowing the integers", parameters("{ \"a\" : 99999999999 }"), Outcome::refused},
        {"bad value after good ones in one element", parameters("{ \"a\" : 0.5, \"b\" : 7 }"), Outcome::refused},
        {"non-numeric parameter values are left to the program reader",
         parameters("{ \"a\" : \"x\" }, { \"b\" : null }, { \"c\" : true }, 3, [ 9 ]"), Outcome::reads},
        {"parameters not an array", z("{ \"Parameters\" : { \"a\" : 9 } }"), Outcome::reads},

        // Size.
        {"100001 parameters", manyGood, Outcome::reads},
        {"100001 parameters, the last out of range", manyThenBad, Outcome::refused},
        {"a 1 MB string", z("{ \"Name\" : \"" + std::string(1 << 20, 'x') + "\" }"), Outcome::reads},
        {"nesting beyond the parser's limit", z("{ \"a\" : " + repeated("[", 100000) + repeated("]", 100000) + " }"),
         Outcome::refused},
    };

    juce_ext::DummyAudioApplicationStateEncryptor pass;
    // EXPECT and not ASSERT, so one wrong row is reported by name and the remaining rows still
    // run.
    for (auto const& c : cases)
        EXPECT_EQ(describe(readChunk(c.bytes, pass)), std::string(describe(c.expected))) << c.what;
}

TEST(StateChunkReader, SizesAndPointersFromTheHost)
{
    juce_ext::DummyAudioApplicationStateEncryptor pass;
    std::string const good = z("{ \"a\" : 1 }");
    Variant root;
    String text;

    struct Case
    {
        char const* what;
        std::string bytes;
        int size;
        Outcome expected;
    };
    // The good chunk has 12 bytes, its zero included. Size 6 covers the opening brace, a space,
    // the quoted name and another space; the last byte is dropped and the unfinished object is
    // refused. Size 3 is below the minimum, so nothing is extracted.
    Case const cases[] = {
        {"null data with a size", std::string(), 100, Outcome::ignored},
        {"negative size", good, -5, Outcome::ignored},
        {"zero size", good, 0, Outcome::ignored},
        {"size 3", good, 3, Outcome::ignored},
        {"size shorter than the text", good, 6, Outcome::refused},
        {"exact size", good, static_cast<int>(good.size()), Outcome::reads},
    };
    for (auto const& c : cases)
    {
        // Filled before each call, so the check below shows that an ignored chunk clears the text
        // and does not leave the previous one in place.
        text = "previous";
        Outcome const got = readBytes(c.bytes, c.size, pass, root, text);
        EXPECT_EQ(describe(got), std::string(describe(c.expected))) << c.what;
        if (c.expected == Outcome::ignored)
        {
            EXPECT_TRUE(text.isNullOrEmpty()) << c.what;
        }
    }
}

TEST(StateChunkReader, TheTransformersOutputIsCheckedAndKeptWithinItsSize)
{
    struct Case
    {
        char const* what;
        std::string returned;
        bool fail;
        Outcome expected;
        // A null pointer here means that the row does not check the text. An empty string is
        // checked, and stands for a null text as well as an empty one.
        char const* text; // the extracted text, when there is one
    };
    // What the transformer returns gets the same treatment as a plain chunk: the last byte is
    // dropped as the terminator, so "{" alone becomes an empty text. Empty output is refused, not
    // ignored, since the stored chunk itself was long enough. Invalid UTF-8 yields no text at all,
    // while the array row yields its text and fails only in the parse.
    Case const cases[] = {
        {"refused", "", true, Outcome::transformerFailed, ""},
        {"empty output", "", false, Outcome::refused, ""},
        {"one byte", "{", false, Outcome::refused, ""},
        {"terminated object", z("{ \"a\" : 1 }"), false, Outcome::reads, "{ \"a\" : 1 }"},
        {"unterminated: the last byte is dropped", "{ \"a\" : 1 }", false, Outcome::refused, "{ \"a\" : 1 "},
        {"not UTF-8", z("{ \"a\" : \"\xFF\" }"), false, Outcome::refused, ""},
        {"array", z("[ 1 ]"), false, Outcome::refused, "[ 1 ]"},
        {"bad parameter", parameters("{ \"a\" : 3 }"), false, Outcome::refused, nullptr},
    };

    // Bytes that are not plain JSON, so that the transformer is asked.
    std::string const stored = "\x01stored bytes";
    for (auto const& c : cases)
    {
        FixedTransformer transformer(c.returned, c.fail);
        Variant root;
        String text;
        Outcome const got = readBytes(stored, static_cast<int>(stored.size()), transformer, root, text);
        EXPECT_EQ(describe(got), std::string(describe(c.expected))) << c.what;
        if (c.text != nullptr)
        {
            // A null String is mapped to "" first, because building a std::string from a null
            // pointer is undefined.
            EXPECT_EQ(std::string(text.isNull() ? "" : text.getCharPointer()), std::string(c.text)) << c.what;
        }
    }

    // Plain JSON is taken as it is; the transformer is not consulted.
    FixedTransformer refusing("", true);
    // Had this transformer been asked, the outcome would be "transformer failed"; "reads" shows
    // that the chunk never reached it.
    EXPECT_EQ(describe(readChunk(z("{ \"a\" : 1 }"), refusing)), std::string("reads"));
}

// Builds a state with the features that are easy to lose, such as escapes, a multi-byte character,
// a null member and nested containers, then writes it, reads it through the same path as a host
// chunk and compares both the text and the values.
TEST(StateChunkReader, TheWritersChunkReadsBack)
{
    Variant root(Variant::Type::Object);
    root.objectValue().set("Model", Variant("Test Application"));
    root.objectValue().set("Name", Variant("caf\xC3\xA9 \"quoted\" \\ back"));
    root.objectValue().set("Author", Variant());
    Variant list(Variant::Type::Array);
    for (int i = 0; i <= 10; ++i)
    {
        Variant element(Variant::Type::Object);
        // Runs from 0.0 to 1.0 in eleven steps, both bounds included, since the reader accepts
        // parameter numbers only in that closed range.
        element.objectValue().set(String(("P" + std::to_string(i)).c_str()), Variant(i / 10.0));
        list.arrayValue().add(element);
    }
    root.objectValue().set("Parameters", list);
    Variant session(Variant::Type::Object);
    session.objectValue().set("Tempo", Variant(97.5));
    session.objectValue().set("Looper Project", Variant("song.looper"));
    session.objectValue().set("Count", Variant(3));
    // The value has to be an object: the reader refuses the whole chunk when this member has
    // another type.
    root.objectValue().set(StateChunk::sessionMetadataKey, session);

    String const written = JSONSerializer::serialize(root);
    Block chunk;
    StateChunk::toBytes(written, chunk);
    // A reader ignores chunks of three bytes or fewer. ASSERT also stops the test before the last
    // byte is indexed in a block that is too small.
    ASSERT_GT(chunk.capacity, 3);
    EXPECT_EQ(chunk.capacity, written.getSizeInBytes(false) + 1);
    EXPECT_EQ(chunk.data[chunk.capacity - 1], 0);
    // The first zero found must be the last byte. A zero any earlier would make the reader end the
    // text there and lose the rest.
    EXPECT_EQ(std::memchr(chunk.data, 0, static_cast<std::size_t>(chunk.capacity)), chunk.data + chunk.capacity - 1);
    EXPECT_TRUE(StateChunk::isPlainJSON(chunk.data, static_cast<int>(chunk.capacity)));

    juce_ext::DummyAudioApplicationStateEncryptor pass;
    // The length is passed explicitly so that the terminator stays in the string; without it the
    // reader would drop the closing brace instead.
    std::string const bytes(reinterpret_cast<char const*>(chunk.data), static_cast<std::size_t>(chunk.capacity));
    Variant reread;
    String text;
    ASSERT_EQ(describe(readBytes(bytes, static_cast<int>(bytes.size()), pass, reread, text)), std::string("reads"));
    // Equal text shows that the terminator was removed and nothing else changed; serializing the
    // parsed tree again then shows that parsing lost no member or digit.
    EXPECT_TRUE(text.equals(written));
    EXPECT_TRUE(JSONSerializer::serialize(reread).equals(written));

    NamedVariantSet const& members = reread.objectValue();
    EXPECT_TRUE(members.get("Name").stringValue().equals("caf\xC3\xA9 \"quoted\" \\ back"));
    EXPECT_EQ(members.get("Parameters").arrayValue().size(), 11);
    NamedVariantSet const& restored = members.get(StateChunk::sessionMetadataKey).objectValue();
    EXPECT_DOUBLE_EQ(restored.get("Tempo").doubleValue(), 97.5);
    EXPECT_TRUE(restored.get("Looper Project").stringValue().equals("song.looper"));
    EXPECT_EQ(restored.get("Count").intValue(), 3);

    // The null text writes the terminator alone, which a reader ignores.
    Block empty;
    StateChunk::toBytes(String(), empty);
    // One byte is under the four-byte minimum, so the same single zero, built by hand below, gives
    // the reader nothing to do.
    ASSERT_EQ(empty.capacity, 1);
    EXPECT_EQ(empty.data[0], 0);
    EXPECT_EQ(describe(readChunk(std::string(1, '\0'), pass)), std::string("ignored"));
}
