#pragma once

#include "tavrel_core/containers/Array.h"
#include "tavrel_core/text/String.h"

#include <cstdint>
#include <type_traits>

namespace Tavrel
{

class NamedVariantSet;

/** The library's one dynamic value: null, boolean, 32-bit integer, double, string, object (a
    NamedVariantSet) or array (an Array of variants). It is the in-memory form of every JSON
    document and the value of every metadata entry.

    A variant owns its payload: copying copies the whole tree (string buffers are shared, as
    strings always share them). Integers and doubles are distinct types and never equal each
    other. A null variant equals nothing, not even another null variant.

    The typed readers (boolValue(), stringValue(), ...) do not check the type: test it first.
    A variant whose bytes are all zero is null and owns nothing, so the containers may move
    variants bit for bit. */
class Variant
{
public:
    enum class Type : std::int32_t
    {
        Null = 0,
        Boolean = 1,
        Integer = 2,
        Double = 3,
        String = 4,
        Object = 5,
        Array = 6
    };

    using TavrelRelocatable = std::true_type;

    /** The shared null value; lookups that find nothing return a reference to it. */
    static Variant const null;

    //==================================================================================================
    constexpr Variant() noexcept : type(Type::Null), payload() {}

    Variant(bool value) noexcept : type(Type::Boolean), payload() { payload.boolean = value; }
    Variant(int value) noexcept : type(Type::Integer), payload() { payload.integer = value; }
    Variant(double value) noexcept : type(Type::Double), payload() { payload.real = value; }

    /** A string variant holding a copy of the text; a null pointer gives a string variant that
        holds the null string. */
    Variant(char const* text);

    /** A string variant sharing the string's buffer; a null string stays null inside it. */
    Variant(String const& text);

    /** An object or array variant holding a deep copy. */
    Variant(NamedVariantSet const& object);
    Variant(Array<Variant> const& array);

    /** The type's empty value: false, 0, 0.0, a string variant holding the null string, an empty
        object, an empty array with room for 16 elements. Type codes outside 0 to 6 give null. */
    explicit Variant(Type emptyValueType);

    /** A deep copy of the same type. */
    Variant(Variant const& other);

    /** Takes the other's payload; the other becomes null. */
    Variant(Variant&& other) noexcept : type(other.type), payload(other.payload)
    {
        other.type = Type::Null;
        other.payload = Payload();
    }

    ~Variant() { deleteData(); }

    /** Frees the payload of a string, object or array variant (members and elements
        recursively) and leaves the variant null. */
    void deleteData() noexcept;

    //==================================================================================================
    /** Nothing on self-assignment; otherwise the source is copied before the old payload is
        freed, so a variant may be assigned a value that lives inside its own tree. */
    Variant& operator=(Variant const& other);
    Variant& operator=(Variant&& other) noexcept;

    Variant& operator=(bool value) noexcept;
    Variant& operator=(int value) noexcept;
    Variant& operator=(double value) noexcept;
    /** A string variant with the text (without this overload a C text would become a bool). */
    Variant& operator=(char const* text);
    /** Assigns into the held string when this is a string variant. */
    Variant& operator=(String const& text);
    /** Assigns into the held object when this is an object variant. */
    Variant& operator=(NamedVariantSet const& object);
    /** Refills the held array when this is an array variant (nothing when it is that array). */
    Variant& operator=(Array<Variant> const& array);

    //==================================================================================================
    Type getType() const noexcept { return type; }

    bool isNull() const noexcept { return type == Type::Null; }
    bool isBoolean() const noexcept { return type == Type::Boolean; }
    bool isInteger() const noexcept { return type == Type::Integer; }
    bool isDouble() const noexcept { return type == Type::Double; }
    bool isString() const noexcept { return type == Type::String; }
    bool isObject() const noexcept { return type == Type::Object; }
    bool isArray() const noexcept { return type == Type::Array; }
    /** Integer or double. */
    bool isNumeric() const noexcept { return type == Type::Integer || type == Type::Double; }

    /** The payload read as that type, with no check and no conversion. */
    bool boolValue() const noexcept { return payload.boolean; }
    int intValue() const noexcept { return payload.integer; }
    double doubleValue() const noexcept { return payload.real; }

    /** The held string, object or array. Only for a variant of that type. */
    String& stringValue() noexcept;
    String const& stringValue() const noexcept;
    NamedVariantSet& objectValue() noexcept;
    NamedVariantSet const& objectValue() const noexcept;
    Array<Variant>& arrayValue() noexcept;
    Array<Variant> const& arrayValue() const noexcept;

    /** The boolean payload. */
    explicit operator bool() const noexcept { return payload.boolean; }

