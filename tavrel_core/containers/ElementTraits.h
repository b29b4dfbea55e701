#pragma once

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

// Index and count checks of the containers. The containers trust their callers; these checks
// only exist to catch misuse while developing and in tests. They are on in builds without
// NDEBUG and can be forced on (or off) by defining TAVREL_CONTAINER_CHECKS to 1 (or 0) before
// the first include. Either way they cost nothing in a release build.
#ifndef TAVREL_CONTAINER_CHECKS
#ifdef NDEBUG
#define TAVREL_CONTAINER_CHECKS 0
#else
#define TAVREL_CONTAINER_CHECKS 1
#endif
#endif

namespace Tavrel
{
namespace Detail
{
[[noreturn]] inline void containerCheckFailed(char const* expression, char const* file, int line) noexcept
{
    std::fprintf(stderr, "Tavrel container check failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}
} // namespace Detail
} // namespace Tavrel

#if TAVREL_CONTAINER_CHECKS
#define TAVREL_CONTAINER_CHECK(condition)                                                                              \
    ((condition) ? static_cast<void>(0) : ::Tavrel::Detail::containerCheckFailed(#condition, __FILE__, __LINE__))
#else
#define TAVREL_CONTAINER_CHECK(condition) static_cast<void>(0)
#endif

namespace Tavrel
{

/** Whether a type may live in the containers' storage.

    The arrays move their elements between slots bit for bit (realloc on growth, memmove when a
    gap opens or closes), without running a constructor or destructor. A type qualifies only when
    its objects stay valid after their bytes have moved to another address: no pointer into the
    object itself and no registration of its own address anywhere.

    Trivially copyable types qualify automatically. A class type with its own copy, assignment or
    destruction qualifies only when it says so, either by specialising this trait

        template <> struct Tavrel::IsRelocatable<MyType> : std::true_type {};

    (or TAVREL_DECLARE_RELOCATABLE(MyType) at global scope), or by declaring the member type
    `using TavrelRelocatable = std::true_type;`. Types such as std::string, which keep a pointer
    into themselves, must never be declared relocatable. */
template <typename T, typename = void>
struct IsRelocatable : std::is_trivially_copyable<T>
{};

template <typename T>
struct IsRelocatable<T, std::void_t<typename T::TavrelRelocatable>> : T::TavrelRelocatable
{};

/** Element kinds of the containers: plain elements (numbers, enumerations, pointers and records
    of such values) are copied bit for bit and have nothing to destroy; every other element is an
    object element, copy-constructed into empty slots, assigned over live ones and destroyed in
    place. */
template <typename T>
struct IsPlainElement
    : std::integral_constant<bool, std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value>
{};

namespace Detail
{
template <typename T, typename = void>
struct HasEqualsMember : std::false_type
{};

template <typename T>
struct HasEqualsMember<T, std::void_t<decltype(bool(std::declval<T const&>().equals(std::declval<T const&>())))>>
    : std::true_type
{};

template <typename T, typename = void>
struct HasEqualityOperator : std::false_type
{};

template <typename T>
struct HasEqualityOperator<T, std::void_t<decltype(bool(std::declval<T const&>() == std::declval<T const&>()))>>
    : std::true_type
{};
} // namespace Detail

/** Element equality of the containers. The stored element is always the left operand.

    A type with a member `bool equals(T const&) const` is compared with it (strings, arrays);
    otherwise `operator==` is used (numbers, pointers, variants, records). A type may specialise
    this struct to fix its equality explicitly. Equality need not be reflexive: an element that
    is unequal to itself (a null string, a NaN member) is never found or counted. */
template <typename T, typename = void>
struct ElementEquality
{
    static bool equal(T const& stored, T const& other)
    {
        if constexpr (Detail::HasEqualsMember<T>::value)
            return stored.equals(other);
        else
        {
            static_assert(Detail::HasEqualityOperator<T>::value,
                          "Container element types need an equality: a member equals(T const&) const or operator==");
            return stored == other;
        }
    }
};

} // namespace Tavrel

#define TAVREL_DECLARE_RELOCATABLE(...)                                                                                \
    template <>                                                                                                        \
    struct Tavrel::IsRelocatable<__VA_ARGS__> : std::true_type                                                         \
    {}
