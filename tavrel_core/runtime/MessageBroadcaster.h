#pragma once

#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Set.h"
#include "tavrel_core/containers/Uncopyable.h"

namespace Tavrel
{

class MessageBroadcaster;

/** One message: its kind (numbered by the sending class), the sending class's category and the
    sender's payload record.

    The category is the address of a static text holding the sending class's name, returned by
    that class's nested Message::getCategory(); receivers compare the pointer, never the text.
    The payload belongs to the sender and is valid only while the message is delivered. */
struct Message
{
    Message(int messageType, char const* messageCategory, void* messageData = nullptr) noexcept
        : type(messageType),
          category(messageCategory),
          data(messageData)
    {}

    int type;
    char const* category;
    void* data;
};

/** Receives the messages of the broadcasters it is attached to.

    A listener that is destroyed while still attached detaches itself from every broadcaster on
    the way out, so no broadcaster is left holding a dangling pointer, even when the listener is
    destroyed in the middle of a delivery. */
class MessageListener
{
public:
    MessageListener() noexcept : broadcasters(0) {}

    /** A copy is attached nowhere, whatever the original is attached to. */
    MessageListener(MessageListener const&) noexcept : broadcasters(0) {}
    MessageListener& operator=(MessageListener const&) noexcept { return *this; }

    virtual ~MessageListener();

    /** Called for every message of an attached broadcaster, on the sender's thread. Receivers
        check the broadcaster and the category first, then switch on the type. Does nothing by
        default. */
    virtual void onMessage(MessageBroadcaster* broadcaster, Message const& message);

private:
    friend class MessageBroadcaster;

    /** The broadcasters this listener is attached to. */
    Array<MessageBroadcaster*> broadcasters;
};

/** Synchronous fan-out of messages to attached listeners, in attachment order.

    Listeners are not owned. A listener attached twice is held (and called) once; detaching one
    that is not attached does nothing. Delivery is a direct call per listener, with no queue and
    no allocation; the listener set may change during a delivery: a listener detached before its
    turn is not called, the others are each called once (none is skipped when an earlier one
    detaches), and a listener attached during the delivery receives the message too.

    No locking: attach, detach and broadcast on one broadcaster happen on one thread at a time.
    The broadcaster must not be destroyed while one of its deliveries runs. When it is destroyed
    its listeners are not notified; they merely forget it. Never copied. */
class MessageBroadcaster : private Uncopyable
{
public:
    MessageBroadcaster() = default;
    virtual ~MessageBroadcaster();

    /** Appends the listener unless it is attached already (or null). */
    virtual void attachListener(MessageListener* listener);

    /** Removes the listener; nothing when it is not attached. */
    virtual void detachListener(MessageListener* listener);

    int getNumListeners() const noexcept { return listeners.size(); }
    bool isAttached(MessageListener* listener) const { return listeners.contains(listener); }

protected:
    /** Calls onMessage(this, message) on every attached listener, index 0 first. */
    void broadcastMessage(Message const& message);

private:
    friend class MessageListener;

    /** A delivery in progress: the index of the next listener to call. Nested deliveries (a
        listener that broadcasts through the same broadcaster) form a chain. */
    struct Delivery
    {
        int next;
        Delivery* outer;
    };

    void removeListener(MessageListener* listener) noexcept;

    Set<MessageListener*> listeners;
    Delivery* deliveries = nullptr;
};

} // namespace Tavrel
