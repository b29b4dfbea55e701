/*
 * Fetches one http or https address with libcurl, under a single deadline and a cancel flag, and
 * reports how it went as an outcome with status and body. The address is parsed and checked first,
 * then its host is resolved here rather than by libcurl, and the resulting list is both pinned in
 * libcurl and consulted whenever it wants a socket. Callbacks share one per-request record that
 * counts head and body bytes and notes why a transfer was stopped; the final outcome is worked out
 * from that record together with libcurl's own result. The multi handle is kept between requests,
 * and cancelling from another thread wakes it.
 */
#include "Source/core/HttpGetClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <strings.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro, Clang through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call in the same
// condition.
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
using Clock = std::chrono::steady_clock;

// These character tests compare plain ASCII ranges, so the locale has no influence and a negative
// char is simply refused, where the <cctype> functions would need a cast.
bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool isAlnum(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHex(char c) noexcept
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// C++ runs the initialiser of a local static once even when two threads arrive together, so each
// entry point can call this before it creates a handle.
void initialiseLibcurl()
{
    // Once per process, before the first handle; libcurl's own state lives until the process ends.
    static CURLcode const initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

struct UrlDeleter
{
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter
{
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// One part of a parsed address; false when the address has none.
bool urlPart(CURLU* url, CURLUPart which, std::string& text, unsigned flags = 0)
{
    char* value = nullptr;
    // On success libcurl allocates the text, which is copied and then given back with curl_free
    // below. When the part is missing, `text` keeps what the caller had in it.
    bool const found = curl_url_get(url, which, &value, flags) == CURLUE_OK && value != nullptr;
    if (found)
        text = value;
    curl_free(value);
    return found;
}

// Accepts letters, digits, hyphens and single dots between labels, up to 253 characters. A leading
// dot is refused before the loop, so host[i - 1] is not reached with i at 0. In "a..b" the dot at
// index 2 follows another dot and fails.
bool isAcceptableName(std::string const& host) noexcept
{
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' || host.front() == '-')
        return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (!isAlnum(host[i]) && host[i] != '-' && !(host[i] == '.' && host[i - 1] != '.'))
            return false;
    return true;
}

// Reads `address` with libcurl's parser into `url` (which the request then uses as it stands)
// and checks what it found. The text checks come first: libcurl reads some forms leniently
// ("http:///x" as host "x", "host:" as the default port, user information).
bool parseInto(std::string const& address, CURLU* url, HttpAddress& target)
{
    if (url == nullptr || address.empty() || address.size() > 2048)
        return false;
    // Leaves visible ASCII without '#', so spaces, control characters, line breaks, non-ASCII
    // bytes and fragments are refused. Where char is signed, bytes above 0x7f are negative and
    // fall under the first comparison.
    for (char c : address)
        if (c < 0x21 || c > 0x7e || c == '#')
            return false;
    std::size_t const schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos)
        return false;
    std::size_t const authorityStart = schemeEnd + 3;
    std::size_t const authorityEnd = std::min(address.find_first_of("/?", authorityStart), address.size());
    std::string const authority = address.substr(authorityStart, authorityEnd - authorityStart);
    if (authority.empty() || authority.find('@') != std::string::npos || authority.back() == ':')
        return false;

    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    std::string scheme, host, port, path, query, zone;
    if (!urlPart(url, CURLUPART_SCHEME, scheme) || (scheme != "http" && scheme != "https"))
        return false;
    // An IPv6 zone is refused outright. CURLU_DEFAULT_PORT fills in the scheme's usual port when
    // the address names none, so a missing port is no error here.
    if (urlPart(url, CURLUPART_ZONEID, zone) || !urlPart(url, CURLUPART_HOST, host)
        || !urlPart(url, CURLUPART_PORT, port, CURLU_DEFAULT_PORT) || !urlPart(url, CURLUPART_PATH, path))
        return false;
    if (urlPart(url, CURLUPART_QUERY, query))
        path += "?" + query;

    // An IPv6 host comes back in brackets. They are taken off because getaddrinfo and inet_pton
    // want the bare form; from here on a colon in the host marks it as IPv6, which get() relies
    // on.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    {
        host = host.substr(1, host.size() - 2);
        for (char c : host)
            if (!isHex(c) && c != ':' && c != '.')
                return false;
    }
    else if (!isAcceptableName(host))
        return false;

    // At most five digits, so std::stol below can neither throw nor overflow; the range check then
    // refuses 0 and values such as 70000.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit))
        return false;
    long const portNumber = std::stol(port);
    if (portNumber < 1 || portNumber > 65535)
        return false;

    // The target is written once every check has passed, so a refused address leaves the caller's
    // object as it was.
    target.secure = scheme == "https";
    target.host = host;
    // Writing the number back drops leading zeros: "0080" becomes "80".
    target.port = std::to_string(portNumber);
    target.path = path.empty() ? "/" : path;
    return true;
}
} // namespace

// Applies the same checks as get() without sending a request; the parsed handle is dropped on
// return.
bool HttpAddress::parse(std::string const& address, HttpAddress& target)
{
    initialiseLibcurl();
    UrlHandle const url(curl_url());
    return parseInto(address, url.get(), target);
}

// ---------------------------------------------------------------------------------------------

namespace
{
// Owns a getaddrinfo list, so that it is freed on every way out, including an exception from
// push_back.
struct AddressList
{
    ~AddressList()
    {
        if (list != nullptr)
            freeaddrinfo(list);
    }
    addrinfo* list = nullptr;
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
        // The copy below goes into a sockaddr_storage, so an entry longer than that would write
        // past its end.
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
    // Entries are appended, not replaced, so the caller's vector has to start empty for this test
    // to speak of this answer alone.
    return addresses.empty() ? Outcome::cannotConnect : Outcome::completed;
}

// Holds no state of its own, so one instance can serve requests on several threads.
class SystemResolver final : public HttpGetClient::NameResolver
{
public:
    // Tries the host as a numeric address first and looks it up as a name if that fails. The port
    // is passed as digits and ends up in each address found.
    Outcome resolve(std::string const& host, std::string const& port, Clock::time_point deadline,
                    std::atomic<bool> const& cancelled, std::vector<ResolvedAddress>& addresses) override
    {
        addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICHOST makes getaddrinfo fail for a name instead of looking it up, so this first
        // call does not wait for a name server.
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
        // The flag and the deadline are looked at after the blocking call has returned, and a
        // cancel takes precedence over a timeout.
        return cancelled.load()           ? Outcome::cancelled
               : Clock::now() >= deadline ? Outcome::timedOut
                                          : Outcome::cannotConnect;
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
        // The gaicb holds pointers only, so the strings and hints are copied into the same heap
        // object and the pointers are set afterwards, to the members' final places. Pointing at
        // this function's arguments would leave them dangling if the lookup outlived the call.
        auto* lookup = new Lookup{host, port, hints, gaicb()};
        // Drops AI_NUMERICHOST, with which a name would fail again.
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
                // The result pointer has to be read before the request holding it is deleted. The
                // list it points to is a separate allocation, which takeAddresses() frees.
                addrinfo* const found = status == 0 ? lookup->request.ar_result : nullptr;
                delete lookup;
                return found != nullptr ? takeAddresses(found, addresses) : Outcome::cannotConnect;
            }
            // Read once, so that the outcome returned below matches the reason for stopping even
            // if the flag is set in between.
            bool const stop = cancelled.load();
            if (stop || Clock::now() >= deadline)
            {
                // Three answers are possible: already finished, which loops back to collect the
                // result; cancelled, which makes the request ours to delete; or still being worked
                // on, where the object must stay allocated.
                int const cancel = ::gai_cancel(&lookup->request);
                if (cancel == EAI_ALLDONE)
                    continue; // finished meanwhile: take its result above
                if (cancel == EAI_CANCELED)
                    delete lookup;
                return stop ? Outcome::cancelled : Outcome::timedOut;
            }
            // The cancel flag does not wake gai_suspend, so the wait is cut into 10 ms slices; a
            // cancel or a passed deadline is noticed after about one slice.
            timespec const slice{0, 10 * 1000 * 1000};
            ::gai_suspend(list, 1, &slice);
        }
#endif
    }
};

