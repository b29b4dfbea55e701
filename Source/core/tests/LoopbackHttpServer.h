#pragma once

// A tiny HTTP server on 127.0.0.1 with an ephemeral port, run by the tests on a thread of its own.
// Connections are served one after the other: the request head is read, recorded and answered as
// the test's function says. A reply may also keep its connection open without a word (a hung
// server) until release() or the server's end.

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer
{
public:
    struct Reply
    {
        std::string bytes;      // sent as they stand
        bool hold = false;      // after sending, keep the connection open until release()
        bool closeOnly = false; // close without sending anything
    };

    using Answer = std::function<Reply(int requestIndex, std::string const& requestHead)>;

    static Reply respond(int status, std::string const& body, std::string const& reason = "OK")
    {
        Reply r;
        r.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
                  + "\r\nConnection: close\r\n\r\n" + body;
        return r;
    }
    static Reply silence()
    {
        Reply r;
        r.hold = true;
        return r;
    }

    explicit LoopbackHttpServer(Answer answerFunction) : answer(std::move(answerFunction))
    {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t length = sizeof(a);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 8) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
        worker = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer()
    {
        stopping = true;
        signal();
        if (worker.joinable())
            worker.join();
        ::close(listener);
        ::close(wake);
    }

    bool isRunning() const { return port != 0; }
    std::string address(std::string const& path = "/brevanti-lumo-od/update.json") const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    /** Lets every held connection close (and later ones close at once). */
    void release()
    {
        released = true;
        signal();
    }

    int requestCount() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(heads.size());
    }
    std::vector<std::string> requestHeads() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heads;
    }
    /** Whether a connection is being held open right now. */
    bool isHolding() const { return holding.load(); }

private:
    void signal()
    {
        std::uint64_t const one = 1;
        ssize_t const w = ::write(wake, &one, sizeof(one));
        (void)w;
    }

    // Waits for `fd` to become readable; false when the server stops first.
    bool waitReadable(int fd)
    {
        for (;;)
        {
            // Checked before each wait: draining the wake-up below may swallow the stop's signal,
            // but the flag is set before it is sent.
            if (stopping)
                return false;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                return true;
            if ((fds[1].revents & POLLIN) != 0)
            {
                std::uint64_t value = 0;
                ssize_t const r = ::read(wake, &value, sizeof(value));
                (void)r;
            }
        }
    }

    void holdUntilReleased(int fd)
    {
        holding = true;
        while (!stopping && !released)
        {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            ::poll(fds, 2, 50);
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0)
                break;
            if ((fds[0].revents & POLLIN) != 0)
            {
                char sink[256];
                if (::recv(fd, sink, sizeof(sink), 0) <= 0)
                    break; // the client went away
            }
        }
        holding = false;
    }

    void serve()
    {
        while (waitReadable(listener))
        {
            int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && waitReadable(fd))
            {
                ssize_t const n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            int index = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                index = static_cast<int>(heads.size());
                heads.push_back(head);
            }
            Reply const reply = answer(index, head);
            if (!reply.closeOnly)
            {
                std::size_t sent = 0;
                while (sent < reply.bytes.size())
                {
                    ssize_t const n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += static_cast<std::size_t>(n);
                }
                if (reply.hold)
                    holdUntilReleased(fd);
            }
            ::close(fd);
        }
    }

    Answer answer;
    int listener = -1;
    int wake = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::atomic<bool> holding{false};
    mutable std::mutex mutex;
    std::vector<std::string> heads;
    std::thread worker;
};
