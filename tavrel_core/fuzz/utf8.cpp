// The UTF-8 stepping, validation and conversion functions over arbitrary bytes: nothing may read
// outside the input, and the canonical-text test must agree with an actual decode and encode.

#include "tavrel_core/text/Encoding.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
[[noreturn]] void broken(char const* what)
{
    std::fprintf(stderr, "UTF-8 property broken: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using Utf8 = Tavrel::Encoding<Tavrel::UTF8>;
    auto const* bytes = reinterpret_cast<char const*>(data);
    int const limited = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);

    // Validation reads at most `size` bytes of an unterminated buffer.
    bool const valid = Utf8::isValid(bytes, limited, false);
    bool const validToTheEnd = Utf8::isValid(bytes, limited, true);
    if (validToTheEnd && !valid)
        broken("valid to the end but not valid");

    // The other functions work on terminated text.
    std::string const text(bytes, size);
    char const* const start = text.c_str();
    char const* const end = start + std::strlen(start);

    long long steps = 0;
    for (char const* p = start; *p != 0;)
    {
        (void)Utf8::decode(p);
        (void)Utf8::decodeUnit(p);
        char const* const next = Utf8::next(p);
        if (next <= p || next > end || next - p > 6)
            broken("next() stepped badly");
        p = next;
        ++steps;
    }
    if (steps != Utf8::countCharacters(start))
        broken("countCharacters() disagrees with next()");
    if (Utf8::skip(start, steps + 3) != end)
        broken("skip() does not stop at the end");

    long long const canonical = Utf8::lengthIfCanonical(start);
    if (canonical >= 0 && canonical != end - start)
        broken("canonical length is not the byte length");

    Tavrel::EncodingConverter<Tavrel::UTF32> decoder;
    wchar_t const* const units = decoder.convert(start);
    Tavrel::EncodingConverter<Tavrel::UTF8> encoder;
    char const* const encoded = encoder.convert(units);
    bool const same = std::strcmp(encoded, start) == 0;
    if ((canonical >= 0) != same)
        broken("lengthIfCanonical() disagrees with decoding and encoding");
    if (canonical >= 0 && !Utf8::isValid(start, static_cast<int>(canonical), true))
        broken("canonical text is not valid");
    return 0;
}
