#pragma once

// Small element types for the container tests: an instrumented object that counts its copies,
// assignments and destructions, a reference-counted text with a null state, and a plain record.

#include "tavrel_core/containers/Array.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TavrelTest
{

/** Object element that counts what the containers do with it. Its value lives on the heap, so a
    double destruction or a use after destruction shows up under AddressSanitizer. */
struct Counted
{
    using TavrelRelocatable = std::true_type;

    struct Stats
    {
        int constructions = 0; // value constructions
        int copies = 0;        // copy constructions
        int assignments = 0;
        int destructions = 0;
    };

    static Stats& stats()
    {
        static Stats s;
        return s;
    }

    static void resetStats() { stats() = Stats(); }

    /** Objects alive now; never reset, so a test can compare it with the value at its start. */
    static int& alive()
    {
        static int n = 0;
        return n;
    }

    explicit Counted(int v = 0) : value(new int(v))
    {
        ++stats().constructions;
        ++alive();
    }
    Counted(Counted const& other) : value(new int(*other.value))
    {
        ++stats().copies;
        ++alive();
    }
    Counted& operator=(Counted const& other)
    {
        *value = *other.value;
        ++stats().assignments;
        return *this;
    }
    ~Counted()
    {
        // A zero-filled slot (null payload) is an empty object; destroying it must be harmless
        // and is not counted as the destruction of a live one.
        if (value != nullptr)
            --alive();
        delete value;
        ++stats().destructions;
    }

    int get() const { return *value; }
    bool operator==(Counted const& other) const { return *value == *other.value; }

    int* value;
};

/** A shared, reference-counted text with a null state, behaving as the library's string does
    where the containers are concerned: copies share the buffer, the null text (all-zero bytes)
    equals nothing, not even another null text. */
class Text
{
public:
    using TavrelRelocatable = std::true_type;

    Text() = default;
    Text(char const* text)
    {
        if (text != nullptr)
        {
            buffer = new Buffer;
            buffer->text = text;
        }
    }
    Text(Text const& other) : buffer(other.buffer)
    {
        if (buffer != nullptr)
            buffer->references.fetch_add(1);
    }
    Text& operator=(Text const& other)
    {
        if (&other != this && other.buffer != buffer)
        {
            if (other.buffer != nullptr)
                other.buffer->references.fetch_add(1);
            release();
            buffer = other.buffer;
        }
        return *this;
    }
    ~Text() { release(); }

    bool isNull() const { return buffer == nullptr; }
    std::string str() const { return buffer == nullptr ? std::string("<null>") : buffer->text; }
    int references() const { return buffer == nullptr ? 0 : buffer->references.load(); }
    bool sharesBufferWith(Text const& other) const { return buffer != nullptr && buffer == other.buffer; }

    /** h = 31 × h + b over the bytes taken as signed values, 32-bit wrap-around. */
    int hashCode() const
    {
        std::uint32_t h = 0;
        if (buffer != nullptr)
            for (char c : buffer->text)
                h = 31u * h + static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
        return static_cast<int>(h);
    }

    bool equals(Text const& other) const
    {
        return buffer != nullptr && other.buffer != nullptr && buffer->text == other.buffer->text;
    }

private:
    struct Buffer
    {
        std::atomic<int> references{1};
        std::string text;
    };

    void release()
    {
        if (buffer != nullptr && buffer->references.fetch_sub(1) == 1)
            delete buffer;
        buffer = nullptr;
    }

    Buffer* buffer = nullptr;
};

/** A plain record of two doubles and an int, compared member by member (a NaN equals nothing). */
struct Prototype
{
    double a;
    double b;
    int c;
    bool operator==(Prototype const& other) const { return a == other.a && b == other.b && c == other.c; }
};

/** A record whose equality looks at one member only, as the binding records of the system do. */
struct Binding
{
    int type;
    int parameter;
    int message;
    bool operator==(Binding const& other) const { return parameter == other.parameter; }
};

/** A heap object that records its deletion, for the owning containers. */
struct Tracked
{
    explicit Tracked(int trackedId) : id(trackedId) {}
    virtual ~Tracked() { deleted().push_back(id); }

    static std::vector<int>& deleted()
    {
        static std::vector<int> ids;
        return ids;
    }

    int id;
};

/** Deleted through the base's virtual destructor, it records that its own destructor ran. */
struct TrackedDerived : Tracked
{
    explicit TrackedDerived(int trackedId) : Tracked(trackedId) {}
    ~TrackedDerived() override { ++derivedDestructions(); }
    static int& derivedDestructions()
    {
        static int n = 0;
        return n;
    }
};

template <typename T>
bool slotIsZero(T const* slot)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, static_cast<void const*>(slot), sizeof(T));
    for (unsigned char b : bytes)
        if (b != 0)
            return false;
    return true;
}

inline std::string join(Tavrel::Array<Text> const& texts)
{
    std::string out;
    for (int i = 0; i < texts.size(); ++i)
        out += (i > 0 ? " " : "") + texts[i].str();
    return out;
}

inline std::string join(Tavrel::Array<int> const& values)
{
    std::string out;
    for (int i = 0; i < values.size(); ++i)
        out += (i > 0 ? " " : "") + std::to_string(values[i]);
    return out;
}

inline Tavrel::Array<Text> texts(std::initializer_list<char const*> items)
{
    Tavrel::Array<Text> out;
    for (char const* item : items)
        out.add(Text(item));
    return out;
}

inline Tavrel::Array<int> ints(std::initializer_list<int> items)
{
    Tavrel::Array<int> out;
    for (int item : items)
        out.add(item);
    return out;
}

} // namespace TavrelTest
