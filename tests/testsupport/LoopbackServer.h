#pragma once
#include <httplib.h>

#include <string>
#include <thread>

namespace kit::test {

// A cpp-httplib server on 127.0.0.1 at a port the system picks, running on its own thread.
// Register handlers on `server` before start(). TCP_NODELAY is on: kept-alive replies would
// otherwise wait for the client's delayed ACK.
class LoopbackServer {
public:
    LoopbackServer() {
        server.set_tcp_nodelay(true);
        server.set_payload_max_length(64u << 20);
        server.set_keep_alive_max_count(1);  // close after each reply, so stop() never waits on an idle connection
    }
    ~LoopbackServer() { stop(); }

    int start() {
        m_port = server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        return m_port;
    }
    void stop() {
        if (m_thread.joinable()) {
            server.stop();
            m_thread.join();
        }
    }
    int port() const { return m_port; }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    httplib::Server server;

private:
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace kit::test
