// SPDX-License-Identifier: MIT
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace welloby::testing {
namespace {

std::string pemOf(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace

SelfSignedCertificate SelfSignedCertificate::make() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Validity starts a minute in the past, so the certificate is already valid at the first
    // handshake, and ends an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs. The name pointer
    // belongs to the certificate and is not freed separately.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Clients match an address in the URL against the IP alternative name. CA:TRUE lets a client
    // load this same certificate as its root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // X509_add_ext stores a copy, so the extension is freed right after.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(certificate, key, EVP_sha256());

    SelfSignedCertificate result;
    BIO* certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    result.certificatePem = pemOf(certificateBio);
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    result.keyPem = pemOf(keyBio);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

TlsTestServer::TlsTestServer(const SelfSignedCertificate& certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio = BIO_new_mem_buf(certificate.certificatePem.data(),
                                          static_cast<int>(certificate.certificatePem.size()));
    X509* x509 = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO* keyBio =
        BIO_new_mem_buf(certificate.keyPem.data(), static_cast<int>(certificate.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context, x509);
    SSL_CTX_use_PrivateKey(context, key);
    // The context holds its own references to the certificate and key, so these can be released.
    X509_free(x509);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    m_context = context;

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, so bind lets the system pick a free port, and getsockname then writes
    // the chosen one into address.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server: cannot listen");
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last because serve() uses m_context and m_listener at once.
    m_thread = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    // The thread must be joined before the socket and context it uses are released. An idle loop
    // sees the flag within about 50 ms; a connection in progress is finished first.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

void TlsTestServer::script(std::vector<int> statuses) {
    std::lock_guard lock(m_mutex);
    // Replaces any statuses left over: after script({503, 200}) the replies are 503, 200 and then
    // the default 200.
    m_statuses.assign(statuses.begin(), statuses.end());
}

std::vector<ReceivedRequest> TlsTestServer::waitForRequests(size_t count, int milliseconds) {
    std::unique_lock lock(m_mutex);
    // count is a total since the server started, because m_requests is not cleared; to await a
    // second request, pass 2. On timeout the result may hold fewer.
    m_received.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [&] { return m_requests.size() >= count; });
    return m_requests;
}

void TlsTestServer::serve() {
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        ++m_connections;
        // Limits each wait for data to two seconds, so a silent client cannot block the thread,
        // and with it the destructor's join.
        timeval timeout{2, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) == 1) {
            std::string received;
            char buffer[16384];
            size_t headerEnd = std::string::npos;
            size_t bodyLength = 0;
            for (;;) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                received.append(buffer, static_cast<size_t>(n));
                // Searches everything received so far, since the blank line may be split between
                // two reads.
                if (headerEnd == std::string::npos &&
                    (headerEnd = received.find("\r\n\r\n")) != std::string::npos) {
                    const size_t at = received.find("Content-Length: ");
                    // A match past headerEnd lies in the body and is ignored. 16 is the length of
                    // "Content-Length: ", and stoul stops at the line break; without the header
                    // the length stays 0.
                    if (at != std::string::npos && at < headerEnd) {
                        bodyLength = std::stoul(received.substr(at + 16));
                    }
                }
                // The 4 is the blank-line marker: with headerEnd 100 and a body of 20, reading
                // stops at 124 bytes.
                if (headerEnd != std::string::npos &&
                    received.size() >= headerEnd + 4 + bodyLength) {
                    break;
                }
            }
            // A connection that ends before its headers are complete gets no reply and is not
            // recorded.
            if (headerEnd != std::string::npos) {
                ReceivedRequest request;
                size_t lineStart = 0;
                bool first = true;
                while (lineStart < headerEnd) {
                    // A match is certain, because the last header line ends at headerEnd itself;
                    // lineStart then passes headerEnd and the loop stops.
                    const size_t lineEnd = received.find("\r\n", lineStart);
                    std::string line = received.substr(lineStart, lineEnd - lineStart);
                    (first ? request.requestLine : request.headerLines.emplace_back()) =
                        std::move(line);
                    first = false;
                    lineStart = lineEnd + 2;
                }
                request.body = received.substr(headerEnd + 4, bodyLength);
                int status = 200;
                {
                    std::lock_guard lock(m_mutex);
                    if (!m_statuses.empty()) {
                        status = m_statuses.front();
                        m_statuses.pop_front();
                    }
                }
                const std::string reply =
                    "HTTP/1.1 " + std::to_string(status) +
                    " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                {
                    std::lock_guard lock(m_mutex);
                    // Recorded after the reply is written, so a client can have its answer before
                    // the request appears here; tests therefore need waitForRequests.
                    m_requests.push_back(std::move(request));
                }
                m_received.notify_all();
            }
            SSL_shutdown(ssl);
        }
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and the
        // close below is needed.
        SSL_free(ssl);
        ::close(connection);
    }
}

}  // namespace welloby::testing
