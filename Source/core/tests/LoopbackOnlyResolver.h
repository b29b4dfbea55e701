#pragma once

// The name resolver the test programs put in for every HTTP client of the process: it hands out
// numeric loopback addresses (127.0.0.0/8, ::1) as they stand and nothing else. Any other host,
// a name included, is refused without a look-up and fails the running test, so no test can send
// a DNS query or reach a host outside this machine.

#include "Source/core/HttpGetClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class LoopbackOnlyResolver : public Sarvik::HttpGetClient::NameResolver
{
public:
    using Outcome = Sarvik::HttpGetClient::Outcome;

    Outcome resolve(std::string const& host, std::string const& port, std::chrono::steady_clock::time_point deadline,
                    std::atomic<bool> const& cancelled,
                    std::vector<Sarvik::HttpGetClient::ResolvedAddress>& addresses) override
    {
        if (isNumericLoopback(host))
            return Sarvik::HttpGetClient::systemResolver().resolve(host, port, deadline, cancelled, addresses);
        {
            std::lock_guard<std::mutex> const lock(mutex);
            refused.push_back(host);
        }
        ADD_FAILURE() << "a request asked for \"" << host << "\", which is not a loopback address";
        return Outcome::cannotConnect;
    }

    std::vector<std::string> refusedHosts() const
    {
        std::lock_guard<std::mutex> const lock(mutex);
        return refused;
    }

    /** A dotted IPv4 address in 127.0.0.0/8, or "::1". Names (even "localhost") are not. */
    static bool isNumericLoopback(std::string const& host)
    {
        if (host == "::1")
            return true;
        in_addr address{};
        return host.find_first_not_of("0123456789.") == std::string::npos
               && inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> refused;
};

/** Puts a LoopbackOnlyResolver in for the whole test program (a gtest environment). */
class LoopbackOnlyNetwork : public ::testing::Environment
{
public:
    void SetUp() override { previous = Sarvik::HttpGetClient::setNameResolver(&resolver); }
    void TearDown() override { Sarvik::HttpGetClient::setNameResolver(previous); }

    LoopbackOnlyResolver resolver;

private:
    Sarvik::HttpGetClient::NameResolver* previous = nullptr;
};
