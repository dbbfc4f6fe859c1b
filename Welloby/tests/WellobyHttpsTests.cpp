// SPDX-License-Identifier: MIT
// The transport against a real HTTPS server on 127.0.0.1 whose self-signed
// certificate is the only one the client trusts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TlsTestServer.h"
#include "diskcore/foundation/Error.h"
#include "welloby/WellobyClient.h"
#include "welloby/WellobyCurlTransport.h"

namespace welloby::testing {
namespace {

using nlohmann::json;

class WellobyHttps : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "welloby-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_trusted = SelfSignedCertificate::make();
        m_caFile = m_folder / "trusted.pem";
        std::ofstream(m_caFile) << m_trusted.certificatePem;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::shared_ptr<WellobyCurlTransport> transport(const std::filesystem::path& caFile) {
        return std::make_shared<WellobyCurlTransport>(
            WellobyCurlTransport::Options{caFile.string()});
    }
    static std::string key() {
        return std::string(WellobyClient::kKeyPrefix) + std::string(64, '7');
    }

    std::filesystem::path m_folder;
    SelfSignedCertificate m_trusted;
    std::filesystem::path m_caFile;
};

TEST_F(WellobyHttps, TheHeartbeatReachesTheServiceAsJson) {
    TlsTestServer server(m_trusted);
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(server.port()) + "/base";
    WellobyClient client(endpoint, key(), transport(m_caFile));
    client.setActive(true);
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    client.track("scan.finished");
    client.close();
    const auto requests = server.waitForRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "POST /base/v1/native HTTP/1.1");
    EXPECT_NE(std::find(requests[0].headerLines.begin(), requests[0].headerLines.end(),
                        "Content-Type: application/json"),
              requests[0].headerLines.end());
    for (const std::string& line : requests[0].headerLines) {
        EXPECT_FALSE(line.starts_with("Cookie")) << line;
    }
    const json first = json::parse(requests[0].body);
    EXPECT_EQ(first["public_key"], key());
    EXPECT_EQ(first["active"], true);
    int events = 0;
    for (const auto& request : requests) {
        events += static_cast<int>(json::parse(request.body)["events"].size());
    }
    EXPECT_EQ(events, 1);
    EXPECT_EQ(client.diagnostics(), (WellobyDiagnostics{1, 0, 0, 0}));
}

TEST_F(WellobyHttps, StatusesComeBackAsTheServerAnswered) {
    TlsTestServer server(m_trusted);
    server.script({503, 200});
    WellobyClient client("https://127.0.0.1:" + std::to_string(server.port()), key(),
                         transport(m_caFile));
    client.track("tick");
    client.close();
    EXPECT_EQ(server.waitForRequests(2).size(), 2u);
    EXPECT_EQ(client.diagnostics(), (WellobyDiagnostics{1, 0, 1, 0}));
}

TEST_F(WellobyHttps, AnUntrustedCertificateIsRefused) {
    TlsTestServer server(SelfSignedCertificate::make());  // not the trusted one
    WellobyRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/v1/native";
    request.body = "{}";
    EXPECT_THROW(transport(m_caFile)->send(request), diskcore::EngineError);
    EXPECT_TRUE(server.waitForRequests(1, 200).empty());
}

TEST_F(WellobyHttps, PlainHttpAndHeaderLineBreaksAreRefusedBeforeConnecting) {
    TlsTestServer server(m_trusted);
    const std::string port = std::to_string(server.port());
    WellobyRequest request;
    request.url = "http://127.0.0.1:" + port + "/v1/native";
    try {
        transport(m_caFile)->send(request);
        ADD_FAILURE() << "http was sent";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.code(), 1);
    }
    request.url = "https://127.0.0.1:" + port + "/v1/native";
    request.headers = {{"X-Note", "a\r\nInjected: yes"}};
    try {
        transport(m_caFile)->send(request);
        ADD_FAILURE() << "a header with a line break was sent";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.code(), 2);
    }
    EXPECT_EQ(server.connections(), 0);
    EXPECT_THROW(WellobyClient("http://127.0.0.1:" + port, key(), transport(m_caFile)),
                 diskcore::EngineError);
}

TEST_F(WellobyHttps, AServiceThatNeverAnswersFailsWithinTheExchangeLimit) {
    // A listener that never accepts: the handshake never completes.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    WellobyRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1/native";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(transport(m_caFile)->send(request), diskcore::EngineError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ::close(listener);
}

}  // namespace
}  // namespace welloby::testing
