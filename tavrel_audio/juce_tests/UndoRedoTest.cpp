// Under test: AudioApplication.

#include "TestApplication.h"

#include <gtest/gtest.h>

using Tavrel::AbstractUndoRedoHandler;
using Tavrel::Variant;
using Tavrel::testing::TestApplication;

namespace
{
/** Records what it is asked to apply. */
class RecordingHandler : public AbstractUndoRedoHandler
{
public:
    // Holds one entry for each hook call, in call order, such as "undo C", so a test can check
    // both the direction and which action was passed.
    std::vector<std::string> applied;

protected:
    void onUndo(Action const& a) override { applied.push_back("undo " + label(a)); }
    void onRedo(Action const& a) override { applied.push_back("redo " + label(a)); }

private:
    static std::string label(Action const& a) { return a.getParameterIdentifier().stringValue().toStdString(); }
};

// Builds an action whose second argument is the identifier that label() and identifiers() read
// back. The other three arguments are the same for each action, as the history test tells actions
// apart by name.
AbstractUndoRedoHandler::Action named(char const* name)
{
    return AbstractUndoRedoHandler::Action(Variant("Test"), Variant(name), Variant(0), Variant(1));
}

// Lists the stored actions from index 0, the oldest, so the result shows their order as well as
// their names.
std::vector<std::string> identifiers(AbstractUndoRedoHandler const& h)
{
    std::vector<std::string> ids;
    for (int i = 0; i < h.getNumActions(); ++i)
        ids.push_back(h.getAction(i).getParameterIdentifier().stringValue().toStdString());
    return ids;
}
} // namespace

TEST(UndoRedo, HistoryAndCursor)
{
    RecordingHandler h;
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    // On an empty history both calls return false and reach no hook: the check of `applied`
    // further down finds "undo C" as its first entry.
    EXPECT_FALSE(h.undo());
    EXPECT_FALSE(h.redo());

    h.recordAction(named("A"));
    h.recordAction(named("B"));
    h.recordAction(named("C"));
    EXPECT_TRUE(h.undo());
    EXPECT_TRUE(h.undo());
    EXPECT_TRUE(h.canRedo());
    // Two undos out of A, B, C leave A as the last applied action, so recording D drops B and C
    // and takes index 1.
    h.recordAction(named("D"));
    EXPECT_EQ(identifiers(h), (std::vector<std::string>{"A", "D"}));
    // The cursor is the index of the last applied action: 1 for D here, and -1 when none is
    // applied.
    EXPECT_EQ(h.getCursor(), 1);
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.applied, (std::vector<std::string>{"undo C", "undo B"}));

    EXPECT_TRUE(h.undo());
    EXPECT_TRUE(h.redo());
    EXPECT_EQ(h.applied.back(), "redo D");

    h.resetHistory();
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(h.undo());
    EXPECT_EQ(h.getNumActions(), 0);
}

