#pragma once

#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/LinkedList.h"

namespace Tavrel
{

/** A hash map that also keeps its entries in order: insertion order (oldest first) or, with the
    access-order flag, most recently used first, where reading through get() and replacing
    through put() count as uses. The hooks of HashMap maintain the order list; visit index 0 to
    size − 1 of getOrder() (or use forEachInOrder) to see the entries in that order. The order
    survives resizes, copies and assignment. */
template <typename K, typename V, typename HashGenerator = DefaultHashGenerator>
class LinkedHashMap : public HashMap<K, V, HashGenerator>
{
    using Base = HashMap<K, V, HashGenerator>;

public:
    using Entry = typename Base::Entry;

    explicit LinkedHashMap(int capacity = 16, float mapLoadFactor = 0.75f, bool accessOrdered = false)
        : Base(capacity, mapLoadFactor),
          accessOrder(accessOrdered)
    {}

    /** A copy with the same table, the same order and the same ordering mode. */
    LinkedHashMap(LinkedHashMap const& other) : Base(other), accessOrder(other.accessOrder)
    {
        other.order.forEach([this](Entry* const& e) { order.add(this->findEntry(e->key)); });
    }

    /** Removes every entry, takes the other map's load factor, threshold and ordering mode and
        puts its entries so that the order list ends up the same as the other's. */
    LinkedHashMap& operator=(LinkedHashMap const& other)
    {
        if (&other == this)
            return *this;
        this->clear();
        this->loadFactor = other.loadFactor;
        this->threshold = other.threshold;
        accessOrder = other.accessOrder;
        if (accessOrder)
        {
            // Each new entry goes to index 0: put the least recently used one first.
            for (Node* node = other.order.getHead(); node != nullptr; node = node->next)
                this->put(node->value->key, node->value->value);
        }
        else
        {
            other.order.forEach([this](Entry* const& e) { this->put(e->key, e->value); });
        }
        return *this;
    }

    ~LinkedHashMap() override { order.clear(); }

    bool isAccessOrdered() const noexcept { return accessOrder; }

    /** The entries in order: index 0 is the oldest insertion (or the most recently used). */
    LinkedList<Entry*> const& getOrder() const noexcept { return order; }

    /** Calls `visit(entry)` for every entry in order. No hook is called. */
    template <typename Visitor>
    void forEachInOrder(Visitor&& visit) const
    {
        order.forEach([&visit](Entry* const& e) { visit(static_cast<Entry const&>(*e)); });
    }

    /** Rebuilds the table as HashMap does, but puts the entries in list order into a fresh
        linked map, so the new list has the same order; this map keeps its ordering mode. */
    void resize(int newCapacity) override
    {
        LinkedHashMap fresh(newCapacity, this->loadFactor, false);
        order.forEach([&fresh](Entry* const& e) { fresh.put(e->key, e->value); });
        this->swapFields(fresh);
        order.swapWith(fresh.order);
        // `fresh` now holds the old list and the old entries; its destruction frees both.
    }

protected:
    using Node = typename LinkedList<Entry*>::Node;

    void onEntryAdd(Entry* entry) const override
    {
        if (accessOrder)
            order.insert(0, entry);
        else
            order.add(entry);
    }

    void onEntryGet(Entry* entry) const override
    {
        if (!accessOrder)
            return;
        int const index = order.indexOf(entry);
        if (index <= 0)
            return;
        order.remove(index);
        order.insert(0, entry);
    }

    void onEntrySet(Entry* entry) const override { this->onEntryGet(entry); }

    void onEntryRemove(Entry* entry) const override { order.removeValue(entry); }

private:
    mutable LinkedList<Entry*> order;
    bool accessOrder;
};

} // namespace Tavrel
