#pragma once

namespace Tavrel
{

/** Private base of classes that must never be copied or assigned (heap blocks, owning
    containers, singletons, file streams). It has no data and no virtual functions. */
class Uncopyable
{
protected:
    Uncopyable() = default;
    ~Uncopyable() = default;

public:
    Uncopyable(Uncopyable const&) = delete;
    Uncopyable& operator=(Uncopyable const&) = delete;
};

} // namespace Tavrel
