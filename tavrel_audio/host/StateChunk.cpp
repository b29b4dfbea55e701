/*
 * Converts between the program's JSON text and the bytes a host stores. Saving goes through
 * toBytes; restoring runs extractText, which uses isPlainJSON to choose between a direct copy and
 * the decryptor, and then parse, which checks structure and parameter values. Nothing is kept
 * between calls, and failures come back as return values, so the caller decides what to apply.
 */
#include "tavrel_audio/host/StateChunk.h"

#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/text/Encoding.h"

#include <cmath>
#include <cstring>

namespace Tavrel
{

char const* const StateChunk::sessionMetadataKey = "Session Metadata";

void StateChunk::toBytes(String const& text, HeapBlock<unsigned char, StandardAllocator>& block)
{
    // A null text still yields one zero byte; "{}" yields three bytes.
    long long const textBytes = text.isNull() ? 0 : text.getSizeInBytes(false);
    block.allocate(textBytes + 1); // zero-filled, so the terminator is in place
    if (textBytes > 0)
        std::memcpy(block.data, text.getCharPointer(), static_cast<std::size_t>(textBytes));
}

bool StateChunk::isPlainJSON(unsigned char const* data, int size) noexcept
{
    // The test below reads data[size - 2], so shorter input must leave here.
    if (data == nullptr || size < 2)
        return false;
    return data[0] == '{' && data[size - 1] == 0 && data[size - 2] == '}'
           && Encoding<UTF8>::isValid(reinterpret_cast<char const*>(data), size, true);
}

StateChunk::Extraction StateChunk::extractText(void const* data, int size,
                                               juce_ext::AudioApplicationStateEncryptor& decryptor, String& text)
{
    // Cleared first, so text left from an earlier call cannot survive an ignored or refused chunk.
    text = String();
    // Even "{}" with its terminator is 3 bytes, so it is ignored here.
    if (data == nullptr || size <= 3)
        return Extraction::ignored;

    auto const* bytes = static_cast<unsigned char const*>(data);
    if (isPlainJSON(bytes, size))
    {
        text.parseRawData(bytes, 0, size - 1);
        return Extraction::text;
    }

    HeapBlock<unsigned char, StandardAllocator> input(size);
    std::memcpy(input.data, bytes, static_cast<std::size_t>(size));
    HeapBlock<unsigned char, StandardAllocator> output;
    if (decryptor.decrypt(input, output).failed())
        return Extraction::transformerFailed;

    // The transformer may return any size; the check and the copy stay inside its output.
    if (output.capacity > 0 && output.capacity <= 0x7fffffff
        && Encoding<UTF8>::isValid(reinterpret_cast<char const*>(output.data), static_cast<int>(output.capacity),
                                   false))
        text.parseRawData(output.data, 0, output.capacity - 1);
    // Output that failed the check still ends here, with an empty text that parse rejects.
    return Extraction::text;
}

namespace
{
Result checkParameters(Variant const& parameters)
{
    if (!parameters.isArray())
        return Result::ok(); // the program reader gives its own verdict
    for (auto const& element : parameters.arrayValue())
    {
        if (!element.isObject())
            continue;
        NamedVariantSet const& members = element.objectValue();
        // Each numeric member is checked, whatever its key.
        for (int i = 0; i < members.size(); ++i)
        {
            Variant const& value = members.getVariantAt(i);
            if (!value.isNumeric())
                continue;
            double const v = value.isInteger() ? static_cast<double>(value.intValue()) : value.doubleValue();
            // NaN compares false with both bounds, so it needs the finite test; 0 and 1 pass, 1.5
            // fails.
            if (!std::isfinite(v) || v < 0.0 || v > 1.0)
                return Result::failure("Parameter value out of range.");
        }
    }
    return Result::ok();
}
} // namespace

Result StateChunk::parse(String const& text, Variant& root)
{
    if (text.isNullOrEmpty())
        return Result::failure("Empty state.");
    Result const parsed = JSONParser::parse(text, root);
    if (parsed.failed())
        return parsed;
    // The parser has already filled root, so a failure from here on leaves rejected data in it.
    if (!root.isObject())
        return Result::failure("JSON root is not an Object.");
    NamedVariantSet const& members = root.objectValue();
    if (members.contains(sessionMetadataKey) && !members.get(sessionMetadataKey).isObject())
        return Result::failure("Session Metadata object not valid.");
    return checkParameters(members.get("Parameters"));
}

} // namespace Tavrel