// Null stands for the system resolver. A request loads the pointer once and calls through it, so
// an installed resolver must outlive the requests that picked it up.
std::atomic<HttpGetClient::NameResolver*> installedResolver{nullptr};
} // namespace

HttpGetClient::NameResolver& HttpGetClient::systemResolver()
{
    static SystemResolver resolver;
    return resolver;
}

// Returns the resolver installed before, so that a caller can put it back; null brings back the
// system one. Ownership is not taken.
HttpGetClient::NameResolver* HttpGetClient::setNameResolver(NameResolver* resolver) noexcept
{
    return installedResolver.exchange(resolver);
}

// ---------------------------------------------------------------------------------------------

namespace
{
// What one request's libcurl callbacks share.
struct Transfer
{
    // Points at the list in get(), which must stay alive and unchanged while the transfer runs.
    std::vector<ResolvedAddress> const* allowed = nullptr;
    bool numericHost = false;
    std::size_t maximumBody = 0;
    std::string body;
    // A callback can stop libcurl only with a general write error, so this flag and the two like
    // it below keep the real reason for outcomeOf().
    bool bodyTooLarge = false;
    // Runs on over all heads of one request, interim answers included; a new status line does not
    // reset it.
    std::size_t headBytes = 0;
    bool headTooLarge = false;
    bool headEnded = false;    // the blank line after the last response's header fields
    std::string contentLength; // as the last response's head gave it
    bool conflictingLengths = false;
};

// Compares family, port and address, and checks the length before each cast. The ports are
// compared in network byte order, which is why get() writes the request's port into every allowed
// address first.
bool sameEndpoint(ResolvedAddress const& allowed, sockaddr const* address, unsigned length) noexcept
{
    if (address->sa_family != allowed.address.ss_family)
        return false;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
    {
        auto const* a = reinterpret_cast<sockaddr_in const*>(address);
        auto const* b = reinterpret_cast<sockaddr_in const*>(&allowed.address);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
    {
        auto const* a = reinterpret_cast<sockaddr_in6 const*>(address);
        auto const* b = reinterpret_cast<sockaddr_in6 const*>(&allowed.address);
        return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

// libcurl asks before it looks a host up by itself. Every name's addresses are handed to it
// beforehand, so only a numeric host (which libcurl converts without a look-up) may pass.
int refuseOwnLookup(void*, void*, void* clientp)
{
    // A non-zero return makes libcurl give up the look-up and fail the request.
    return static_cast<Transfer const*>(clientp)->numericHost ? 0 : 1;
}

// Opens a socket only for an address the resolver gave.
curl_socket_t openAllowedSocket(void* clientp, curlsocktype, curl_sockaddr* address)
{
    auto const& transfer = *static_cast<Transfer const*>(clientp);
    for (auto const& allowed : *transfer.allowed)
        if (sameEndpoint(allowed, &address->addr, address->addrlen))
        {
            // SOCK_CLOEXEC keeps the descriptor from being inherited by a program the process
            // starts.
            int const fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
            return fd < 0 ? CURL_SOCKET_BAD : fd;
        }
    return CURL_SOCKET_BAD;
}

size_t takeBody(char* data, size_t size, size_t count, void* clientp)
{
    auto& transfer = *static_cast<Transfer*>(clientp);
    std::size_t const n = size * count;
    // Subtracting avoids the overflow that adding the sizes could cause, and cannot wrap because
    // the body never grows past the maximum. With a limit of 10 and 8 bytes held, a chunk of 2
    // fits and one of 3 stops the transfer. A limit of 0 refuses the first byte.
    if (n > transfer.maximumBody - transfer.body.size())
    {
        transfer.bodyTooLarge = true;
        return 0; // stops the transfer
    }
    transfer.body.append(data, n);
    return n;
}

// Sees each line of the head: limits their bytes, notes where the head ends (libcurl takes a
// head cut off by the end of the stream for a whole one) and refuses two different lengths.
size_t readHeadLine(char* data, size_t size, size_t count, void* clientp)
{
    auto& transfer = *static_cast<Transfer*>(clientp);
    std::size_t const n = size * count;
    transfer.headBytes += n;
    if (transfer.headBytes > HttpGetClient::maximumHeadBytes)
    {
        // Returning 0 below, fewer bytes than were offered, is how a libcurl callback ends the
        // transfer.
        transfer.headTooLarge = true;
        return 0;
    }
    std::string line(data, n);
    // Takes off the line ending, so the blank line that closes a head becomes an empty string.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        // A status line: an interim answer's head is followed by the real one.
        transfer.headEnded = false;
        // A length given in an interim head must not be compared with the one in the final head.
        transfer.contentLength.clear();
    }
    else if (line.empty())
        transfer.headEnded = true;
    else if (line.size() > 15 && strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
    {
        // Trims blanks around the value. In "Content-Length:  42 " the name takes 15 characters,
        // the value begins at 17 and its last character is at 18, so two characters are taken:
        // "42".
        std::size_t const begin = line.find_first_not_of(" \t", 15);
        std::string const value =
            begin == std::string::npos ? std::string() : line.substr(begin, line.find_last_not_of(" \t") + 1 - begin);
        // The values are compared as text: "42" twice is accepted, "42" and "042" count as a
        // conflict.
        if (!transfer.contentLength.empty() && value != transfer.contentLength)
        {
            transfer.conflictingLengths = true;
            return 0;
        }
        transfer.contentLength = value;
    }
    return n;
}

// An address as CURLOPT_RESOLVE takes it (IPv6 in brackets).
std::string addressText(ResolvedAddress const& a)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.address.ss_family == AF_INET
        && ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in const*>(&a.address)->sin_addr, text, sizeof(text))
               != nullptr)
        return text;
    if (a.address.ss_family == AF_INET6
        && ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 const*>(&a.address)->sin6_addr, text, sizeof(text))
               != nullptr)
        return "[" + std::string(text) + "]";
    // Reached for families other than IPv4 and IPv6, or when the conversion fails.
    return {};
}

