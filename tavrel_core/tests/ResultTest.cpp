/*
 * Checks that a Result carries its flag, code and message unchanged, whether it comes from the
 * constructor, the shared OK and KO objects or the ok() and failure() functions. Copies are
 * expected to share one reference-counted message buffer, so the last test follows the count
 * through copying, assignment and self-assignment.
 */
#include "tavrel_core/runtime/Result.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tavrel;

TEST(Result, HoldsFlagCodeAndMessage)
{
    Result const failure(false, "File not found", 0);
    EXPECT_FALSE(failure.success);
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(failure.code, 0);
    EXPECT_EQ(failure.message.toStdString(), "File not found");

    Result const withCode(true, "OK", 7);
    EXPECT_TRUE(withCode.wasOk());
    EXPECT_EQ(withCode.code, 7);
}

TEST(Result, TheSharedOutcomes)
{
    EXPECT_TRUE(Result::OK.success);
    EXPECT_EQ(Result::OK.code, 0);
    EXPECT_EQ(Result::OK.message.toStdString(), "OK");
    EXPECT_FALSE(Result::KO.success);
    EXPECT_EQ(Result::KO.code, 0);
    EXPECT_EQ(Result::KO.message.toStdString(), "KO");

    Result const ok = Result::ok();
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.message.toStdString(), "OK");

    Result const failure = Result::failure("Error writing file");
    EXPECT_FALSE(failure.success);
    EXPECT_EQ(failure.code, 0);
    EXPECT_EQ(failure.message.toStdString(), "Error writing file");
}

TEST(Result, CopiesShareTheMessageBufferAndSelfAssignmentChangesNothing)
{
    Result const original(true, "OK", 0);
    Result copy(original);
    EXPECT_EQ(copy.message.getBuffer(), original.message.getBuffer());
    // The original and its copy are the two holders of the buffer.
    EXPECT_EQ(original.message.getBuffer()->getReferenceCount(), 2);

    Result assigned(false, "other", 0);
    // Replaces the "other" message and joins the shared buffer as its third holder.
    assigned = original;
    EXPECT_TRUE(assigned.success);
    EXPECT_EQ(assigned.message.getBuffer(), original.message.getBuffer());
    EXPECT_EQ(original.message.getBuffer()->getReferenceCount(), 3);

    Result& alias = assigned;
    // The alias names the same object. The count must stay at 3 and the message must survive being
    // assigned to itself.
    assigned = alias;
    EXPECT_TRUE(assigned.success);
    EXPECT_EQ(assigned.message.toStdString(), "OK");
    EXPECT_EQ(original.message.getBuffer()->getReferenceCount(), 3);
}
