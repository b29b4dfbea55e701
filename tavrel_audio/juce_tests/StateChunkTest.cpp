/*
 * Checks the state bytes an AudioApplication saves and restores: their layout, the round trip, and
 * how malformed input is refused. Most tests pass through getStateInformation and
 * setStateInformation by way of chunkOf and restore, while one calls the StateChunk functions
 * directly to separate extraction from parsing. The stateProvided counter shows whether a restore
 * was accepted as a program state. Two tests share one stored fixture, one loading it and one
 * writing the same values again, so the format is held from both sides.
 */
#include "TestApplication.h"

#include "tavrel_audio/host/StateChunk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using Tavrel::String;
using Tavrel::Variant;
using Tavrel::testing::TestApplication;

namespace
{
std::string chunkOf(TestApplication& app)
{
    juce::MemoryBlock block;
    app.getStateInformation(block);
    // The explicit size keeps the terminating zero in the string; built from the pointer alone, it
    // would stop before that byte.
    return std::string(static_cast<char const*>(block.getData()), block.getSize());
}

void restore(TestApplication& app, std::string const& bytes)
{
    app.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
}

// Text taken from a literal ends before the literal's zero, so the terminator a chunk needs is
// appended as a counted character.
std::string withZero(char const* text)
{
    return std::string(text) + '\0';
}

// A file that cannot be opened gives an empty string, not an error; the callers' assertions then
// fail on it.
std::string readFixture(char const* name)
{
    // Binary mode keeps the bytes as stored, with no newline translation.
    std::ifstream in(std::string(TAVREL_JUCE_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST(StateChunk, FormatIsJsonWithOneTerminatingZero)
{
    TestApplication app;
    std::string const chunk = chunkOf(app);
    // Stops the test on a short chunk, since front, back and the size - 2 index below need
    // characters to read.
    ASSERT_GT(chunk.size(), 3u);
    EXPECT_EQ(chunk.front(), '{');
    EXPECT_EQ(chunk.back(), '\0');
    EXPECT_EQ(chunk[chunk.size() - 2], '}');
    // The first zero is also the last byte, so the JSON text itself holds none.
    EXPECT_EQ(chunk.find('\0'), chunk.size() - 1);
    EXPECT_NE(chunk.find("\"Session Metadata\""), std::string::npos);

    TestApplication noSession(true, Tavrel::File(), false);
    EXPECT_EQ(chunkOf(noSession).find("Session Metadata"), std::string::npos);
}

TEST(StateChunk, SaveThenRestoreGivesTheSameState)
{
    TestApplication source;
    source.getParameters()[0]->setValueNotifyingHost(0.125f);
    source.getParameters()[3]->setValueNotifyingHost(1.0f);
    source.setMetadataValue("Cabinet", Variant("Closed 4x12"));
    source.setSessionMetadataValue("Tempo", Variant(97.5));
    std::string const chunk = chunkOf(source);

    TestApplication target;
    // The source never sets Routing, so the STEREO expected below shows that the restore replaces
    // a value the target had changed.
    target.setMetadataValue("Routing", Variant("MONO"));
    target.clearCalls();
    restore(target, chunk);

    EXPECT_EQ(target.stateProvided, 1);
    for (int i = 0; i < 4; ++i)
    {
        // The program and the host parameter are read separately, so a restore that updates only
        // one of them fails here.
        EXPECT_FLOAT_EQ(target.current().getParameterValue(i), source.current().getParameterValue(i)) << i;
        EXPECT_FLOAT_EQ(target.getParameters()[i]->getValue(), source.getParameters()[i]->getValue()) << i;
    }
    EXPECT_TRUE(target.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
    EXPECT_TRUE(target.getMetadataValue("Routing").stringValue().equals("STEREO"));
    EXPECT_DOUBLE_EQ(target.getSessionMetadataValue("Tempo").doubleValue(), 97.5);
    // A restore leaves no step to undo or redo.
    EXPECT_FALSE(target.getUndoRedoHandler().canUndo());
    EXPECT_FALSE(target.getUndoRedoHandler().canRedo());
    // The preset named in the chunk exists: it becomes current with the chunk's values, not temporary.
    EXPECT_FALSE(target.current().isTemporary());
    EXPECT_EQ(target.getProgramBanks().getDefaultProgramBank().size(), 1);
    // Saving again must give identical bytes, which also catches differences in members not
    // compared one by one above.
    EXPECT_EQ(chunkOf(target), chunk);
}

TEST(StateChunk, AStateWrittenByAnEarlierBuildStillLoads)
{
    std::string const chunk = readFixture("state-1.0.0.chunk");
    ASSERT_FALSE(chunk.empty());
    TestApplication app;
    restore(app, chunk);
    EXPECT_EQ(app.stateProvided, 1);
    // These are the values the last test in this file sets before comparing its output with the
    // same fixture, so the two must change together.
    EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.125f);
    EXPECT_FLOAT_EQ(app.current().getParameterValue(2), 0.25f);
    EXPECT_FLOAT_EQ(app.current().getParameterValue(3), 1.0f);
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
    EXPECT_DOUBLE_EQ(app.getSessionMetadataValue("Tempo").doubleValue(), 97.5);
    EXPECT_TRUE(app.getSessionMetadataValue("Looper Project").stringValue().equals("song.looper"));
}

TEST(StateChunk, MalformedChunksAreIgnoredAndTheStateKept)
{
    TestApplication source;
    source.getParameters()[0]->setValueNotifyingHost(0.9f);
    std::string const good = chunkOf(source);
    std::string withoutZero = good.substr(0, good.size() - 1);

    std::string invalidUtf8 = good;
    invalidUtf8[invalidUtf8.find("Default")] = static_cast<char>(0xC3); // a lead byte without its continuation

    std::string hugeValue = good;
    // Relies on the writer printing 0.9f as text starting with 0.9. If it were not found, replace
    // would throw on npos instead of quietly testing an unchanged chunk.
    std::size_t const at = hugeValue.find("0.9");
    // 1e300 is valid JSON and fits a double, but lies far beyond the float range, so it is the
    // value that is refused and not the syntax.
    hugeValue.replace(at, 3, "1e300");

    struct Case
    {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        {"empty object", withZero("{}")},
        {"three bytes", std::string("{ }")},
        {"array root", withZero("[1, 2, 3]")},
        {"string session metadata", withZero("{\"Session Metadata\": \"x\", \"Name\": \"Default\"}")},
        {"no terminating zero", withoutZero},
        {"invalid UTF-8", invalidUtf8},
        {"huge parameter value", hugeValue},
        {"not JSON", withZero("{\"Name\" oops")},
        {"binary", std::string("\x01\x02\x03\x04\x05\x06", 6)},
    };

    for (auto const& c : cases)
    {
        // A new application for each case keeps one chunk's effects from hiding or causing
        // another's failure.
        TestApplication app;
        app.getParameters()[1]->setValueNotifyingHost(0.7f);
        app.clearCalls();
        restore(app, c.bytes);
        EXPECT_EQ(app.stateProvided, 0) << c.what;
        // The chunks derived from the good one carry about 0.9 or 1e300 here, so 0.5 shows that no
        // part of the program was applied before the refusal.
        EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.5f) << c.what;
        EXPECT_FLOAT_EQ(app.current().getParameterValue(1), 0.7f) << c.what;
        EXPECT_DOUBLE_EQ(app.getSessionMetadataValue("Tempo").doubleValue(), 120.0) << c.what;
    }

    TestApplication app;
    // Null data with a positive size, then real data with a negative size: neither may count as a
    // state.
    app.setStateInformation(nullptr, 100);
    app.setStateInformation(good.data(), -5);
    EXPECT_EQ(app.stateProvided, 0);
}

TEST(StateChunk, SessionMetadataRules)
{
    TestApplication app;
    // The refusal comes from the application, not from the chunk, whose Tempo of 90 is well
    // formed.
    app.vetoedKey = "Tempo";
    std::string const chunk =
        std::string("{\"Session Metadata\": {\"Tempo\": 90.0, \"Looper Project\": \"a\", \"New Key\": 3}}") + '\0';
    restore(app, chunk);
    // The vetoed key keeps its value, the others apply, an unknown key is added; the program part
    // is not a program, so no state is provided.
    EXPECT_DOUBLE_EQ(app.getSessionMetadataValue("Tempo").doubleValue(), 120.0);
    EXPECT_TRUE(app.getSessionMetadataValue("Looper Project").stringValue().equals("a"));
    EXPECT_EQ(app.getSessionMetadataValue("New Key").intValue(), 3);
    EXPECT_EQ(app.stateProvided, 0);
    EXPECT_TRUE(app.getSessionMetadataValue("Never Registered").isNull());
}

TEST(StateChunk, ReaderOnItsOwn)
{
    Tavrel::juce_ext::DummyAudioApplicationStateEncryptor pass;
    String text;
    std::string const plain = std::string("{\"a\":1}") + '\0';
    // Eight bytes go in and seven characters come out: the terminator is counted in the size but
    // is not part of the text.
    EXPECT_EQ(Tavrel::StateChunk::extractText(plain.data(), static_cast<int>(plain.size()), pass, text),
              Tavrel::StateChunk::Extraction::text);
    EXPECT_TRUE(text.equals("{\"a\":1}"));

    // Without its zero byte the last character is taken for the terminator.
    std::string const cut = "{\"a\":1}";
    Tavrel::StateChunk::extractText(cut.data(), static_cast<int>(cut.size()), pass, text);
    EXPECT_TRUE(text.equals("{\"a\":1"));
    Variant root;
    // Extraction drops the seventh byte, here the closing brace, so the missing terminator only
    // shows up as a parse failure.
    EXPECT_TRUE(Tavrel::StateChunk::parse(text, root).failed());

    // The size of 3 counts the literal's own zero, so even a complete empty object is ignored at
    // extraction, before any parsing.
    EXPECT_EQ(Tavrel::StateChunk::extractText("{}", 3, pass, text), Tavrel::StateChunk::Extraction::ignored);
}

TEST(StateChunk, TheWriterStillProducesTheStoredFormat)
{
    TestApplication app;
    app.getParameters()[0]->setValueNotifyingHost(0.125f);
    app.getParameters()[2]->setValueNotifyingHost(0.25f);
    app.getParameters()[3]->setValueNotifyingHost(1.0f);
    app.setMetadataValue("Cabinet", Variant("Closed 4x12"));
    app.setSessionMetadataValue("Tempo", Variant(97.5));
    app.setSessionMetadataValue("Looper Project", Variant("song.looper"));
    // Member order inside "Session Metadata" follows the session map and carries no meaning, so
    // only the program part is compared byte for byte.
    std::string const written = chunkOf(app);
    std::string const stored = readFixture("state-1.0.0.chunk");
    // The leading comma cuts the text right after the last program member. If either text lacks
    // the marker, find returns npos and that text is compared whole.
    std::string const marker = ",\"Session Metadata\"";
    EXPECT_EQ(written.substr(0, written.find(marker)), stored.substr(0, stored.find(marker)));
}
