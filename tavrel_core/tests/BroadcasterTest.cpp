// Under test: MessageBroadcaster.

#include "tavrel_core/runtime/MessageBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Tavrel;

namespace
{
/** A sending class as the application's are: a nested Message type with a static category. */
class Sender : public MessageBroadcaster
{
public:
    struct Message
    {
        static char const* getCategory()
        {
            // The local static gives every call the same address, so a test can compare categories
            // as pointers.
            static char const* const category = "Sender";
            return category;
        }
    };

    void send(int type, void* data = nullptr) { broadcastMessage(Tavrel::Message(type, Message::getCategory(), data)); }
};

class Recorder : public MessageListener
{
public:
    Recorder(std::string listenerName, std::vector<std::string>& sharedLog)
        : name(std::move(listenerName)),
          log(sharedLog)
    {}

    // The entry is logged before the action runs, so it stays even if the action detaches this
    // recorder. The action must remain the last step: it may destroy the recorder, after which no
    // member can be touched.
    void onMessage(MessageBroadcaster* broadcaster, Message const& message) override
    {
        lastBroadcaster = broadcaster;
        lastCategory = message.category;
        lastData = message.data;
        log.push_back(name + ":" + std::to_string(message.type));
        if (action)
            action(message);
    }

    std::string name;
    // Recorders of one test write to one log, so its order shows the order of calls across
    // listeners.
    std::vector<std::string>& log;
    std::function<void(Message const&)> action;
    MessageBroadcaster* lastBroadcaster = nullptr;
    char const* lastCategory = nullptr;
    void* lastData = nullptr;
};

using Log = std::vector<std::string>;
} // namespace

TEST(Broadcaster, DeliversInAttachmentOrderWithSenderCategoryAndData)
{
    Log log;
    Sender sender;
    Recorder a("A", log), b("B", log), c("C", log);
    sender.attachListener(&a);
    sender.attachListener(&b);
    sender.attachListener(&c);
    int payload = 5;
    sender.send(7, &payload);
    EXPECT_EQ(log, (Log{"A:7", "B:7", "C:7"}));
    EXPECT_EQ(c.lastBroadcaster, &sender);
    EXPECT_EQ(c.lastCategory, Sender::Message::getCategory()); // the same pointer on every call
    EXPECT_EQ(c.lastData, &payload);
}

TEST(Broadcaster, AttachOnceDetachAndIgnoredCalls)
{
    Log log;
    Sender sender;
    Recorder a("A", log), b("B", log);
    sender.attachListener(&a);
    sender.attachListener(&a);
    sender.attachListener(nullptr);
    EXPECT_EQ(sender.getNumListeners(), 1);
    sender.send(1);
    EXPECT_EQ(log, (Log{"A:1"}));

    sender.detachListener(&b); // never attached
    EXPECT_EQ(sender.getNumListeners(), 1);
    sender.detachListener(&a);
    sender.detachListener(&a);
    EXPECT_FALSE(sender.isAttached(&a));
    sender.send(2);
    EXPECT_EQ(log, (Log{"A:1"}));

    // A was detached above, so attaching it again puts it behind B instead of back in its old
    // first place.
    sender.attachListener(&b);
    sender.attachListener(&a);
    sender.send(3);
    EXPECT_EQ(log, (Log{"A:1", "B:3", "A:3"}));
}

TEST(Broadcaster, ChangesDuringADelivery)
{
    struct Case
    {
        char const* what;
        // Receives the sender and recorders A to D, with A, B and C already attached and D not. It
        // only installs an action, which runs later, inside send.
        std::function<void(Sender&, Recorder&, Recorder&, Recorder&, Recorder&)> setUp;
        Log firstDelivery;
        Log secondDelivery;
    };
    std::vector<Case> const cases = {
        {"a listener detaching itself misses later messages, the next is not skipped",
         [](Sender& s, Recorder&, Recorder& b, Recorder&, Recorder&) {
             b.action = [sp = &s, bp = &b](Message const&) { sp->detachListener(bp); };
         },
         {"A:1", "B:1", "C:1"},
         {"A:2", "C:2"}},
        {"detaching an earlier listener skips nobody",
         [](Sender& s, Recorder& a, Recorder& b, Recorder&, Recorder&) {
             // In the list A, B, C, B stands at index 1. Removing A moves C from index 2 to 1, so
             // a delivery that simply went on to index 2 would miss it.
             b.action = [sp = &s, ap = &a](Message const&) { sp->detachListener(ap); };
         },
         {"A:1", "B:1", "C:1"},
         {"B:2", "C:2"}},
        {"a listener detached before its turn is not called",
         [](Sender& s, Recorder& a, Recorder&, Recorder& c, Recorder&) {
             a.action = [sp = &s, cp = &c](Message const&) { sp->detachListener(cp); };
         },
         {"A:1", "B:1"},
         {"A:2", "B:2"}},
        {"a listener attached during the delivery receives the message",
         [](Sender& s, Recorder& a, Recorder&, Recorder&, Recorder& d) {
             // D goes behind C, which the delivery has yet to reach, so it gets message 1 as well.
             // The action runs again for message 2; a second entry for D would then log D:2 twice.
             a.action = [sp = &s, dp = &d](Message const&) { sp->attachListener(dp); };
         },
         {"A:1", "B:1", "C:1", "D:1"},
         {"A:2", "B:2", "C:2", "D:2"}},
        {"detaching everyone stops the delivery",
         [](Sender& s, Recorder& a, Recorder& b, Recorder& c, Recorder&) {
             a.action = [sp = &s, ap = &a, bp = &b, cp = &c](Message const&) {
                 sp->detachListener(ap);
                 sp->detachListener(bp);
                 sp->detachListener(cp);
             };
         },
         {"A:1"},
         {}},
    };
    for (auto const& c : cases)
    {
        // Each case gets fresh objects, since actions and detachments would otherwise carry over
        // into the next one.
        Log log;
        Sender sender;
        Recorder a("A", log), b("B", log), cRecorder("C", log), d("D", log);
        sender.attachListener(&a);
        sender.attachListener(&b);
        sender.attachListener(&cRecorder);
        c.setUp(sender, a, b, cRecorder, d);
        sender.send(1);
        EXPECT_EQ(log, c.firstDelivery) << c.what;
        log.clear();
        sender.send(2);
        EXPECT_EQ(log, c.secondDelivery) << c.what;
    }
}

