/*
 * Implements the pass-through state transformer: both directions run the same copy, so decrypting
 * an encrypted block gives back the same bytes.
 */
#include "tavrel_audio/host/AudioApplicationStateEncryptor.h"

#include <cstring>

namespace Tavrel
{
namespace juce_ext
{

namespace
{
Result copyBlock(HeapBlock<unsigned char, StandardAllocator> const& input,
                 HeapBlock<unsigned char, StandardAllocator>& output)
{
    // The output needs its new size before the copy. It must be a different block from the input,
    // because memcpy does not allow overlap.
    output.reallocate(input.capacity);
    if (input.capacity > 0)
        std::memcpy(output.data, input.data, static_cast<std::size_t>(input.capacity));
    return Result::ok();
}
} // namespace

Result DummyAudioApplicationStateEncryptor::encrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                                                    HeapBlock<unsigned char, StandardAllocator>& output)
{
    return copyBlock(input, output);
}

Result DummyAudioApplicationStateEncryptor::decrypt(HeapBlock<unsigned char, StandardAllocator> const& input,
                                                    HeapBlock<unsigned char, StandardAllocator>& output)
{
    return copyBlock(input, output);
}

} // namespace juce_ext
} // namespace Tavrel