// The callbacks' flags are looked at before libcurl's code, because a transfer they stopped ends
// with a write error that would otherwise come out as transportFailed. Even CURLE_OK counts as
// malformed when the head's closing blank line was not seen.
Outcome outcomeOf(CURLcode result, Transfer const& transfer) noexcept
{
    if (transfer.bodyTooLarge)
        return Outcome::bodyTooLarge;
    if (transfer.headTooLarge || transfer.conflictingLengths || (result == CURLE_OK && !transfer.headEnded))
        return Outcome::malformedResponse;
    switch (result)
    {
        case CURLE_OK:
            return Outcome::completed;
        case CURLE_URL_MALFORMAT:
            return Outcome::invalidAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return Outcome::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return Outcome::timedOut;
        // Comes from the size option set in get(), when the announced length is already over the
        // limit; takeBody() covers bodies that announce none.
        case CURLE_FILESIZE_EXCEEDED:
            return Outcome::bodyTooLarge;
        case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line (HTTP/0.9)
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
        case CURLE_HTTP_RETURNED_ERROR:
            return Outcome::malformedResponse;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Outcome::secureConnectionFailed;
        default:
            return Outcome::transportFailed;
    }
}
} // namespace

HttpGetClient::HttpGetClient() = default;

// No get() or cancel() may still be running on this object, since both use the multi handle freed
// here.
HttpGetClient::~HttpGetClient()
{
    if (multi != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(multi));
}

