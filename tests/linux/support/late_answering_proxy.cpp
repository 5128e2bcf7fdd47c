// SPDX-License-Identifier: MIT

#include "late_answering_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

using Clock = std::chrono::steady_clock;

// A stream socket may take only part of the bytes, so this goes on from where the last send
// stopped. MSG_NOSIGNAL turns a peer that has gone into a false result, where SIGPIPE would end
// the whole test process.
bool send_all(int fd, const std::string &bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<size_t>(count);
    }
    return true;
}

// What arrived on `fd`; empty at its end or on an error.
std::string receive(int fd)
{
    char buffer[65536];
    ssize_t count = 0;
    do {
        count = recv(fd, buffer, sizeof buffer, 0);
    } while (count < 0 && errno == EINTR);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
}

// Gives the connected socket, which the caller then owns, or -1.
int connect_to(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One client's connection through the proxy.
struct Relay {
    // The relay owns both sockets and closes them when it is destroyed, which is why it can't be
    // copied.
    int client;
    int server;
    std::string recent; // the client's last bytes, to find the event in
    int mentions = 0;   // of the event
    // The server's bytes not passed on yet, each with when it may be.
    std::deque<std::pair<Clock::time_point, std::string>> held;
    // Set once on a connection, when its hold starts, and not cleared afterwards.
    std::optional<Clock::time_point> hold_until;

    Relay(int client_fd, int server_fd) : client(client_fd), server(server_fd) {}
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;
    ~Relay()
    {
        close(client);
        close(server);
    }
    // Passes on what is due; false if the client has gone.
    bool pass_on_due()
    {
        // Looking at the front is enough: bytes are queued in order of arrival with due times that
        // never decrease, so nothing behind the front is due before it.
        while (!held.empty() && held.front().first <= Clock::now()) {
            if (!send_all(client, held.front().second)) {
                return false;
            }
            held.pop_front();
        }
        return true;
    }
};

} // namespace

int listen_at(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        listen(listener, 16) < 0) {
        // Kept before close(), which may change errno.
        const int error = errno;
        close(listener);
        throw std::system_error(error, std::generic_category(), "listening socket " + path);
    }
    return listener;
}

LateAnsweringProxy::LateAnsweringProxy(int listener, std::string server_socket, Hold hold)
    : listener_(listener), server_socket_(std::move(server_socket)), hold_(std::move(hold))
{
    // Started in the body, when the members that serve() reads have been initialized.
    server_thread_ = std::make_unique<std::thread>([this] { serve(); });
}

LateAnsweringProxy::~LateAnsweringProxy()
{
    // The order matters: serve() polls the listener until it sees the flag, so the socket is
    // closed only after the join. The relays are local to serve() and close with it.
    stopping_ = true;
    server_thread_->join();
    close(listener_);
}

void LateAnsweringProxy::serve()
{
    std::vector<std::unique_ptr<Relay>> relays;
    while (!stopping_) {
        // The listener is entry 0, and relay i has its client at 1 + 2i and its server at 2 + 2i.
        // The relays must therefore not change until the results have been read; removing and
        // accepting come last.
        std::vector<pollfd> watched{{listener_, POLLIN, 0}};
        // Until the next held reply is due, and no longer than 10 ms, so
        // that a stop is seen.
        auto wake = Clock::now() + std::chrono::milliseconds(10);
        for (const auto &relay : relays) {
            watched.push_back({relay->client, POLLIN, 0});
            watched.push_back({relay->server, POLLIN, 0});
            if (!relay->held.empty()) {
                wake = std::min(wake, relay->held.front().first);
            }
        }
        // Rounded up, so that 0.4 ms left waits 1 ms and doesn't spin with a timeout of 0. A time
        // already past is raised to 0, since poll() takes a negative timeout as no limit.
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        if (poll(watched.data(), watched.size(),
                 static_cast<int>(std::max<long>(timeout.count(), 0))) < 0 &&
            errno != EINTR) {
            return;
        }
        std::vector<bool> ended(relays.size(), false);
        for (size_t i = 0; i < relays.size(); ++i) {
            Relay &relay = *relays[i];
            // Any event counts, not only POLLIN: a hang-up or an error then shows as an empty
            // read.
            if (watched[1 + 2 * i].revents != 0) {
                const std::string bytes = receive(relay.client);
                // A mention may be split between two reads. With the event "bell", "be" and then
                // "ll" join here and count once; the trimming below leaves "ell", too short to be
                // counted again.
                relay.recent += bytes;
                const std::string &event = hold_.event;
                for (size_t at = relay.recent.find(event);
                     !event.empty() && at != std::string::npos;
                     at = relay.recent.find(event, at + 1)) {
                    ++relay.mentions;
                }
                // At least, not exactly, since one read may bring several mentions: with
                // from_mention 2, a read that takes the count from 1 to 3 starts the hold too.
                const bool hold_starts =
                    !event.empty() && !relay.hold_until && relay.mentions >= hold_.from_mention;
                if (hold_starts) {
                    relay.hold_until = Clock::now() + hold_.delay;
                }
                // What could still begin a mention, and no whole one.
                const size_t kept = event.empty() ? 0 : event.size() - 1;
                relay.recent.erase(0, relay.recent.size() > kept ? relay.recent.size() - kept : 0);
                // Runs on the proxy's own thread, so all connections wait until it returns.
                if (hold_starts && hold_.before_passing_on) {
                    hold_.before_passing_on();
                }
                ended[i] = bytes.empty() || !send_all(relay.server, bytes);
            }
            if (watched[2 + 2 * i].revents != 0) {
                std::string bytes = receive(relay.server);
                ended[i] = ended[i] || bytes.empty();
                const auto now = Clock::now();
                // With an event and a delay of 200 ms, a hold started at 1000 ms sends a reply
                // that came at 1050 on at 1200, and one that came at 1300 at once. Without an
                // event, each reply waits its own 200 ms from its arrival.
                relay.held.emplace_back(hold_.event.empty()
                                            ? now + hold_.delay
                                            : std::max(now, relay.hold_until.value_or(now)),
                                        std::move(bytes));
            }
            // Tried in each round, even without new bytes, because a held reply falls due by time
            // alone.
            ended[i] = ended[i] || !relay.pass_on_due();
        }
        // From the back, so that erasing one relay doesn't shift those still to be checked away
        // from their entries in `ended`.
        for (size_t i = relays.size(); i-- > 0;) {
            if (ended[i]) {
                relays.erase(relays.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // A new relay has no entry in this round's `watched`; its sockets are first polled in the
        // next one.
        if ((watched[0].revents & POLLIN) != 0) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connect_to(server_socket_) : -1;
            if (server >= 0) {
                relays.push_back(std::make_unique<Relay>(client, server));
            } else if (client >= 0) {
                // With no server to reach, the client sees its connection end at once.
                close(client);
            }
        }
    }
}

} // namespace beepcheck::test
