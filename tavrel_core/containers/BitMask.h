#pragma once

#include <cstdint>

namespace Tavrel
{

/** A set of up to 64 flags held as one 64-bit integer. */
class BitMask
{
public:
    constexpr BitMask() noexcept = default;
    constexpr explicit BitMask(std::uint64_t bits) noexcept : value(bits) {}

    constexpr std::uint64_t getValue() const noexcept { return value; }
    /** Whether every bit of `bits` is set. */
    constexpr bool hasAll(std::uint64_t bits) const noexcept { return (value & bits) == bits; }
    /** Whether any bit of `bits` is set. */
    constexpr bool hasAny(std::uint64_t bits) const noexcept { return (value & bits) != 0; }
    void set(std::uint64_t bits) noexcept { value |= bits; }
    void clear(std::uint64_t bits) noexcept { value &= ~bits; }

    constexpr bool operator==(BitMask other) const noexcept { return value == other.value; }
    constexpr bool operator!=(BitMask other) const noexcept { return value != other.value; }

private:
    std::uint64_t value = 0;
};

} // namespace Tavrel
