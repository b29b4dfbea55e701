// The file-chooser seam: a test double in place answers instead of the system chooser, answers
// reach the asker only while it exists, and the previous service returns when the override ends.

#include "Source/FileChooserService.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "Source/tests/support/ScriptedFileChooser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{
using SarvikTestSupport::ScriptedFileChooser;

TEST(FileChooserService, TheAnswerReachesTheAskerWithTheRequestAsAsked)
{
    ScriptedFileChooser chooser;
    // Declared after the chooser so that it is destroyed first: the override ends while the
    // chooser it refers to still exists.
    FileChooserService::ScopedOverride const scoped(chooser);
    juce::Component asker;
    std::optional<juce::File> received;
    juce::File const start = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Bindings.vqmb");

    FileChooserService::get().browse({"Export bindings", start, "*.vqmb", true}, asker,
                                     [&](juce::File const& chosen) { received = chosen; });
    // This has to be an ASSERT, because the lines below index the first request and must not run
    // on an empty list.
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].title, "Export bindings");
    EXPECT_EQ(chooser.requests[0].start, start);
    EXPECT_EQ(chooser.requests[0].wildcard, "*.vqmb");
    EXPECT_TRUE(chooser.requests[0].save);
    EXPECT_FALSE(received.has_value()) << "the answer comes later, never inside browse";

    juce::File const picked = start.getSiblingFile("Picked.vqmb");
    EXPECT_TRUE(chooser.answer(picked));
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, picked);
    EXPECT_FALSE(chooser.isOpen());
    // The first answer closed the request, so a second one finds nothing open and returns false.
    EXPECT_FALSE(chooser.answer(picked)) << "each chooser answers once";

    FileChooserService::get().browse({"Import bindings", start, "*.vqmb", false}, asker,
                                     [&](juce::File const& chosen) { received = chosen; });
    EXPECT_TRUE(chooser.cancel());
    // Until the cancel, the variable still held the picked file from the first request, so an
    // empty file here proves that the callback ran again.
    EXPECT_EQ(*received, juce::File()) << "a cancel answers with no file";
}

TEST(FileChooserService, AnAnswerAfterTheAskerIsGoneIsDropped)
{
    ScriptedFileChooser chooser;
    FileChooserService::ScopedOverride const scoped(chooser);
    auto asker = std::make_unique<juce::Component>();
    bool called = false;
    FileChooserService::get().browse({"Import bindings", {}, "*.vqmb", false}, *asker,
                                     [&](juce::File const&) { called = true; });
    asker.reset(); // the window closed with the chooser open
    // The result is true because a request was still open; it does not say whether the callback
    // ran, which the flag checks separately.
    EXPECT_TRUE(chooser.answer(juce::File::getSpecialLocation(juce::File::tempDirectory)));
    EXPECT_FALSE(called);
}

TEST(FileChooserService, TheServiceInPlaceBeforeTheOverrideReturnsAfterIt)
{
    // Kept for its address only: the checks compare which object is in place, not how it behaves.
    FileChooserService& before = FileChooserService::get();
    {
        ScriptedFileChooser outer;
        FileChooserService::ScopedOverride const first(outer);
        {
            ScriptedFileChooser inner;
            // Overrides nest. Each scope destroys its override before its chooser, and each ending
            // brings back the service that was in place when it began: inner, then outer, then the
            // initial one.
            FileChooserService::ScopedOverride const second(inner);
            EXPECT_EQ(&FileChooserService::get(), &inner);
        }
        EXPECT_EQ(&FileChooserService::get(), &outer);
    }
    EXPECT_EQ(&FileChooserService::get(), &before);
}
} // namespace

int main(int argc, char** argv)
{
    // The tests create juce::Component objects, so they are run through the JUCE helper instead of
    // a plain GoogleTest main.
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
