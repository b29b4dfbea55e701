/*
 * Links listeners and broadcasters both ways through raw pointers, so whichever is destroyed first
 * removes itself from the other. Each broadcast keeps its position in a record on its own stack
 * frame, chained to the broadcasts it is nested in. removeListener() walks that chain, which lets
 * a listener detach inside onMessage().
 */
#include "tavrel_core/runtime/MessageBroadcaster.h"

namespace Tavrel
{

MessageListener::~MessageListener()
{
    while (broadcasters.size() > 0)
    {
        MessageBroadcaster* const broadcaster = broadcasters.removeLast();
        // Not the virtual detachListener(): an override would then run for a half-destroyed
        // listener.
        broadcaster->removeListener(this);
    }
}

void MessageListener::onMessage(MessageBroadcaster*, Message const&) {}

//==================================================================================================
MessageBroadcaster::~MessageBroadcaster()
{
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->broadcasters.removeFirstOccurence(this);
}

void MessageBroadcaster::attachListener(MessageListener* listener)
{
    if (listener == nullptr)
        return;
    if (listeners.add(listener))
        listener->broadcasters.add(this);
}

void MessageBroadcaster::detachListener(MessageListener* listener)
{
    removeListener(listener);
}

void MessageBroadcaster::removeListener(MessageListener* listener) noexcept
{
    int index = -1;
    for (int i = 0; i < listeners.size(); ++i)
    {
        if (listeners[i] == listener)
        {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    listeners.remove(index);
    // Deliveries in progress keep their place: the listeners after the removed one moved down.
    for (Delivery* delivery = deliveries; delivery != nullptr; delivery = delivery->outer)
    {
        // With next at 2, removing index 0 or 1 lowers it to 1; removing index 2 leaves it, since
        // the following listener has moved into that slot.
        if (index < delivery->next)
            --delivery->next;
    }
    listener->broadcasters.removeFirstOccurence(this);
}

void MessageBroadcaster::broadcastMessage(Message const& message)
{
    Delivery delivery{0, deliveries};
    deliveries = &delivery;
    // Restores the outer delivery even when onMessage() throws.
    struct Unlink
    {
        MessageBroadcaster& broadcaster;
        Delivery& delivery;
        ~Unlink() { broadcaster.deliveries = delivery.outer; }
    } const unlink{*this, delivery};

    // The count is read again before every call: the set may change during the delivery.
    while (delivery.next < listeners.size())
    {
        MessageListener* const listener = listeners[delivery.next];
        // Advanced before the call, so a listener at index 0 that detaches itself brings next from
        // 1 back to 0.
        ++delivery.next;
        listener->onMessage(this, message);
    }
}

} // namespace Tavrel
