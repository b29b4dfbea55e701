#include "Source/core/HttpGetClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define TAVREL_BLOCKING_RESOLVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVREL_BLOCKING_RESOLVER 1
#endif
#endif
#ifndef TAVREL_BLOCKING_RESOLVER
#define TAVREL_BLOCKING_RESOLVER 0
#endif

namespace Sarvik
{

namespace
{
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isAlnum(char c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string const& a, char const* b) noexcept
{
    std::size_t const n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::string trimmed(std::string const& s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
        ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r'))
        --end;
    return s.substr(begin, end - begin);
}

int hexValue(char c) noexcept
{
    if (isDigit(c))
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr std::size_t maximumChunkLine = 1024;
constexpr int maximumTrailerLines = 64;
} // namespace

// ---------------------------------------------------------------------------------------------

bool HttpAddress::parse(std::string const& address, HttpAddress& target)
{
    static char const scheme[] = "http://";
    std::size_t const schemeLength = sizeof(scheme) - 1;
    if (address.size() <= schemeLength || address.size() > 2048)
        return false;
    for (std::size_t i = 0; i < schemeLength; ++i)
        if (lower(address[i]) != scheme[i])
            return false;
    for (char c : address)
        if (c < 0x21 || c > 0x7e || c == '#')
            return false;

    std::size_t const authorityEnd = std::min(address.find_first_of("/?", schemeLength), address.size());
    std::string const authority = address.substr(schemeLength, authorityEnd - schemeLength);
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;

    std::string host, port;
    if (authority[0] == '[')
    {
        std::size_t const close = authority.find(']');
        if (close == std::string::npos || close < 2)
            return false;
        host = authority.substr(1, close - 1);
        for (char c : host)
            if (hexValue(c) < 0 && c != ':' && c != '.')
                return false;
        std::string const rest = authority.substr(close + 1);
        if (!rest.empty())
        {
            if (rest[0] != ':')
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
    }
    else
    {
        std::size_t const colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
        {
            port = authority.substr(colon + 1);
            if (port.empty())
                return false;
        }
        if (host.empty() || host.size() > 253)
            return false;
        for (char c : host)
            if (!isAlnum(c) && c != '-' && c != '.')
                return false;
    }

    if (port.empty())
        port = "80";
    if (port.size() > 5)
        return false;
    long value = 0;
    for (char c : port)
    {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535)
        return false;

    std::string path = address.substr(authorityEnd);
    if (path.empty())
        path = "/";
    else if (path[0] == '?')
        path = "/" + path;

    target.host = host;
    target.port = std::to_string(value);
    target.path = path;
    return true;
}

// ---------------------------------------------------------------------------------------------

HttpResponseReader::HttpResponseReader(std::size_t maximumBodyBytes) : maximumBody(maximumBodyBytes) {}

HttpResponseReader::State HttpResponseReader::fail(State failure) noexcept
{
    state = failure;
    return settle();
}

HttpResponseReader::State HttpResponseReader::feed(char const* data, std::size_t size)
{
    char const* const end = data + size;
    while (data < end && !isFinished())
    {
        if (state == State::readingHead)
        {
            head.push_back(*data++);
            if (head.size() > maximumHeadBytes)
                return fail(State::malformed);
            std::size_t const n = head.size();
            bool const headEnds = (n >= 2 && head[n - 1] == '\n' && head[n - 2] == '\n')
                                  || (n >= 4 && head.compare(n - 4, 4, "\r\n\r\n") == 0);
            if (headEnds && !parseHead())
                return fail(State::malformed);
            continue;
        }

        switch (form)
        {
        case BodyForm::byLength:
        {
            std::size_t const take = static_cast<std::size_t>(std::min<unsigned long long>(remaining, static_cast<std::size_t>(end - data)));
            if (!appendBody(data, take))
                return state;
            data += take;
            remaining -= take;
            if (remaining == 0)
                state = State::complete;
            break;
        }
        case BodyForm::untilClose:
            if (!appendBody(data, static_cast<std::size_t>(end - data)))
                return state;
            data = end;
            break;
        case BodyForm::chunked:
            feedChunked(data, end);
            break;
        case BodyForm::none:
            state = State::complete;
            break;
        }
    }
    return settle();
}

HttpResponseReader::State HttpResponseReader::endOfStream()
{
    if (state == State::readingBody && form == BodyForm::untilClose)
        state = State::complete;
    else if (!isFinished())
        state = State::malformed;
    return settle();
}

HttpResponseReader::State HttpResponseReader::settle() noexcept
{
    // A failed response keeps no part of its body.
    if (state == State::malformed || state == State::bodyTooLarge)
        body = std::string();
    return state;
}

bool HttpResponseReader::parseHead()
{
    // Lines without their line ends.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size())
    {
        std::size_t const newline = head.find('\n', start);
        std::string lineText = head.substr(start, newline - start);
        if (!lineText.empty() && lineText.back() == '\r')
            lineText.pop_back();
        if (!lineText.empty())
            lines.push_back(lineText);
        start = newline + 1;
    }
    head.clear();
    if (lines.empty())
        return false;

    // "HTTP/1.x SSS[ reason]"
    std::string const& statusLine = lines[0];
    if (statusLine.size() < 12 || statusLine.compare(0, 7, "HTTP/1.") != 0 || !isDigit(statusLine[7]) || statusLine[8] != ' '
        || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) || !isDigit(statusLine[11])
        || (statusLine.size() > 12 && statusLine[12] != ' '))
        return false;
    int const code = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    if (code < 100)
        return false;
    if (code < 200)
    {
        // An interim answer: the real one follows.
        status = code;
        return true;
    }
    status = code;

    bool chunked = false;
    bool haveLength = false;
    unsigned long long length = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        std::size_t const colon = lines[i].find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        std::string const name = lines[i].substr(0, colon);
        std::string const value = trimmed(lines[i].substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length"))
        {
            if (value.empty() || value.size() > 18)
                return false;
            unsigned long long parsed = 0;
            for (char c : value)
            {
                if (!isDigit(c))
                    return false;
                parsed = parsed * 10 + static_cast<unsigned>(c - '0');
            }
            if (haveLength && parsed != length)
                return false;
            haveLength = true;
            length = parsed;
        }
        else if (equalsIgnoringCase(name, "Transfer-Encoding"))
        {
            // Only the chunked framing itself is understood (no compressed codings).
            if (!equalsIgnoringCase(value, "chunked"))
                return false;
            chunked = true;
        }
    }

    state = State::readingBody;
    if (code == 204 || code == 304)
    {
        form = BodyForm::none;
        state = State::complete;
    }
    else if (chunked)
    {
        form = BodyForm::chunked;
    }
    else if (haveLength)
    {
        if (length > maximumBody)
        {
            state = State::bodyTooLarge;
            return true;
        }
        form = BodyForm::byLength;
        remaining = length;
        if (length == 0)
            state = State::complete;
    }
    else
    {
        form = BodyForm::untilClose;
    }
    return true;
}

bool HttpResponseReader::appendBody(char const* data, std::size_t size)
{
    if (size > maximumBody - body.size())
    {
        state = State::bodyTooLarge;
        return false;
    }
    body.append(data, size);
    return true;
}

void HttpResponseReader::feedChunked(char const*& data, char const* end)
{
    while (data < end && state == State::readingBody)
    {
        switch (chunkStep)
        {
        case ChunkStep::sizeLine:
        {
            char const c = *data++;
            if (c != '\n')
            {
                line.push_back(c);
                if (line.size() > maximumChunkLine)
                    state = State::malformed;
                break;
            }
            std::string const sizeText = trimmed(line.substr(0, line.find(';')));
            line.clear();
            if (sizeText.empty() || sizeText.size() > 15)
            {
                state = State::malformed;
                break;
            }
            unsigned long long size = 0;
            for (char h : sizeText)
            {
                int const v = hexValue(h);
                if (v < 0)
                {
                    state = State::malformed;
                    return;
                }
                size = size * 16 + static_cast<unsigned>(v);
            }
            if (size == 0)
            {
                chunkStep = ChunkStep::trailer;
                remaining = 0; // counts the trailer lines
            }
            else if (size > maximumBody - body.size())
            {
                state = State::bodyTooLarge;
            }
            else
            {
                remaining = size;
                chunkStep = ChunkStep::data;
            }
            break;
        }
        case ChunkStep::data:
        {
            std::size_t const take = static_cast<std::size_t>(std::min<unsigned long long>(remaining, static_cast<std::size_t>(end - data)));
            body.append(data, take);
            data += take;
            remaining -= take;
            if (remaining == 0)
                chunkStep = ChunkStep::dataEnd;
            break;
        }
        case ChunkStep::dataEnd:
        {
            char const c = *data++;
            if (c == '\r' && line.empty())
                line.push_back(c);
            else if (c == '\n')
            {
                line.clear();
                chunkStep = ChunkStep::sizeLine;
            }
            else
                state = State::malformed;
            break;
        }
        case ChunkStep::trailer:
        {
            char const c = *data++;
            if (c != '\n')
            {
                line.push_back(c);
                if (line.size() > maximumChunkLine)
                    state = State::malformed;
                break;
            }
            bool const blank = line.empty() || line == "\r";
            line.clear();
            if (blank)
                state = State::complete;
            else if (++remaining > static_cast<unsigned long long>(maximumTrailerLines))
                state = State::malformed;
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------------------------

namespace
{
using Clock = std::chrono::steady_clock;

class Socket
{
public:
    explicit Socket(int descriptor) noexcept : fd(descriptor) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;
    int fd;
};

struct AddressList
{
    ~AddressList()
    {
        if (list != nullptr)
            freeaddrinfo(list);
    }
    addrinfo* list = nullptr;
};

enum class Wait
{
    ready,
    timedOut,
    cancelled,
    failed
};
} // namespace

namespace
{
using Outcome = HttpGetClient::Outcome;
using ResolvedAddress = HttpGetClient::ResolvedAddress;

// Copies the stream addresses of a getaddrinfo answer and frees it.
Outcome takeAddresses(addrinfo* list, std::vector<ResolvedAddress>& addresses)
{
    AddressList const owned{list};
    for (addrinfo const* a = list; a != nullptr; a = a->ai_next)
    {
        if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        ResolvedAddress address;
        address.family = a->ai_family;
        address.socketType = a->ai_socktype;
        address.protocol = a->ai_protocol;
        std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        address.length = static_cast<socklen_t>(a->ai_addrlen);
        addresses.push_back(address);
    }
    return addresses.empty() ? Outcome::cannotConnect : Outcome::completed;
}

class SystemResolver final : public HttpGetClient::NameResolver
{
public:
    Outcome resolve(std::string const& host, std::string const& port, Clock::time_point deadline, std::atomic<bool> const& cancelled,
                    std::vector<ResolvedAddress>& addresses) override
    {
        addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;

        // A numeric address needs no resolver.
        addrinfo* result = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &result) == 0 && result != nullptr)
            return takeAddresses(result, addresses);

#if TAVREL_BLOCKING_RESOLVER
        // ThreadSanitizer does not know the threads glibc's asynchronous resolver starts (and
        // crashes in them), so its builds resolve names on this thread, bounded by the
        // resolver's own limits.
        hints.ai_flags = AI_NUMERICSERV;
        result = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &result) == 0 && result != nullptr)
            return takeAddresses(result, addresses);
        return cancelled.load() ? Outcome::cancelled : Clock::now() >= deadline ? Outcome::timedOut : Outcome::cannotConnect;
#else
        // A name: the resolver works on a thread of its own while this one watches the deadline
        // and the cancel flag. The request lives on the heap: when the resolver cannot be
        // stopped, it is left to it (a few bytes, once) instead of being freed under its feet.
        struct Lookup
        {
            std::string host, port;
            addrinfo hints;
            gaicb request;
        };
        auto* lookup = new Lookup{host, port, hints, gaicb()};
        lookup->hints.ai_flags = AI_NUMERICSERV;
        lookup->request.ar_name = lookup->host.c_str();
        lookup->request.ar_service = lookup->port.c_str();
        lookup->request.ar_request = &lookup->hints;
        gaicb* list[1] = {&lookup->request};
        if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        {
            delete lookup;
            return Outcome::cannotConnect;
        }
        for (;;)
        {
            int const status = ::gai_error(&lookup->request);
            if (status != EAI_INPROGRESS)
            {
                addrinfo* const found = status == 0 ? lookup->request.ar_result : nullptr;
                delete lookup;
                return found != nullptr ? takeAddresses(found, addresses) : Outcome::cannotConnect;
            }
            bool const stop = cancelled.load();
            if (stop || Clock::now() >= deadline)
            {
                int const cancel = ::gai_cancel(&lookup->request);
                if (cancel == EAI_ALLDONE)
                    continue; // finished meanwhile: take its result above
                if (cancel == EAI_CANCELED)
                    delete lookup;
                return stop ? Outcome::cancelled : Outcome::timedOut;
            }
            timespec const slice{0, 10 * 1000 * 1000};
            ::gai_suspend(list, 1, &slice);
        }
#endif
    }
};

std::atomic<HttpGetClient::NameResolver*> installedResolver{nullptr};
} // namespace

HttpGetClient::NameResolver& HttpGetClient::systemResolver()
{
    static SystemResolver resolver;
    return resolver;
}

HttpGetClient::NameResolver* HttpGetClient::setNameResolver(NameResolver* resolver) noexcept
{
    return installedResolver.exchange(resolver);
}

HttpGetClient::HttpGetClient() : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HttpGetClient::~HttpGetClient()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void HttpGetClient::cancel() noexcept
{
    cancelled.store(true);
    if (wakeFd >= 0)
    {
        std::uint64_t const one = 1;
        ssize_t const written = ::write(wakeFd, &one, sizeof(one));
        (void)written; // a full counter is still readable, which is all that matters
    }
}

char const* HttpGetClient::describe(Outcome outcome) noexcept
{
    switch (outcome)
    {
    case Outcome::completed: return "completed";
    case Outcome::invalidAddress: return "invalid address";
    case Outcome::cannotConnect: return "cannot connect";
    case Outcome::timedOut: return "timed out";
    case Outcome::transportFailed: return "transport failed";
    case Outcome::malformedResponse: return "malformed response";
    case Outcome::bodyTooLarge: return "body too large";
    case Outcome::cancelled: return "cancelled";
    }
    return "unknown";
}

HttpGetClient::Response HttpGetClient::get(std::string const& address, std::vector<std::string> const& extraHeaderLines,
                                           int timeoutMs, std::size_t maximumBodyBytes)
{
    Response response;
    if (cancelled.load())
    {
        response.outcome = Outcome::cancelled;
        return response;
    }

    HttpAddress target;
    bool valid = HttpAddress::parse(address, target);
    for (auto const& headerLine : extraHeaderLines)
        valid = valid && headerLine.find_first_of("\r\n") == std::string::npos;
    if (!valid)
    {
        response.outcome = Outcome::invalidAddress;
        return response;
    }

    Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool const pollWithoutWake = wakeFd < 0;

    // Waits for `events` on `fd` until the deadline, a cancel() or an error.
    auto const waitFor = [&](int fd, short events) {
        for (;;)
        {
            if (cancelled.load())
                return Wait::cancelled;
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
            if (Clock::now() >= deadline)
                return Wait::timedOut;
            int slice = static_cast<int>(std::min<long long>(left, INT_MAX));
            if (pollWithoutWake)
                slice = std::min(slice, 20);
            pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
            int const n = ::poll(fds, pollWithoutWake ? 1 : 2, slice);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return Wait::failed;
            }
            if (cancelled.load() || (fds[1].revents & POLLIN) != 0)
                return Wait::cancelled;
            if ((fds[0].revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0)
                return (fds[0].revents & POLLNVAL) != 0 ? Wait::failed : Wait::ready;
        }
    };
    auto const outcomeOf = [](Wait w) {
        return w == Wait::cancelled ? Outcome::cancelled : w == Wait::timedOut ? Outcome::timedOut : Outcome::transportFailed;
    };

    std::vector<ResolvedAddress> addresses;
    NameResolver* const installed = installedResolver.load();
    Outcome const resolved = (installed != nullptr ? *installed : systemResolver())
                                 .resolve(target.host, target.port, deadline, cancelled, addresses);
    if (resolved != Outcome::completed || addresses.empty())
    {
        response.outcome = resolved == Outcome::completed ? Outcome::cannotConnect : resolved;
        return response;
    }

    // Connect to the first address that accepts.
    int connected = -1;
    for (auto const& a : addresses)
    {
        if (connected >= 0)
            break;
        int const fd = ::socket(a.family, a.socketType | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
        if (fd < 0)
            continue;
        Socket candidate(fd);
        if (::connect(fd, reinterpret_cast<sockaddr const*>(&a.address), a.length) != 0)
        {
            if (errno != EINPROGRESS)
                continue;
            Wait const w = waitFor(fd, POLLOUT);
            if (w == Wait::cancelled || w == Wait::timedOut)
            {
                response.outcome = outcomeOf(w);
                return response;
            }
            int error = 0;
            socklen_t length = sizeof(error);
            if (w != Wait::ready || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                continue;
        }
        connected = candidate.fd;
        candidate.fd = -1;
    }
    if (connected < 0)
    {
        response.outcome = Outcome::cannotConnect;
        return response;
    }
    Socket socket(connected);

    bool const ipv6 = target.host.find(':') != std::string::npos;
    std::string request = "GET " + target.path + " HTTP/1.1\r\nHost: " + (ipv6 ? "[" + target.host + "]" : target.host);
    if (target.port != "80")
        request += ":" + target.port;
    request += "\r\nConnection: close\r\n";
    for (auto const& headerLine : extraHeaderLines)
        request += headerLine + "\r\n";
    request += "\r\n";

    std::size_t sent = 0;
    while (sent < request.size())
    {
        ssize_t const n = ::send(socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            Wait const w = waitFor(socket.fd, POLLOUT);
            if (w != Wait::ready)
            {
                response.outcome = outcomeOf(w);
                return response;
            }
            continue;
        }
        response.outcome = Outcome::transportFailed;
        return response;
    }

    HttpResponseReader reader(maximumBodyBytes);
    char buffer[4096];
    while (!reader.isFinished())
    {
        Wait const w = waitFor(socket.fd, POLLIN);
        if (w != Wait::ready)
        {
            response.status = reader.getStatus();
            response.outcome = outcomeOf(w);
            return response;
        }
        ssize_t const n = ::recv(socket.fd, buffer, sizeof(buffer), 0);
        if (n > 0)
            reader.feed(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            reader.endOfStream();
        else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        {
            response.status = reader.getStatus();
            response.outcome = Outcome::transportFailed;
            return response;
        }
    }

    response.status = reader.getStatus();
    switch (reader.getState())
    {
    case HttpResponseReader::State::complete:
        response.outcome = Outcome::completed;
        response.body = reader.getBody();
        break;
    case HttpResponseReader::State::bodyTooLarge:
        response.outcome = Outcome::bodyTooLarge;
        break;
    default:
        response.outcome = Outcome::malformedResponse;
        break;
    }
    return response;
}

} // namespace Sarvik
