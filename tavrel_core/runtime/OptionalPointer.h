#pragma once

namespace Tavrel
{

/** A pointer that may be empty, and says so: lookups that may find nothing return one. It owns
    nothing. Each instantiation has a shared empty value. */
template <typename T>
class OptionalPointer
{
public:
    constexpr OptionalPointer() noexcept = default;
    constexpr explicit OptionalPointer(T* target) noexcept : pointer(target) {}

    /** The empty value of this instantiation. */
    static OptionalPointer const empty;

    bool isEmpty() const noexcept { return pointer == nullptr; }
    bool isPresent() const noexcept { return pointer != nullptr; }

    /** The pointer; null when empty. */
    T* get() const noexcept { return pointer; }
    T* operator->() const noexcept { return pointer; }
    T& operator*() const noexcept { return *pointer; }

    bool operator==(OptionalPointer const& other) const noexcept { return pointer == other.pointer; }
    bool operator!=(OptionalPointer const& other) const noexcept { return pointer != other.pointer; }

private:
    T* pointer = nullptr;
};

// Constant-initialised (the constructor is constexpr): usable from any static initialiser.
template <typename T>
OptionalPointer<T> const OptionalPointer<T>::empty{};

} // namespace Tavrel
