#pragma once

// The choices a filter factorizer is built with. The wrapper re-exports each of them under its
// own name (FilterFactorizerWrapper<...>::RootsAssociationPolicy and so on). Values other than
// the named ones are accepted (the enumerations have int as their underlying type) and behave as
// each enumeration's comment says.

namespace Tavrel
{
namespace FilterFactorizerPolicies
{

/** How zeros are paired with poles before the sections are formed. */
struct RootsAssociationPolicy
{
    enum Value : int
    {
        EC = 0,  ///< zero pairs look for a pair of free poles of one kind (both real or both complex)
        FF = 1,  ///< each zero takes the first free pole, pairing up where the kinds require it
        None = 2 ///< (and any other value) no association step: the previous association stays
    };
};

/** The order in which roots are considered, by magnitude. */
struct RootsSortingPolicy
{
    enum Value : int
    {
        Ascending = 0,
        Descending = 1,
        Unsorted = 2 ///< (and any other value) the root finder's order
    };
};

/** What memory the sections of a new cascade start with. */
struct FilterMemoryResetPolicy
{
    enum Value : int
    {
        Inherit = 0,                   ///< (and any value above 2) carried over from the old sections
        Reset = 1,                     ///< zero
        InheritAndClearOnCrossfade = 2 ///< carried over, but cleared when a crossfade starts
    };
};

/** How the factorizer moves from one cascade to the next. */
struct CrossfadePolicy
{
    enum Value : int
    {
        Never = 0,  ///< switch at once on every change
        Linear = 1, ///< (and any value above 2) linear crossfade when the roots moved or regrouped
        Curved = 2  ///< crossfade whose new-cascade weight at position l is l/(9 − 8·l)
    };
};

} // namespace FilterFactorizerPolicies
} // namespace Tavrel