TEST(Broadcaster, NestedDeliveriesKeepTheirPlaces)
{
    Log log;
    Sender sender;
    Recorder a("A", log), b("B", log), c("C", log);
    sender.attachListener(&a);
    sender.attachListener(&b);
    sender.attachListener(&c);
    b.action = [&](Message const& m) {
        // The guard ends the recursion: the inner send reaches B again with type 2, and without
        // the check B would keep sending.
        if (m.type == 1)
        {
            // Removing A leaves B, C. The inner send walks that list from its start, giving B:2
            // and C:2; the outer one then resumes behind B, now at index 0 instead of 1, and gives
            // C:1.
            sender.detachListener(&a);
            sender.send(2); // from inside the first delivery
        }
    };
    sender.send(1);
    EXPECT_EQ(log, (Log{"A:1", "B:1", "B:2", "C:2", "C:1"}));
}

TEST(Broadcaster, ADestroyedListenerDetachesItself)
{
    Log log;
    Sender first, second;
    Recorder a("A", log);
    auto b = std::make_unique<Recorder>("B", log);
    first.attachListener(&a);
    first.attachListener(b.get());
    second.attachListener(b.get());
    // B is attached to two broadcasters and its destruction has to remove it from both; an entry
    // left behind would make the sends below call a dead object.
    b.reset();
    EXPECT_EQ(first.getNumListeners(), 1);
    EXPECT_EQ(second.getNumListeners(), 0);
    first.send(1);
    second.send(2);
    EXPECT_EQ(log, (Log{"A:1"}));
}

TEST(Broadcaster, AListenerDestroyedDuringADelivery)
{
    Log log;
    Sender sender;
    auto a = std::make_unique<Recorder>("A", log);
    auto b = std::make_unique<Recorder>("B", log);
    Recorder c("C", log);
    sender.attachListener(a.get());
    sender.attachListener(b.get());
    sender.attachListener(&c);
    // A destroys itself and B while handling the message: neither is called again, C still is.
    a->action = [&](Message const&) {
        // B goes first because a.reset() destroys the recorder that owns this running lambda, so
        // nothing may follow that call here.
        b.reset();
        a.reset();
    };
    sender.send(1);
    EXPECT_EQ(log, (Log{"A:1", "C:1"}));
    EXPECT_EQ(sender.getNumListeners(), 1);
}

TEST(Broadcaster, ABroadcasterDestroyedFirstIsForgottenWithoutNotice)
{
    Log log;
    Recorder a("A", log);
    {
        // The sender ends with this block while A is still attached, and the unchanged log
        // afterwards shows that A got no call for it.
        Sender sender;
        sender.attachListener(&a);
        sender.send(1);
    }
    EXPECT_EQ(log, (Log{"A:1"}));
    Sender other;
    other.attachListener(&a);
    other.send(2);
    EXPECT_EQ(log, (Log{"A:1", "A:2"}));
    // `a` is destroyed last and touches only `other`, which is still alive.
}

TEST(Broadcaster, ACopiedListenerIsAttachedNowhere)
{
    Log log;
    Sender sender;
    Recorder a("A", log);
    sender.attachListener(&a);
    {
        // The copy shares the log but must not inherit the attachment. Its own name would give it
        // away in the log if it received the message, and its destruction at the end of the block
        // must leave A attached.
        Recorder copy(a);
        copy.name = "copy";
        sender.send(1);
    }
    EXPECT_EQ(log, (Log{"A:1"}));
    EXPECT_EQ(sender.getNumListeners(), 1);
}