TEST(UndoRedo, ParameterGestures)
{
    TestApplication app;
    auto& undo = app.getUndoRedoHandler();
    auto* gain = app.getParameters()[0];
    auto* level = app.getParameters()[1];

    // A click without a move records equal values; undoing it sets the value again.
    gain->beginChangeGesture();
    gain->endChangeGesture();
    ASSERT_EQ(undo.getNumActions(), 1);
    EXPECT_EQ(undo.getAction(0).getParameterOldValue().doubleValue(),
              undo.getAction(0).getParameterNewValue().doubleValue());
    // Construction and the gesture may already have filled the record; clearing it lets the next
    // check count the undo's own call alone.
    app.clearCalls();
    EXPECT_TRUE(undo.undo());
    ASSERT_EQ(app.parameterCalls.size(), 1u);
    // The default that makePrototype() registers for Gain.
    EXPECT_FLOAT_EQ(app.parameterCalls[0].value, 0.5f);

    // Overlapping gestures are recorded in the order they end.
    undo.resetHistory();
    gain->beginChangeGesture();
    level->beginChangeGesture();
    gain->setValueNotifyingHost(0.8f);
    level->setValueNotifyingHost(0.1f);
    level->endChangeGesture();
    gain->endChangeGesture();
    ASSERT_EQ(undo.getNumActions(), 2);
    // Parameter actions are identified by parameter index: Level (1) ended first, then Gain (0).
    EXPECT_EQ(undo.getAction(0).getParameterIdentifier().intValue(), 1);
    EXPECT_EQ(undo.getAction(1).getParameterIdentifier().intValue(), 0);
    // 0.5 is exact in binary and is compared as such; 0.8f differs slightly from the double 0.8,
    // so the new value needs a tolerance.
    EXPECT_DOUBLE_EQ(undo.getAction(1).getParameterOldValue().doubleValue(), 0.5);
    EXPECT_NEAR(undo.getAction(1).getParameterNewValue().doubleValue(), 0.8, 1e-6);

    EXPECT_TRUE(undo.undo());
    // The undo takes back Gain's action, the last one recorded, and both the host's parameter and
    // the current program must follow.
    EXPECT_FLOAT_EQ(gain->getValue(), 0.5f);
    EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.5f);
    EXPECT_TRUE(undo.redo());
    EXPECT_NEAR(app.current().getParameterValue(0), 0.8f, 1e-6);

    // A second start replaces the pending action: the old value is the one at the second start.
    undo.resetHistory();
    level->beginChangeGesture();
    level->setValueNotifyingHost(0.3f);
    level->beginChangeGesture();
    level->setValueNotifyingHost(0.6f);
    level->endChangeGesture();
    // The first start found 0.25 and is lost; the second found 0.3, so a single action with the
    // old value 0.3 remains.
    ASSERT_EQ(undo.getNumActions(), 1);
    EXPECT_NEAR(undo.getAction(0).getParameterOldValue().doubleValue(), 0.3, 1e-6);

    // An end without a start records nothing; changes outside gestures are not recorded.
    level->endChangeGesture();
    level->setValueNotifyingHost(0.2f);
    EXPECT_EQ(undo.getNumActions(), 1);
}

TEST(UndoRedo, MetadataChanges)
{
    TestApplication app;
    auto& undo = app.getUndoRedoHandler();

    EXPECT_TRUE(app.setMetadataValue("Cabinet", Variant("Closed 4x12")).wasOk());
    ASSERT_EQ(undo.getNumActions(), 1);
    EXPECT_TRUE(undo.undo());
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Open 1x12"));
    EXPECT_TRUE(undo.redo());
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));

    // A refused undo changes nothing but still moves the cursor.
    app.vetoedKey = "Cabinet";
    // The redo left the cursor at 0, so this step takes it to -1 although the veto keeps the
    // stored value.
    EXPECT_TRUE(undo.undo());
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
    EXPECT_EQ(undo.getCursor(), -1);

    // A vetoed change records nothing and stores nothing.
    undo.resetHistory();
    app.clearCalls();
    Tavrel::Result const r = app.setMetadataValue("Cabinet", Variant("Other"));
    EXPECT_TRUE(r.failed());
    // The text comes from the test application's veto hook and reaches the caller unchanged.
    EXPECT_TRUE(r.message.equals("Refused"));
    EXPECT_EQ(undo.getNumActions(), 0);
    EXPECT_TRUE(app.metadataCalls.empty());
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
}

TEST(UndoRedo, EveryReloadStartsANewHistory)
{
    TestApplication app;
    auto& undo = app.getUndoRedoHandler();
    app.setMetadataValue("Routing", Variant("MONO"));
    // Proves that the change was recorded; without it the checks after the reload would show
    // nothing.
    ASSERT_TRUE(undo.canUndo());
    app.reloadCurrentProgram();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    // A gesture pending across the reload lands in the new history.
    auto* gain = app.getParameters()[0];
    gain->beginChangeGesture();
    app.reloadCurrentProgram();
    gain->endChangeGesture();
    EXPECT_EQ(undo.getNumActions(), 1);
}
