// SPDX-License-Identifier: MIT
// The application's side of the opt-in health client: it creates the client
// only for a valid per-user key, forwards the application's active and
// inactive states in order, and closes the client once on quit.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zizarer {

// What the adapter needs of a health client. Both calls may block (they talk
// to the network); the adapter makes them on its own worker thread, one at
// a time, in the order they were asked for.
class NativeHealthClient {
public:
    virtual ~NativeHealthClient() = default;
    virtual void setActive(bool active) = 0;
    virtual void close() = 0;
};

// Interface thread only.
class NativeWelloby : public QObject {
    Q_OBJECT

public:
    // The health service's base address and the settings that may replace
    // it and that hold the per-user key.
    static constexpr const char* kEndpoint = "https://health.zizarer.app";
    static constexpr const char* kEndpointSetting = "ZizarerWellobyEndpoint";
    static constexpr const char* kKeySetting = "ZizarerWellobyPublicKey";

    using Factory = std::function<std::unique_ptr<NativeHealthClient>(const std::string& key)>;

    // Calls `factory` only for a key of the accepted form (the fixed prefix
    // and 64 lower-case hexadecimal digits, 75 bytes); a factory that throws
    // or returns null leaves the adapter without a client, silently.
    NativeWelloby(const std::optional<std::string>& publicKey, const Factory& factory,
                  QObject* parent = nullptr);
    // Returns at once: a call still running on the worker finishes there and
    // reports to nobody.
    ~NativeWelloby() override;

    bool hasClient() const { return m_client != nullptr; }
    // Queues the state behind every earlier call; ignored without a client or
    // once closing began.
    void setActive(bool active);
    // The first call queues setActive(false) and close() behind every earlier
    // call and runs `done` on the interface thread when they have finished
    // (at once, queued, without a client). A later call runs `done` when the
    // work queued so far has finished. `done` never runs after the adapter
    // is destroyed.
    void close(std::function<void()> done);
    bool isClosing() const { return m_closing; }

    // A factory of the real client: the Welloby client for `endpoint` over
    // the libcurl transport.
    static Factory wellobyFactory(const std::string& endpoint);

private:
    struct Worker;
    void enqueue(std::function<void()> call, std::function<void()> done);

    std::shared_ptr<NativeHealthClient> m_client;
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_closing = false;
};

}  // namespace zizarer
