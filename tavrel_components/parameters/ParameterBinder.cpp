/*
 * Keeps two-way lookup tables that pair a source with a target, once for integer indices and once
 * for metadata strings. Adding or removing a pair touches both the forward and the reverse table,
 * so a lookup from either side is a single map access with no search. The overloads with a
 * fallback ask the matching "has" method first and then the plain getter. FalseParameterBinder
 * answers the same lookups as if nothing were ever bound, so its callers need no separate case for
 * a missing mapping.
 */
#include "tavrel_components/parameters/ParameterBinder.h"

namespace Tavrel
{

ParameterBinder::ParameterBinder()
    : forwardBindings(16, 0.75f),
      reverseBindings(16, 0.75f),
      forwardMetadataBindings(16, 0.75f),
      reverseMetadataBindings(16, 0.75f)
{}

ParameterBinder::~ParameterBinder() = default;

// After addBinding(3, 7), the forward lookup of 3 gives 7 and the reverse lookup of 7 gives 3.
void ParameterBinder::addBinding(int source, int target)
{
    forwardBindings.put(source, target);
    reverseBindings.put(target, source);
}

// Pass the same pair that was added: each table is cleared by its own key, and nothing checks here
// that the two belong together.
void ParameterBinder::removeBinding(int source, int target)
{
    forwardBindings.removeEntry(source);
    reverseBindings.removeEntry(target);
}

int ParameterBinder::getForwardBinding(int source) const
{
    return forwardBindings.get(source);
}

int ParameterBinder::getReverseBinding(int target) const
{
    return reverseBindings.get(target);
}

bool ParameterBinder::hasForwardBinding(int source) const
{
    return forwardBindings.containsKey(source);
}

bool ParameterBinder::hasReverseBinding(int target) const
{
    return reverseBindings.containsKey(target);
}

int ParameterBinder::getForwardBinding(int source, int fallback) const
{
    // Testing for the key rather than for a special value lets any integer, 0 and -1 included,
    // serve as a real target.
    return hasForwardBinding(source) ? getForwardBinding(source) : fallback;
}

int ParameterBinder::getReverseBinding(int target, int fallback) const
{
    return hasReverseBinding(target) ? getReverseBinding(target) : fallback;
}

int ParameterBinder::size() const
{
    // Counts bound sources among the integer pairs; metadata pairs are counted by
    // sizeOfMetadata().
    return forwardBindings.getSize();
}

void ParameterBinder::addMetadataBinding(String const& source, String const& target)
{
    forwardMetadataBindings.put(source, target);
    reverseMetadataBindings.put(target, source);
}

void ParameterBinder::removeMetadataBinding(String const& source, String const& target)
{
    forwardMetadataBindings.removeEntry(source);
    reverseMetadataBindings.removeEntry(target);
}

String const& ParameterBinder::getMetadataForwardBinding(String const& source) const
{
    String const* bound = forwardMetadataBindings.getIfPresent(source);
    // An unbound name yields String::null, which gives the returned reference something lasting to
    // refer to.
    return bound != nullptr ? *bound : String::null;
}

String const& ParameterBinder::getMetadataReverseBinding(String const& target) const
{
    String const* bound = reverseMetadataBindings.getIfPresent(target);
    return bound != nullptr ? *bound : String::null;
}

String const& ParameterBinder::getMetadataForwardBinding(String const& source, String const& fallback) const
{
    // The result may refer to the fallback argument itself, so a temporary passed there must not
    // be used beyond the full expression.
    return hasMetadataForwardBinding(source) ? getMetadataForwardBinding(source) : fallback;
}

String const& ParameterBinder::getMetadataReverseBinding(String const& target, String const& fallback) const
{
    return hasMetadataReverseBinding(target) ? getMetadataReverseBinding(target) : fallback;
}

bool ParameterBinder::hasMetadataForwardBinding(String const& source) const
{
    return forwardMetadataBindings.containsKey(source);
}

bool ParameterBinder::hasMetadataReverseBinding(String const& target) const
{
    return reverseMetadataBindings.containsKey(target);
}

int ParameterBinder::sizeOfMetadata() const
{
    return forwardMetadataBindings.getSize();
}

bool ParameterBinder::hasReverseBinding(ParameterBinder const* binder, int target)
{
    // A null binder counts as having no bindings, so callers may pass an optional binder
    // unchecked.
    return binder != nullptr && binder->hasReverseBinding(target);
}

bool ParameterBinder::hasMetadataReverseBinding(ParameterBinder const* binder, String const& target)
{
    return binder != nullptr && binder->hasMetadataReverseBinding(target);
}

// ---- FalseParameterBinder ------------------------------------------------------------------------

int FalseParameterBinder::getForwardBinding(int) const
{
    // The same -1 comes back for every source, in step with hasForwardBinding() always being
    // false.
    return -1;
}

int FalseParameterBinder::getReverseBinding(int) const
{
    return -1;
}

bool FalseParameterBinder::hasForwardBinding(int) const
{
    return false;
}

bool FalseParameterBinder::hasReverseBinding(int) const
{
    return false;
}

int FalseParameterBinder::getForwardBinding(int, int fallback) const
{
    return fallback;
}

int FalseParameterBinder::getReverseBinding(int, int fallback) const
{
    return fallback;
}

String const& FalseParameterBinder::getMetadataForwardBinding(String const&) const
{
    return String::null;
}

String const& FalseParameterBinder::getMetadataReverseBinding(String const&) const
{
    return String::null;
}

String const& FalseParameterBinder::getMetadataForwardBinding(String const&, String const& fallback) const
{
    // Hands back the caller's own string by reference, so it lives only as long as that argument.
    return fallback;
}

String const& FalseParameterBinder::getMetadataReverseBinding(String const&, String const& fallback) const
{
    return fallback;
}

bool FalseParameterBinder::hasMetadataForwardBinding(String const&) const
{
    return false;
}

bool FalseParameterBinder::hasMetadataReverseBinding(String const&) const
{
    return false;
}

} // namespace Tavrel
