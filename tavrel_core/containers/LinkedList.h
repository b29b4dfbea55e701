#pragma once

#include "tavrel_core/containers/ElementTraits.h"

namespace Tavrel
{

/** Doubly linked list of copies of T, addressed by index in the order of addition.

    Index 0 is the oldest node (the tail), index count − 1 the newest (`head`). Reaching index i
    walks count − 1 − i steps from the head, so operations near the newest end are cheap and
    index 0 is the most expensive. Indices are not checked (builds with container checks abort
    on one out of range). */
template <typename T>
class LinkedList
{
public:
    struct Node
    {
        T value;
        /** The neighbour toward the head: the next newer node; null at the head. */
        Node* previous;
        /** The neighbour toward the tail: the next older node; null at the tail. */
        Node* next;
    };

    LinkedList() = default;

    /** An independent list holding copies of the other list's values in the same order. */
    LinkedList(LinkedList const& other)
    {
        for (int i = 0; i < other.count; ++i)
            add(other.get(i));
    }

    LinkedList& operator=(LinkedList const& other)
    {
        if (&other != this)
        {
            LinkedList copy(other);
            swapWith(copy);
        }
        return *this;
    }

    /** Deletes every node, starting at the head. */
    virtual ~LinkedList() { clear(); }

    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count == 0; }

    /** The newest node (index count − 1), or null. */
    Node* getHead() const noexcept { return head; }

    /** Appends: the new node becomes the head with index count. */
    void add(T const& element)
    {
        Node* const node = new Node{element, nullptr, head};
        if (head != nullptr)
            head->previous = node;
        head = node;
        ++count;
    }

    /** Inserts at `index` (0 … count); the nodes from `index` on move one index up. */
    void insert(int index, T const& element)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index <= count);
        if (index == count)
        {
            add(element);
            return;
        }
        Node* const at = nodeAt(index);
        Node* const node = new Node{element, at, at->next};
        if (at->next != nullptr)
            at->next->previous = node;
        at->next = node;
        ++count;
    }

    /** Unlinks and deletes the node at `index`; returns a copy of its value. */
    T remove(int index)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        Node* const node = nodeAt(index);
        T result(node->value);
        unlink(node);
        return result;
    }

    /** Removes the node of lowest index holding a value equal to `element`; false when none. */
    bool removeValue(T const& element)
    {
        Node* found = nullptr;
        for (Node* node = head; node != nullptr; node = node->next)
        {
            if (ElementEquality<T>::equal(node->value, element))
                found = node;
        }
        if (found == nullptr)
            return false;
        unlink(found);
        return true;
    }

    /** The lowest index holding a value equal to `element`, or −1. */
    int indexOf(T const& element) const
    {
        int index = count - 1;
        int found = -1;
        for (Node* node = head; node != nullptr; node = node->next, --index)
        {
            if (ElementEquality<T>::equal(node->value, element))
                found = index;
        }
        return found;
    }

    T& get(int index)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        return nodeAt(index)->value;
    }

    T const& get(int index) const
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        return nodeAt(index)->value;
    }

    /** The oldest node (index 0), or null; found by walking from the head. */
    Node* getTail() const noexcept
    {
        Node* node = head;
        while (node != nullptr && node->next != nullptr)
            node = node->next;
        return node;
    }

    /** Calls `visit(value)` for every value in index order, 0 to count − 1. */
    template <typename Visitor>
    void forEach(Visitor&& visit) const
    {
        for (Node* node = getTail(); node != nullptr; node = node->previous)
            visit(static_cast<T const&>(node->value));
    }

    /** Deletes every node, starting at the head. */
    void clear()
    {
        Node* node = head;
        while (node != nullptr)
        {
            Node* const older = node->next;
            delete node;
            node = older;
        }
        head = nullptr;
        count = 0;
    }

    void swapWith(LinkedList& other) noexcept
    {
        int const c = count;
        count = other.count;
        other.count = c;
        Node* const h = head;
        head = other.head;
        other.head = h;
    }

protected:
    Node* nodeAt(int index) const
    {
        Node* node = head;
        for (int steps = count - 1 - index; steps > 0; --steps)
            node = node->next;
        return node;
    }

    void unlink(Node* node)
    {
        Node* const newer = node->previous;
        Node* const older = node->next;
        if (newer != nullptr)
            newer->next = older;
        if (older != nullptr)
            older->previous = newer;
        if (node == head)
            head = older;
        --count;
        delete node;
    }

    int count = 0;
    Node* head = nullptr;
};

} // namespace Tavrel
