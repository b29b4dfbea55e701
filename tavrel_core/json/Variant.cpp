/*
 * Holds one value of changeable type, and the ordered sets of named values that make up objects.
 * Scalars sit directly in the payload; strings, objects and arrays are heap objects owned by one
 * variant and freed by deleteData. The type tag says which payload member is valid, so tag and
 * payload must change together. Assignments allow for a source that lies inside the tree being
 * replaced, which is why they copy or take it before anything is freed.
 */
#include "tavrel_core/json/Variant.h"

#include <cstring>
#include <utility>

namespace Tavrel
{

// NamedVariantSet::get returns a reference to this object for absent names, and array assignment
// uses it to fill new slots.
Variant const Variant::null;

//==================================================================================================
Variant::Variant(char const* text) : type(Type::String), payload()
{
    payload.string = new String(text);
}

Variant::Variant(String const& text) : type(Type::String), payload()
{
    payload.string = new String(text);
}

Variant::Variant(NamedVariantSet const& object) : type(Type::Object), payload()
{
    payload.object = new NamedVariantSet(object);
}

Variant::Variant(Array<Variant> const& array) : type(Type::Array), payload()
{
    payload.array = new Array<Variant>(array);
}

// Builds the empty value of a type, so Type::Array gives an array without elements, not a null.
// The tag starts as Null and is set last, once the payload matches it; an unknown type leaves the
// variant null.
Variant::Variant(Type emptyValueType) : type(Type::Null), payload()
{
    switch (emptyValueType)
    {
        case Type::Boolean:
            payload.boolean = false;
            break;
        case Type::Integer:
            payload.integer = 0;
            break;
        case Type::Double:
            payload.real = 0.0;
            break;
        case Type::String:
            payload.string = new String();
            break;
        case Type::Object:
            payload.object = new NamedVariantSet();
            break;
        case Type::Array:
            payload.array = new Array<Variant>();
            break;
        case Type::Null:
        default:
            return;
    }
    type = emptyValueType;
}

Variant::Variant(Variant const& other) : type(Type::Null), payload()
{
    switch (other.type)
    {
        case Type::String:
            // Heap values need an object of their own: copying just the pointer would make two
            // variants delete the same one.
            payload.string = new String(*other.payload.string);
            break;
        case Type::Object:
            payload.object = new NamedVariantSet(*other.payload.object);
            break;
        case Type::Array:
            payload.array = new Array<Variant>(*other.payload.array);
            break;
        case Type::Null:
        case Type::Boolean:
        case Type::Integer:
        case Type::Double:
        default:
            payload = other.payload;
            break;
    }
    type = other.type;
}

void Variant::deleteData() noexcept
{
    // The variant is left null, so a second release (the destructor after an explicit call)
    // frees nothing twice.
    switch (type)
    {
        case Type::String:
            delete payload.string;
            break;
        case Type::Object:
            delete payload.object;
            break;
        case Type::Array:
            delete payload.array;
            break;
        case Type::Null:
        case Type::Boolean:
        case Type::Integer:
        case Type::Double:
        default:
            break;
    }
    type = Type::Null;
    payload = Payload();
}

// Ownership travels with the pointers. Nothing is allocated or freed, so the exchange cannot fail,
// and the assignments use it as their last step.
void Variant::swapWith(Variant& other) noexcept
{
    std::swap(type, other.type);
    std::swap(payload, other.payload);
}

// Frees a heap value before the tag changes, while the tag still tells what to delete. The caller
// must store the matching payload member right afterwards.
void Variant::setScalarType(Type newType) noexcept
{
    if (type != newType)
    {
        deleteData();
        type = newType;
    }
}

//==================================================================================================
Variant& Variant::operator=(Variant const& other)
{
    if (&other == this)
        return *this;
    Variant copy(other); // before anything is freed: `other` may live inside this tree
    // The old value is now in the local copy and is freed when that goes out of scope. If copying
    // throws, this variant has not been touched.
    swapWith(copy);
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (&other == this)
        return *this;
    // The value is lifted out of the source first, so a child can be moved onto its own parent:
    // the old tree dies with the local variable, after the child's value has left it.
    Variant taken(std::move(other));
    swapWith(taken);
    return *this;
}

Variant& Variant::operator=(bool value) noexcept
{
    setScalarType(Type::Boolean);
    payload.boolean = value;
    return *this;
}

Variant& Variant::operator=(int value) noexcept
{
    setScalarType(Type::Integer);
    payload.integer = value;
    return *this;
}

Variant& Variant::operator=(double value) noexcept
{
    setScalarType(Type::Double);
    payload.real = value;
    return *this;
}

Variant& Variant::operator=(char const* text)
{
    return *this = String(text);
}

Variant& Variant::operator=(String const& text)
{
    // An existing String object is kept and assigned to; a new one is allocated just when the type
    // changes.
    if (type == Type::String)
    {
        *payload.string = text;
        return *this;
    }
    auto* fresh = new String(text); // `text` may be a name inside this tree
    deleteData();
    type = Type::String;
    payload.string = fresh;
    return *this;
}

Variant& Variant::operator=(NamedVariantSet const& object)
{
    // Between two objects the set's own assignment does the work, including the cases of the same
    // set and of a set nested in this one.
    if (type == Type::Object)
    {
        *payload.object = object;
        return *this;
    }
    // The source may belong to the tree that is about to be freed, such as an object among the
    // elements of the array held here, so it is copied first.
    auto* fresh = new NamedVariantSet(object);
    deleteData();
    type = Type::Object;
    payload.object = fresh;
    return *this;
}

Variant& Variant::operator=(Array<Variant> const& array)
{
    if (type == Type::Array)
    {
        Array<Variant>& mine = *payload.array;
        if (&mine == &array)
            return *this;
        // The source may be an array inside this one: copy it before emptying this one.
        Array<Variant> copy(array);
        mine.clearAndEnsureCapacity(copy.size());
        for (int i = 0; i < copy.size(); ++i)
        {
            // The array was just emptied, so the added null has index i. Swapping the copied
            // element into it avoids a second copy and leaves the null behind in the local array.
            mine.add(null);
            mine[i].swapWith(copy[i]);
        }
        return *this;
    }
    // As for objects, the copy must exist before deleteData, which may free the source.
    auto* fresh = new Array<Variant>(array);
    deleteData();
    type = Type::Array;
    payload.array = fresh;
    return *this;
}

//==================================================================================================
Variant::operator String() const
{
    return *payload.string;
}

Variant::operator NamedVariantSet() const
{
    return *payload.object;
}

Variant::operator Array<Variant>() const
{
    return *payload.array;
}

bool Variant::operator==(Variant const& other) const
{
    // Types are never converted for a comparison: the integer 1 and the double 1.0 are unequal.
    if (type != other.type)
        return false;
    switch (type)
    {
        case Type::Boolean:
            return payload.boolean == other.payload.boolean;
        case Type::Integer:
            return payload.integer == other.payload.integer;
        case Type::Double:
            // An exact comparison without tolerance; a NaN is unequal even to itself.
            return payload.real == other.payload.real;
        case Type::String:
            return payload.string->equals(*other.payload.string);
        case Type::Object:
        {
            NamedVariantSet const& a = *payload.object;
            NamedVariantSet const& b = *other.payload.object;
            if (&a == &b)
                return true;
            if (a.size() != b.size())
                return false;
            // Members are compared position by position, so a:1, b:2 differs from b:2, a:1
            // although both hold the same members.
            for (int i = 0; i < a.size(); ++i)
            {
                if (!(a[i] == b[i]))
                    return false;
            }
            return true;
        }
        case Type::Array:
            return payload.array->equals(*other.payload.array);
        // A null variant compares unequal to everything, another null included; test the type to
        // find out whether a value is null.
        case Type::Null:
        default:
            return false;
    }
}

//==================================================================================================
NamedVariant& NamedVariant::operator=(NamedVariant const& other)
{
    if (&other == this)
        return *this;
    // The name must be taken first: the source may live inside this member's value, and assigning
    // the value can free it.
    name = other.name;
    value = other.value;
    return *this;
}

bool NamedVariant::operator==(NamedVariant const& other) const
{
    return name.equals(other.name) && value == other.value;
}

//==================================================================================================
NamedVariantSet& NamedVariantSet::operator=(NamedVariantSet const& other)
{
    if (&other == this)
        return *this;
    // The other set may be nested inside this one: copy it before this one is emptied, then move
    // the copied members over bit for bit (members are relocatable).
    NamedVariantSet copy(other);
    clearAndEnsureCapacity(copy.count);
    // The bytes carry the ownership over without running a constructor, which is why this set had
    // to be emptied first.
    std::memcpy(static_cast<void*>(block.data), static_cast<void const*>(copy.block.data),
                static_cast<std::size_t>(copy.count) * sizeof(NamedVariant));
    count = copy.count;
    // These members now belong to this set, so the local copy is wiped and its count set to 0;
    // otherwise its destructor would release them a second time.
    std::memset(static_cast<void*>(copy.block.data), 0, static_cast<std::size_t>(copy.count) * sizeof(NamedVariant));
    copy.count = 0;
    return *this;
}

int NamedVariantSet::indexOfName(String const& name) const noexcept
{
    // A null name matches no member, so set() under a null name appends instead of replacing.
    if (name.isNull())
        return -1;
    for (int i = 0; i < count; ++i)
    {
        if (block.data[i].name.equals(name))
            return i;
    }
    return -1;
}

bool NamedVariantSet::set(String const& name, Variant const& value)
{
    int const index = indexOfName(name);
    // A known name keeps its position: setting a in a set of a, b changes the value and leaves the
    // order and the size alone.
    if (index >= 0)
    {
        block.data[index].value = value;
        return true;
    }
    return insertLast(NamedVariant(name, value));
}

bool NamedVariantSet::set(String const& name, Variant&& value)
{
    int const index = indexOfName(name);
    if (index >= 0)
    {
        block.data[index].value = std::move(value);
        return true;
    }
    // Reached just for names not found above; appending does not check for duplicates itself.
    appendMember(name, std::move(value));
    return true;
}

void NamedVariantSet::appendMember(String const& name, Variant&& value)
{
    // An empty member is appended and the value moved into it: no deep copy. The value is taken
    // first, as the append may move this set's members (the value may be one of them).
    Variant taken(std::move(value));
    // The name is copied for the same reason as the value: it may be the name of a member that the
    // append moves.
    String const memberName(name);
    insertLast(NamedVariant());
    // Looked up after the insertion, since an earlier reference could point into the old block;
    // the new member is the last one.
    NamedVariant& member = block.data[count - 1];
    member.name = memberName;
    member.value = std::move(taken);
}

// An absent name and a stored null give the same answer; indexOfName tells them apart. The
// reference to a found value should not be kept across changes to the set, which may move its
// members.
Variant const& NamedVariantSet::get(String const& name) const noexcept
{
    int const index = indexOfName(name);
    return index >= 0 ? block.data[index].value : Variant::null;
}

} // namespace Tavrel
