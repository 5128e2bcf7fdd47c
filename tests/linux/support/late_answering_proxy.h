// SPDX-License-Identifier: MIT
//
// A proxy in front of a server's local socket that passes everything on,
// but holds the server's bytes back for a while: each of them, as a slow
// server or one far away; or only once the client has named an event, as a
// sound server that takes a request and answers it late.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace beepcheck::test {

// A socket listening at the path; throws on failure.
int listen_at(const std::string &path);

class LateAnsweringProxy {
public:
    // What it holds back.
    struct Hold {
        std::chrono::milliseconds delay;
        // Empty: every reply. Else the replies on a connection from when its
        // client has named this event `from_mention` times, each mention
        // counted in the bytes it sends.
        std::string event{};
        int from_mention = 1;
        // Called just before the client's bytes that start the hold are
        // passed on to the server: what it does to the server is done before
        // the server can answer them.
        std::function<void()> before_passing_on{};
    };

    // Takes the listening socket; passes what its clients send on to the
    // server's socket at `server_socket`.
    LateAnsweringProxy(int listener, std::string server_socket, Hold hold);
    LateAnsweringProxy(const LateAnsweringProxy &) = delete;
    LateAnsweringProxy &operator=(const LateAnsweringProxy &) = delete;
    ~LateAnsweringProxy();

private:
    void serve();

    int listener_;
    std::string server_socket_;
    Hold hold_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<std::thread> server_thread_;
};

} // namespace beepcheck::test
