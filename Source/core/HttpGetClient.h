#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace Sarvik
{

/** The parts of an address "http[s]://host[:port][/path][?query]", as libcurl's URL parser reads
    it (so the host the client resolves is the one libcurl connects to). */
struct HttpAddress
{
    bool secure = false; // https
    std::string host;    // a name, a dotted IPv4 address or an IPv6 address without brackets
    std::string port;    // decimal, 1 to 65535 (80 or 443 when the address gives none)
    std::string path;    // starts with '/', with the query if any

    /** Splits `address`. Refused: another scheme, user information ('@'), an empty or malformed
        host or port, a name holding anything but letters, digits, '-' and inner '.', an IPv6
        zone, a fragment, and any byte outside printable ASCII (so nothing the address holds can
        add a line to the request). */
    static bool parse(std::string const& address, HttpAddress& target);
};

/** A blocking HTTP/1.1 GET over libcurl (http and https; no proxy, no redirects followed, TLS
    peers verified against the system's certificate authorities), for use on a worker thread.
    The whole request (resolving the host, connecting, the TLS handshake, sending and reading the
    response) is bounded by one time-out, and cancel() from any other thread makes a running or
    later get() return promptly.

    Each request's host is resolved by the installed NameResolver, and libcurl is handed exactly
    those addresses: it never looks a host up by itself (a transfer that would makes it fail) and
    connects to no other address.

    libcurl is used directly rather than through juce::URL: JUCE 7's stream over libcurl gives no
    access to its handle (so no addresses can be handed over and a proxy from the environment
    would be used), bounds only the connection and a low transfer rate, in whole seconds, and
    frees its handle from the cancelling thread while the reading thread may still wait on it. */
class HttpGetClient
{
public:
    /** The most bytes of response head (status lines and header fields) a request takes. */
    static constexpr std::size_t maximumHeadBytes = 16384;

    enum class Outcome
    {
        completed,      // a whole response was read (any status)
        invalidAddress, // the address is not an http or https address this client can reach
        cannotConnect,  // no address of the host accepted the connection
        timedOut,       // the time-out passed before the response was complete
        transportFailed,
        malformedResponse,
        bodyTooLarge,
        cancelled,
        secureConnectionFailed // the TLS handshake failed or the peer's certificate was not trusted
    };

    struct Response
    {
        Outcome outcome = Outcome::cannotConnect;
        int status = -1; // -1 until the server answered with a status line (or its head was cut off)
        std::string body;
    };

    /** One address of a host, as a name resolver gives it. */
    struct ResolvedAddress
    {
        int family = 0;
        int socketType = 0;
        int protocol = 0;
        sockaddr_storage address{};
        socklen_t length = 0;
    };

    /** Finds the addresses of the host of each request. get() asks it for every host, numeric or
        not, so that no request reaches the network without it. */
    class NameResolver
    {
    public:
        virtual ~NameResolver() = default;
        /** Fills `addresses` (stream sockets) and answers completed, or answers why there are
            none: cannotConnect, timedOut (the deadline passed) or cancelled (`cancelled` turned
            true). Returns by the deadline, and soon after `cancelled` turns true. Any thread. */
        virtual Outcome resolve(std::string const& host, std::string const& port,
                                std::chrono::steady_clock::time_point deadline, std::atomic<bool> const& cancelled,
                                std::vector<ResolvedAddress>& addresses) = 0;
    };

    /** The system's resolver: a numeric IPv4 or IPv6 address needs no lookup; a name goes to the
        system's resolver (getaddrinfo), bounded by the deadline and by cancel(). */
    static NameResolver& systemResolver();
    /** Makes `resolver` answer every client's look-ups from now on (nullptr: the system's);
        returns the one it replaces. It must outlive the requests that use it. Tests put in one
        that knows only their own names, or none at all. */
    static NameResolver* setNameResolver(NameResolver* resolver) noexcept;

    HttpGetClient();
    ~HttpGetClient();
    HttpGetClient(HttpGetClient const&) = delete;
    HttpGetClient& operator=(HttpGetClient const&) = delete;

    /** GETs `address`. `extraHeaderLines` are added to the request as they stand (each "Name:
        value", without line end; a line holding CR or LF is refused as an invalid address). A
        body longer than maximumBodyBytes is refused (bodyTooLarge), as soon as its announced
        length or its bytes so far pass the limit. */
    Response get(std::string const& address, std::vector<std::string> const& extraHeaderLines, int timeoutMs,
                 std::size_t maximumBodyBytes);

    /** Stops a running get() and every later one; they return Outcome::cancelled. Any thread. */
    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled.load(); }

    /** Makes this client's later requests trust the certificate authorities in `pem` (PEM text)
        instead of the system's; empty: the system's again. Peers are verified either way. For
        tests and private servers; not while a request runs. */
    void setTrustedAuthorities(std::string pem);

    static char const* describe(Outcome outcome) noexcept;

private:
    std::atomic<bool> cancelled{false};
    std::string trustedAuthorities;
    std::mutex multiLock;  // guards `multi` against cancel() from another thread
    void* multi = nullptr; // libcurl's multi handle, made by the first request
};

} // namespace Sarvik
