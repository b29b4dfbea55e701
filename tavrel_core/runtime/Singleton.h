#pragma once

#include "tavrel_core/containers/Uncopyable.h"

namespace Tavrel
{

/** Base of the process-wide classes: one instance, built on the first call of getInstance() and
    destroyed at process exit. A singleton class derives from its working class and from
    Singleton<Self> and has no constructor of its own:

        class PopupLookAndFeel : public PopupLookAndFeelImpl, public Tavrel::Singleton<PopupLookAndFeel> {};

    The argument may be const-qualified (Singleton<Properties const>): the instance is then
    read-only.

    Construction is thread-safe: when several threads make the first call at once, exactly one
    builds the instance and the others wait until it is ready. If construction throws, no
    instance exists and the next call tries again. The instance is shared by every plug-in
    instance of the process. */
template <typename T>
class Singleton : private Uncopyable
{
public:
    static T& getInstance()
    {
        static T instance;
        return instance;
    }

protected:
    Singleton() noexcept {}
    ~Singleton() = default;
};

} // namespace Tavrel
