#pragma once

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{
namespace juce_ext
{

/** Transforms the bytes of the state chunk on their way to and from the host. */
class AudioApplicationStateEncryptor
{
public:
    virtual ~AudioApplicationStateEncryptor() = default;

    /** Plain chunk bytes to stored bytes. */
    virtual Result encrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                           HeapBlock<unsigned char, StandardAllocator>& output) = 0;
    /** Stored bytes back to plain chunk bytes. */
    virtual Result decrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                           HeapBlock<unsigned char, StandardAllocator>& output) = 0;
};

/** Passes the bytes through unchanged: the output is resized to the input's size and receives a
    copy of it. Always succeeds with "OK". */
class DummyAudioApplicationStateEncryptor : public AudioApplicationStateEncryptor
{
public:
    Result encrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                   HeapBlock<unsigned char, StandardAllocator>& output) override;
    Result decrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                   HeapBlock<unsigned char, StandardAllocator>& output) override;
};

} // namespace juce_ext
} // namespace Tavrel