    /** Copies of the held string (sharing its buffer), object or array; no check. */
    operator String() const;
    operator NamedVariantSet() const;
    operator Array<Variant>() const;

    /** False when the types differ or both are null. Booleans, integers: equal values; doubles:
        numeric equality (NaN equals nothing, 0.0 equals -0.0); strings: String::equals; objects:
        the same members with equal names and values in the same order; arrays: element-wise. */
    bool operator==(Variant const& other) const;
    bool operator!=(Variant const& other) const { return !(*this == other); }

    /** Exchanges the contents of two variants; nothing is copied. */
    void swapWith(Variant& other) noexcept;

private:
    union Payload
    {
        constexpr Payload() noexcept : pointer(nullptr) {}
        void* pointer;
        bool boolean;
        std::int32_t integer;
        double real;
        String* string;
        NamedVariantSet* object;
        Array<Variant>* array;
    };

    void setScalarType(Type newType) noexcept;

    Type type;
    Payload payload;
};

//======================================================================================================
/** A name and a value: one member of a NamedVariantSet. Copies share the name's buffer and copy
    the value deeply. Two members are equal when both names are non-null and equal and the values
    are equal. All-zero bytes are a null name with a null value. */
class NamedVariant
{
public:
    using TavrelRelocatable = std::true_type;

    NamedVariant() = default;
    NamedVariant(String const& memberName, Variant const& memberValue) : name(memberName), value(memberValue) {}
    NamedVariant(String const& memberName, Variant&& memberValue) : name(memberName), value(std::move(memberValue)) {}
    NamedVariant(NamedVariant const& other) = default;
    NamedVariant(NamedVariant&& other) noexcept = default;
    NamedVariant& operator=(NamedVariant const& other);
    NamedVariant& operator=(NamedVariant&& other) noexcept = default;
    ~NamedVariant() = default;

    String const& getName() const noexcept { return name; }
    Variant& getVariant() noexcept { return value; }
    Variant const& getVariant() const noexcept { return value; }

    bool operator==(NamedVariant const& other) const;
    bool operator!=(NamedVariant const& other) const { return !(*this == other); }

private:
    friend class NamedVariantSet;

    String name;
    Variant value;
};

//======================================================================================================
/** The JSON object: an ordered list of named variants. Members keep their insertion order; names
    compare exactly (String::equals), so a null name is never found. Names stay unique as long as
    members are added with set().

    Lookups are linear scans. */
class NamedVariantSet : public Array<NamedVariant>
{
    using Members = Array<NamedVariant>;

public:
    /** An empty set without storage. */
    NamedVariantSet() : Members(0) {}

    /** Copies every member in order; the copy has the source's capacity. */
    NamedVariantSet(NamedVariantSet const& other) = default;

    /** Nothing on self-assignment; otherwise the members become copies of the other's, in order.
        The other set may live inside this one's tree. */
    NamedVariantSet& operator=(NamedVariantSet const& other);

    ~NamedVariantSet() override = default;

    using Members::set;

    /** Replaces the value of the first member named `name`; appends a new member when there is
        none. Returns true. */
    bool set(String const& name, Variant const& value);
    bool set(String const& name, Variant&& value);

    /** The value of the first member named `name`; Variant::null when there is none or the name
        is null. */
    Variant const& get(String const& name) const noexcept;

    /** Whether a member of that name exists (false for a null name). */
    bool contains(String const& name) const noexcept { return indexOfName(name) >= 0; }

    /** Index of the first member named `name`, or -1. */
    int indexOfName(String const& name) const noexcept;

    String const& getNameAt(int index) const noexcept { return (*this)[index].name; }
    Variant const& getVariantAt(int index) const noexcept { return (*this)[index].value; }
    Variant& getVariantAt(int index) noexcept { return (*this)[index].value; }

    /** The members in insertion order. */
    Members& getProperties() noexcept { return *this; }
    Members const& getProperties() const noexcept { return *this; }

    /** Appends a member without looking for the name: only for a name the caller knows to be
        new (the JSON reader, which keeps its own index of the names it has read). */
    void appendMember(String const& name, Variant&& value);
};

//======================================================================================================
inline String& Variant::stringValue() noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::String);
    return *payload.string;
}

inline String const& Variant::stringValue() const noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::String);
    return *payload.string;
}

inline NamedVariantSet& Variant::objectValue() noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::Object);
    return *payload.object;
}

inline NamedVariantSet const& Variant::objectValue() const noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::Object);
    return *payload.object;
}

inline Array<Variant>& Variant::arrayValue() noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::Array);
    return *payload.array;
}

inline Array<Variant> const& Variant::arrayValue() const noexcept
{
    TAVREL_CONTAINER_CHECK(type == Type::Array);
    return *payload.array;
}

} // namespace Tavrel
