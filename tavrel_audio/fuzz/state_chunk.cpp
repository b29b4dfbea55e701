// Feeds arbitrary bytes to the state-chunk reader the way the bridge does when a host restores a
// state: text extraction through the pass-through transformer, then the validating parse. Input
// that reads is written again with the chunk writer, and that chunk must read back to a tree that
// writes the same text. A second pass runs the bytes through a transformer that hands back a
// shorter (possibly empty) block, so the reader's handling of the transformer's output size is
// exercised too.

#include "tavrel_audio/host/StateChunk.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using Block = Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>;

/** Returns its input without the first byte; refuses blocks that start with 0xFF. */
class DroppingTransformer : public Tavrel::juce_ext::AudioApplicationStateEncryptor
{
public:
    Tavrel::Result encrypt(Block const& input, Block& output) override { return decrypt(input, output); }
    Tavrel::Result decrypt(Block const& input, Block& output) override
    {
        if (input.capacity > 0 && input.data[0] == 0xFF)
            return Tavrel::Result::failure("refused");
        output.allocate(input.capacity > 0 ? input.capacity - 1 : 0);
        if (output.capacity > 0)
            std::memcpy(output.data, input.data + 1, static_cast<std::size_t>(output.capacity));
        return Tavrel::Result::ok();
    }
};

bool readChunk(unsigned char const* bytes, int size, Tavrel::juce_ext::AudioApplicationStateEncryptor& transformer,
               Tavrel::Variant& root)
{
    Tavrel::String text;
    if (Tavrel::StateChunk::extractText(bytes, size, transformer, text) != Tavrel::StateChunk::Extraction::text)
        return false;
    return Tavrel::StateChunk::parse(text, root).wasOk();
}

void checkRoundTrip(Tavrel::Variant const& root)
{
    if (!root.isObject())
        std::abort(); // a successful read always gives an object

    Tavrel::String const written = Tavrel::JSONSerializer::serialize(root);
    Block chunk;
    Tavrel::StateChunk::toBytes(written, chunk);
    if (!Tavrel::StateChunk::isPlainJSON(chunk.data, static_cast<int>(chunk.capacity)))
        std::abort(); // the writer's own chunk must be recognised as plain JSON

    Tavrel::juce_ext::DummyAudioApplicationStateEncryptor pass;
    Tavrel::Variant reread;
    if (!readChunk(chunk.data, static_cast<int>(chunk.capacity), pass, reread))
        std::abort(); // a state the writer produced could not be restored

    // Doubles are written with six decimals, so the first rewrite may round; from then on the
    // text must be stable.
    Tavrel::String const rewritten = Tavrel::JSONSerializer::serialize(reread);
    Block again;
    Tavrel::StateChunk::toBytes(rewritten, again);
    Tavrel::Variant third;
    if (!readChunk(again.data, static_cast<int>(again.capacity), pass, third))
        std::abort();
    if (!Tavrel::JSONSerializer::serialize(third).equals(rewritten))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so that a read past the host's bytes is caught.
    std::vector<unsigned char> image(data, data + size);
    unsigned char const* bytes = image.empty() ? nullptr : image.data();
    int const length = static_cast<int>(image.size());

    Tavrel::juce_ext::DummyAudioApplicationStateEncryptor pass;
    Tavrel::Variant root;
    if (readChunk(bytes, length, pass, root))
        checkRoundTrip(root);

    DroppingTransformer dropping;
    Tavrel::Variant transformed;
    if (readChunk(bytes, length, dropping, transformed))
        checkRoundTrip(transformed);
    return 0;
}