// May be called from another thread while get() runs. The flag is set before the wake-up, so the
// woken loop finds it. Without a multi handle there is nothing to wake, and get() reads the flag
// before its first wait. get() does not clear the flag, so a later request that finds it set ends
// at once as cancelled.
void HttpGetClient::cancel() noexcept
{
    cancelled.store(true);
    std::lock_guard<std::mutex> const lock(multiLock);
    if (multi != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

// Read by get() without a lock, so set it before a request starts and not during one. An empty
// text leaves libcurl's default authorities in use.
void HttpGetClient::setTrustedAuthorities(std::string pem)
{
    trustedAuthorities = std::move(pem);
}

char const* HttpGetClient::describe(Outcome outcome) noexcept
{
    // There is no default case, so compilers can warn when a new outcome lacks its text; the
    // return after the switch catches values outside the enumeration.
    switch (outcome)
    {
        case Outcome::completed:
            return "completed";
        case Outcome::invalidAddress:
            return "invalid address";
        case Outcome::cannotConnect:
            return "cannot connect";
        case Outcome::timedOut:
            return "timed out";
        case Outcome::transportFailed:
            return "transport failed";
        case Outcome::malformedResponse:
            return "malformed response";
        case Outcome::bodyTooLarge:
            return "body too large";
        case Outcome::cancelled:
            return "cancelled";
        case Outcome::secureConnectionFailed:
            return "secure connection failed";
    }
    return "unknown";
}

// Blocks the calling thread until the request is over. Failures come back in the response's
// outcome, and the body is filled in for a completed transfer alone.
HttpGetClient::Response HttpGetClient::get(std::string const& address, std::vector<std::string> const& extraHeaderLines,
                                           int timeoutMs, std::size_t maximumBodyBytes)
{
    Response response;
    if (cancelled.load())
    {
        response.outcome = Outcome::cancelled;
        return response;
    }

    initialiseLibcurl();
    UrlHandle const url(curl_url());
    HttpAddress target;
    bool valid = parseInto(address, url.get(), target);
    // A line break inside an extra header would begin another header line in the request, so it is
    // refused in the same way as a bad address.
    for (auto const& headerLine : extraHeaderLines)
        valid = valid && headerLine.find_first_of("\r\n") == std::string::npos;
    if (!valid)
    {
        response.outcome = Outcome::invalidAddress;
        return response;
    }

    // One deadline covers the name look-up, the connection and the transfer together. A negative
    // timeout counts as 0.
    Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto const millisecondsLeft = [&] {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Never less than 1, because libcurl reads a timeout of 0 as no limit of its own rather
        // than as time run out.
        return static_cast<long>(std::max<long long>(1, left));
    };

    std::vector<ResolvedAddress> addresses;
    NameResolver* const installed = installedResolver.load();
    Outcome const resolved = (installed != nullptr ? *installed : systemResolver())
                                 .resolve(target.host, target.port, deadline, cancelled, addresses);
    if (resolved != Outcome::completed || addresses.empty())
    {
        // A resolver that reports success but gives no address is treated as a failed connection.
        response.outcome = resolved == Outcome::completed ? Outcome::cannotConnect : resolved;
        return response;
    }

    // The port each address is connected on is the request's.
    uint16_t const port = htons(static_cast<uint16_t>(std::stoi(target.port)));
    // Overwrites whatever port the resolver filled in; sameEndpoint() would otherwise refuse the
    // socket for an address with a different one.
    for (auto& a : addresses)
    {
        if (a.address.ss_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&a.address)->sin_port = port;
        else if (a.address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6*>(&a.address)->sin6_port = port;
    }

    // Declared before the easy handle, like the parsed address and both lists, and so destroyed
    // after it: libcurl keeps pointers to them rather than copies.
    Transfer transfer;
    transfer.allowed = &addresses;
    // Room for either family's binary form; the conversion's success is what counts, the bytes go
    // unused.
    in6_addr numeric{};
    transfer.numericHost = ::inet_pton(AF_INET, target.host.c_str(), &numeric) == 1
                           || ::inet_pton(AF_INET6, target.host.c_str(), &numeric) == 1;
    transfer.maximumBody = maximumBodyBytes;

    // The host's addresses, handed to libcurl so that it looks nothing up itself (a numeric
    // IPv6 host needs none, and cannot be written in this form).
    std::unique_ptr<curl_slist, ListDeleter> pinned;
    if (target.host.find(':') == std::string::npos)
    {
        // For port 443 and two addresses the entry reads host:443:first,second, all of them under
        // the one name.
        std::string entry = target.host + ":" + target.port + ":";
        for (std::size_t i = 0; i < addresses.size(); ++i)
            entry += (i > 0 ? "," : "") + addressText(addresses[i]);
        pinned.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Connection: close"));
    for (auto const& headerLine : extraHeaderLines)
        if (headers != nullptr)
        {
            // Appending to a list that is not empty returns the same head, so the owner needs no
            // update. On failure the old list is still intact; it is freed, the remaining lines
            // are skipped and the check below ends the request.
            curl_slist* const longer = curl_slist_append(headers.get(), headerLine.c_str());
            if (longer == nullptr)
                headers.reset();
        }

    std::unique_ptr<CURL, EasyDeleter> const easy(curl_easy_init());
    if (easy == nullptr || headers == nullptr || (pinned == nullptr && target.host.find(':') == std::string::npos))
    {
        response.outcome = Outcome::transportFailed;
        return response;
    }
    CURL* const e = easy.get();
    bool set = true;
    // After the first refused option the rest are skipped, and one test below covers them all.
    // curl_easy_setopt is variadic, so each value must already have the exact type libcurl reads:
    // 0L, not 0.
    auto const option = [&](CURLoption name, auto value) { set = set && curl_easy_setopt(e, name, value) == CURLE_OK; };
    option(CURLOPT_CURLU, url.get());
    option(CURLOPT_PROTOCOLS_STR, "http,https");
    option(CURLOPT_PROXY, ""); // never one from the environment
    // A redirect is not followed: its 3xx status goes to the caller, and no host other than the
    // checked one is contacted.
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_MAXREDIRS, 0L);
    option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The body arrives as the server sent it, still packed if it was, so the size limit counts the
    // bytes transferred.
    option(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // This checks the certificate chain; the value 2 on the next line also requires the
    // certificate to match the host's name.
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, which would act on the whole multithreaded process.
    option(CURLOPT_NOSIGNAL, 1L);
    // The multi handle outlives the request and would keep connections for reuse. These two
    // options make each request open its own socket, and so pass through openAllowedSocket().
    option(CURLOPT_FRESH_CONNECT, 1L);
    option(CURLOPT_FORBID_REUSE, 1L);
    // What the name look-up used has already gone from this allowance.
    option(CURLOPT_TIMEOUT_MS, millisecondsLeft());
    option(CURLOPT_CONNECTTIMEOUT_MS, millisecondsLeft());
    option(CURLOPT_HTTPHEADER, headers.get());
    if (pinned != nullptr)
        option(CURLOPT_RESOLVE, pinned.get());
    option(CURLOPT_RESOLVER_START_FUNCTION, &refuseOwnLookup);
    option(CURLOPT_RESOLVER_START_DATA, static_cast<void*>(&transfer));
    option(CURLOPT_OPENSOCKETFUNCTION, &openAllowedSocket);
    option(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&transfer));
    option(CURLOPT_WRITEFUNCTION, &takeBody);
    option(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    option(CURLOPT_HEADERFUNCTION, &readHeadLine);
    option(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    // To libcurl 0 means no limit, so the option is left out then; takeBody() still enforces the
    // limit of 0.
    if (maximumBodyBytes > 0)
        option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumBodyBytes));
    // The blob's data pointer is not const, hence the cast; CURL_BLOB_COPY makes libcurl take a
    // copy and leave the original alone.
    curl_blob authorities{const_cast<char*>(trustedAuthorities.data()), trustedAuthorities.size(), CURL_BLOB_COPY};
    if (!trustedAuthorities.empty())
        option(CURLOPT_CAINFO_BLOB, &authorities);
    if (!set)
    {
        response.outcome = Outcome::transportFailed;
        return response;
    }

    CURLM* m = nullptr;
    {
        // The lock keeps cancel() from reading the pointer while it is being set. The handle stays
        // until the destructor, so the local copy can be used without the lock.
        std::lock_guard<std::mutex> const lock(multiLock);
        if (multi == nullptr)
            multi = curl_multi_init();
        m = static_cast<CURLM*>(multi);
    }
    if (m == nullptr || curl_multi_add_handle(m, e) != CURLM_OK)
    {
        response.outcome = Outcome::transportFailed;
        return response;
    }

    // Runs the transfer until it ends, the deadline passes or cancel() wakes the wait.
    Outcome outcome = Outcome::completed;
    CURLcode result = CURLE_OK;
    bool ended = false;
    while (!ended)
    {
        // Each round lets libcurl work, then looks for the end before the cancel flag and the
        // deadline, so a transfer that has just finished keeps its result even if a cancel came at
        // the same moment.
        int running = 0;
        if (curl_multi_perform(m, &running) != CURLM_OK)
        {
            outcome = Outcome::transportFailed;
            break;
        }
        int queued = 0;
        while (CURLMsg const* message = curl_multi_info_read(m, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            {
                // Copied out because the message is no longer valid once the easy handle is
                // removed from the multi handle.
                result = message->data.result;
                ended = true;
            }
        if (ended)
        {
            outcome = outcomeOf(result, transfer);
            break;
        }
        if (cancelled.load())
        {
            outcome = Outcome::cancelled;
            break;
        }
        if (Clock::now() >= deadline)
        {
            outcome = Outcome::timedOut;
            break;
        }
        // Returns early on socket activity or a wake-up from cancel(), which holds even if it was
        // sent just before this call. With 2500 ms left it waits up to 1000 ms, with 300 ms left
        // up to 300.
        curl_multi_poll(m, nullptr, 0, static_cast<int>(std::min(millisecondsLeft(), 1000L)), nullptr);
    }

    long status = 0;
    // The status of a head that was cut off is not passed on. Other failures still report theirs,
    // a body over the limit for instance; a code below 100 means no answer was read.
    bool const headCutOff = ended && result == CURLE_OK && !transfer.headEnded;
    if (!headCutOff && curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 100)
        response.status = static_cast<int>(status);
    // The loop leaves by break, not return, so this runs however it ended: the easy handle must be
    // detached before its owner cleans it up, and the multi handle stays ready for the next
    // request.
    curl_multi_remove_handle(m, e);

    response.outcome = outcome;
    // A partly received body is dropped; the outcome and status alone describe the failure.
    if (outcome == Outcome::completed)
        response.body = std::move(transfer.body);
    return response;
}

} // namespace Sarvik
