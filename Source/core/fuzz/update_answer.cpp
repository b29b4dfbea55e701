// The update check's readers over arbitrary bytes: the HTTP response reader, fed whole and in
// pieces, must never crash, hang, read outside its input or keep more body than its limit, and
// must agree with itself however the bytes are split; the body checks must hold for any text.

#include "Source/core/HttpGetClient.h"
#include "Source/core/UpdateAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
[[noreturn]] void mismatch(char const* what)
{
    std::fprintf(stderr, "update answer reader: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the body limit and the size of the pieces.
    std::size_t const limit = static_cast<std::size_t>(data[0]) * 16;
    std::size_t const piece = 1 + data[0] % 7;
    char const* bytes = reinterpret_cast<char const*>(data + 1);
    std::size_t const n = size - 1;

    Sarvik::HttpResponseReader whole(limit);
    whole.feed(bytes, n);
    whole.endOfStream();

    Sarvik::HttpResponseReader pieces(limit);
    for (std::size_t at = 0; at < n; at += piece)
        pieces.feed(bytes + at, n - at < piece ? n - at : piece);
    pieces.endOfStream();

    if (whole.getState() != pieces.getState() || whole.getStatus() != pieces.getStatus() || whole.getBody() != pieces.getBody())
        mismatch("whole and split feeding disagree");
    if (whole.getBody().size() > limit)
        mismatch("body over its limit");
    if (!whole.isFinished())
        mismatch("unfinished after the end of the stream");
    if (whole.getState() != Sarvik::HttpResponseReader::State::complete && !whole.getBody().empty())
        mismatch("a failed response kept its body");

    std::string const text(bytes, n);
    bool const acceptable = Sarvik::UpdateAnswer::isAcceptableBody(text);
    if (acceptable && (text.size() > Sarvik::UpdateAnswer::maximumBytes || !Sarvik::UpdateAnswer::isValidUtf8(text)))
        mismatch("an unacceptable body passed");
    Sarvik::HttpAddress address;
    Sarvik::HttpAddress::parse(text, address);
    Sarvik::UpdateAnswer::isVersionText(text);
    return 0;
}
