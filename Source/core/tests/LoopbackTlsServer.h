#pragma once

// A tiny HTTPS server on 127.0.0.1 with an ephemeral port, run by the tests on a thread of its
// own. Its certificate is made when it starts: self-signed, for the subject alternative names
// given ("IP:127.0.0.1", "DNS:updates.example.test"), so that no authority of the system vouches
// for it. Connections are served one after the other: the TLS handshake, the request head, then
// the reply as it stands.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class LoopbackTlsServer
{
public:
    LoopbackTlsServer(std::string const& alternativeNames, std::string replyBytes) : reply(std::move(replyBytes))
    {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        if (key == nullptr || certificate == nullptr)
            return;
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* const name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<unsigned char const*>("loopback test server"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        addExtension(NID_basic_constraints, "critical,CA:TRUE");
        addExtension(NID_subject_alt_name, alternativeNames.c_str());
        if (X509_sign(certificate, key, EVP_sha256()) == 0)
            return;
        BIO* const text = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(text, certificate);
        char* bytes = nullptr;
        long const length = BIO_get_mem_data(text, &bytes);
        certificatePem.assign(bytes, static_cast<std::size_t>(length));
        BIO_free(text);

        context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr || SSL_CTX_use_certificate(context, certificate) != 1
            || SSL_CTX_use_PrivateKey(context, key) != 1)
            return;
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 8) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
        worker = std::thread([this] { serve(); });
    }

    ~LoopbackTlsServer()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            ::close(listener);
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    bool isRunning() const { return port != 0; }
    int getPort() const { return port; }
    /** The certificate, for a client that is to trust it. */
    std::string const& getCertificatePem() const { return certificatePem; }
    /** Handshakes that completed, and requests read after them. */
    int handshakeCount() const { return handshakes.load(); }
    int requestCount() const { return requests.load(); }

private:
    void addExtension(int nid, char const* value)
    {
        X509V3_CTX settings;
        X509V3_set_ctx_nodb(&settings);
        X509V3_set_ctx(&settings, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &settings, nid, value);
        if (extension != nullptr)
            X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    void serve()
    {
        // OpenSSL writes to the socket with write(): a client that hung up (one that refused the
        // certificate) must not end the test program with SIGPIPE. Blocked, it stays pending on
        // this thread only.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stopping)
        {
            pollfd fds[1] = {{listener, POLLIN, 0}};
            if (::poll(fds, 1, 20) <= 0)
                continue;
            int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            timeval const limit{5, 0}; // a client that stops half-way does not hold the server
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            SSL* const ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1)
            {
                ++handshakes;
                std::string head;
                char buffer[1024];
                while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
                {
                    int const n = SSL_read(ssl, buffer, sizeof(buffer));
                    if (n <= 0)
                        break;
                    head.append(buffer, static_cast<std::size_t>(n));
                }
                if (head.find("\r\n\r\n") != std::string::npos)
                {
                    ++requests;
                    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                }
                SSL_shutdown(ssl);
            }
            ERR_clear_error();
            SSL_free(ssl);
            ::close(fd);
        }
    }

    std::string const reply;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;
    std::string certificatePem;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> handshakes{0};
    std::atomic<int> requests{0};
    std::thread worker;
};
