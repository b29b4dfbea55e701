#pragma once

// Which parameter of one component stands for which parameter of another: host parameter indices
// bound to the parameters of a processing chain (forward: source → target), looked up the other way
// by editor panels (reverse: target → source), and the same for metadata keys. Each binding is kept
// once per direction, so both lookups are hash-map look-ups.
//
// Binding a source twice keeps the last target; the reverse map likewise keeps the last source per
// target. Bindings are made while the owner is set up and only read afterwards; there is no lock.

#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/runtime/Singleton.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

class ParameterBinder
{
public:
    ParameterBinder();
    virtual ~ParameterBinder();

    ParameterBinder(ParameterBinder const&) = delete;
    ParameterBinder& operator=(ParameterBinder const&) = delete;

    /** source → target forward and target → source in reverse. */
    virtual void addBinding(int source, int target);

    /** Removes the forward entry of `source` and the reverse entry of `target`, whatever they map
        to; missing entries are ignored. */
    virtual void removeBinding(int source, int target);

    /** The target bound to `source`; the binding must exist (0 when it does not). */
    virtual int getForwardBinding(int source) const;

    /** The source bound to `target`; the binding must exist (0 when it does not). */
    virtual int getReverseBinding(int target) const;

    virtual bool hasForwardBinding(int source) const;
    virtual bool hasReverseBinding(int target) const;

    /** The bound target, or `fallback` when there is none. */
    virtual int getForwardBinding(int source, int fallback) const;

    /** The bound source, or `fallback` when there is none. */
    virtual int getReverseBinding(int target, int fallback) const;

    /** Number of forward index bindings. */
    virtual int size() const;

    virtual void addMetadataBinding(String const& source, String const& target);
    virtual void removeMetadataBinding(String const& source, String const& target);

    /** The bound key; the binding must exist (the null string when it does not). */
    virtual String const& getMetadataForwardBinding(String const& source) const;
    virtual String const& getMetadataReverseBinding(String const& target) const;

    virtual String const& getMetadataForwardBinding(String const& source, String const& fallback) const;
    virtual String const& getMetadataReverseBinding(String const& target, String const& fallback) const;

    virtual bool hasMetadataForwardBinding(String const& source) const;
    virtual bool hasMetadataReverseBinding(String const& target) const;

    /** Number of forward metadata bindings. */
    virtual int sizeOfMetadata() const;

    /** False for no binder, else the binder's answer. */
    static bool hasReverseBinding(ParameterBinder const* binder, int target);
    static bool hasMetadataReverseBinding(ParameterBinder const* binder, String const& target);

private:
    // The maps' get() is not const; the binder's lookups do not change them.
    mutable HashMap<int, int, DefaultHashGenerator> forwardBindings;
    mutable HashMap<int, int, DefaultHashGenerator> reverseBindings;
    mutable HashMap<String, String, DefaultHashGenerator> forwardMetadataBindings;
    mutable HashMap<String, String, DefaultHashGenerator> reverseMetadataBindings;
};

/** A process-wide binder that binds nothing, for panels that address their processor directly: every
    query answers "no binding" (−1, the null string, or the fallback given). */
class FalseParameterBinder : public ParameterBinder, public Singleton<FalseParameterBinder>
{
public:
    int getForwardBinding(int source) const override;
    int getReverseBinding(int target) const override;
    bool hasForwardBinding(int source) const override;
    bool hasReverseBinding(int target) const override;
    int getForwardBinding(int source, int fallback) const override;
    int getReverseBinding(int target, int fallback) const override;

    String const& getMetadataForwardBinding(String const& source) const override;
    String const& getMetadataReverseBinding(String const& target) const override;
    String const& getMetadataForwardBinding(String const& source, String const& fallback) const override;
    String const& getMetadataReverseBinding(String const& target, String const& fallback) const override;
    bool hasMetadataForwardBinding(String const& source) const override;
    bool hasMetadataReverseBinding(String const& target) const override;

    using ParameterBinder::hasMetadataReverseBinding;
    using ParameterBinder::hasReverseBinding;
};

} // namespace Tavrel
