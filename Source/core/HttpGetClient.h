#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace Sarvik
{

/** The parts of a plain-HTTP address "http://host[:port][/path]". */
struct HttpAddress
{
    std::string host; // a name, a dotted IPv4 address or a bracketed IPv6 address without brackets
    std::string port; // decimal, 1 to 65535
    std::string path; // starts with '/'

    /** Splits `address`. Refused: another scheme, user information ('@'), an empty or malformed
        host or port, a fragment, and any byte outside printable ASCII (so nothing the address
        holds can add a line to the request). */
    static bool parse(std::string const& address, HttpAddress& target);
};

/** Reads one HTTP/1.x response from the bytes of a connection, fed as they arrive: the status
    line, the header fields, then the body by its Content-Length, as chunks ("Transfer-Encoding:
    chunked") or up to the end of the stream. The head is limited to maximumHeadBytes and the body
    to the size given, so an endless or oversized answer stops with a failure instead of growing
    without bound. Bytes after the end of the response are ignored. */
class HttpResponseReader
{
public:
    static constexpr std::size_t maximumHeadBytes = 16384;

    enum class State
    {
        readingHead,
        readingBody,
        complete,
        malformed,
        bodyTooLarge
    };

    explicit HttpResponseReader(std::size_t maximumBodyBytes);

    /** Takes the next bytes; returns the state after them. Once complete or failed, further
        bytes are ignored. */
    State feed(char const* data, std::size_t size);

    /** The peer closed the connection: a body without a length or chunks ends here; anything
        else still unread makes the response malformed. */
    State endOfStream();

    State getState() const noexcept { return state; }
    bool isFinished() const noexcept { return state != State::readingHead && state != State::readingBody; }
    /** The status code, or -1 before the status line was read. */
    int getStatus() const noexcept { return status; }
    /** The body read so far; empty after a failure. */
    std::string const& getBody() const noexcept { return body; }

private:
    enum class BodyForm
    {
        none,
        byLength,
        chunked,
        untilClose
    };
    enum class ChunkStep
    {
        sizeLine,
        data,
        dataEnd,
        trailer
    };

    State fail(State failure) noexcept;
    State settle() noexcept;
    bool parseHead();
    bool appendBody(char const* data, std::size_t size);
    void feedChunked(char const*& data, char const* end);

    std::size_t const maximumBody;
    State state = State::readingHead;
    int status = -1;
    std::string head;
    std::string body;
    BodyForm form = BodyForm::none;
    unsigned long long remaining = 0;
    ChunkStep chunkStep = ChunkStep::sizeLine;
    std::string line;
};

/** A blocking HTTP/1.1 GET over a POSIX TCP socket (plain http only: no TLS, no proxy, no
    redirects), for use on a worker thread. The whole request (resolving the host, connecting,
    sending and reading the response) is bounded by one time-out, and cancel() from any other
    thread makes a running or later get() return promptly.

    JUCE's own socket client (what juce::URL uses on Linux without curl) bounds each wait but not
    a body that stops arriving, cannot be interrupted safely from another thread and follows
    redirects; hence this client. Speaking https would need a TLS library with certificate
    checks (or JUCE built with curl). */
class HttpGetClient
{
public:
    enum class Outcome
    {
        completed,      // a whole response was read (any status)
        invalidAddress, // the address is not a plain-HTTP address this client can reach
        cannotConnect,  // no address of the host accepted the connection
        timedOut,       // the time-out passed before the response was complete
        transportFailed,
        malformedResponse,
        bodyTooLarge,
        cancelled
    };

    struct Response
    {
        Outcome outcome = Outcome::cannotConnect;
        int status = -1; // -1 until the server answered with a status line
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
        virtual Outcome resolve(std::string const& host, std::string const& port, std::chrono::steady_clock::time_point deadline,
                                std::atomic<bool> const& cancelled, std::vector<ResolvedAddress>& addresses) = 0;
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
        value", without line end; a line holding CR or LF is refused as an invalid address). */
    Response get(std::string const& address, std::vector<std::string> const& extraHeaderLines, int timeoutMs,
                 std::size_t maximumBodyBytes);

    /** Stops a running get() and every later one; they return Outcome::cancelled. Any thread. */
    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled.load(); }

    static char const* describe(Outcome outcome) noexcept;

private:
    std::atomic<bool> cancelled{false};
    int wakeFd = -1; // an eventfd that becomes readable on cancel()
};

} // namespace Sarvik
