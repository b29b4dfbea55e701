// Under test: AudioApplication.

#include "TestApplication.h"

#include <gtest/gtest.h>

using Tavrel::testing::TestApplication;

TEST(HostBridge, IdentityTowardsTheHost)
{
    TestApplication app;
    EXPECT_EQ(app.getName(), "Brevanti Lumo OD");
    EXPECT_EQ(app.getNumPrograms(), 1);
    EXPECT_EQ(app.getCurrentProgram(), 0);
    EXPECT_EQ(app.getProgramName(0), "Default");
    EXPECT_TRUE(app.acceptsMidi());
    EXPECT_FALSE(app.producesMidi());
    EXPECT_EQ(app.getTailLengthSeconds(), 0.0);
}

TEST(HostBridge, CustomEventsAreRefusedWithTheirText)
{
    // Events are refused with a fixed prefix followed directly by the event's text. No separator
    // is added, so "Reload skin" is expected back as "Unsupported eventReload skin".
    TestApplication app;
    struct Case
    {
        char const* text;
        char const* expected;
    };
    for (Case const& c : {Case{"Reload skin", "Unsupported eventReload skin"}, Case{"", "Unsupported event"}})
    {
        Tavrel::Result const outcome = app.onCustomEventReceived(Tavrel::Event(Tavrel::String(c.text)));
        EXPECT_TRUE(outcome.failed()) << c.text;
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare their
        // addresses.
        EXPECT_STREQ(outcome.message.getCharPointer(), c.expected);
    }
}
