// The update check's readers over arbitrary bytes: the address check and the body checks must
// never crash or read outside their input, and what they accept must have the promised form.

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
    std::string const text(reinterpret_cast<char const*>(data), size);
    bool const acceptable = Sarvik::UpdateAnswer::isAcceptableBody(text);
    if (acceptable && (text.size() > Sarvik::UpdateAnswer::maximumBytes || !Sarvik::UpdateAnswer::isValidUtf8(text)))
        mismatch("an unacceptable body passed");
    Sarvik::UpdateAnswer::isVersionText(text);

    Sarvik::HttpAddress address;
    if (Sarvik::HttpAddress::parse(text, address))
    {
        if (address.host.empty() || address.path.empty() || address.path[0] != '/')
            mismatch("an accepted address without a host or a path");
        for (char c : address.host + address.path)
            if (c < 0x21 || c > 0x7e)
                mismatch("an accepted address holds a byte that could end a request line");
        long const port = std::strtol(address.port.c_str(), nullptr, 10);
        if (port < 1 || port > 65535)
            mismatch("an accepted address with a port out of range");
    }
    return 0;
}
