// SPDX-License-Identifier: MIT

#include "sound_server_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace beepcheck::platform {
namespace {

// Whether this process can send its credentials on a local socket, as
// libpulse does with its first words to a server there. In a user
// namespace that maps none of its ids the kernel refuses them, and libpulse
// can reach no local server however often it asks. Nothing is sent: the
// kernel checks the credentials before it looks at what goes with them.
bool can_send_credentials()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) < 0) {
        return true; // libpulse's to find out
    }
    const ucred credentials{getpid(), getuid(), getgid()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof credentials)] = {};
    msghdr message{};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_CREDENTIALS;
    header->cmsg_len = CMSG_LEN(sizeof credentials);
    std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
    const bool refused = sendmsg(ends[0], &message, MSG_NOSIGNAL) < 0 && errno == EINVAL;
    close(ends[0]);
    close(ends[1]);
    return !refused;
}

// What a connection of our own to the local socket finds: there, absent
// where nobody listens or libpulse could not talk to it, else unknown.
SoundServer probe_socket(const char *path, size_t length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (length == 0 || length >= sizeof address.sun_path) {
        return SoundServer::unknown;
    }
    std::memcpy(address.sun_path, path, length);
    // Without blocking, a full listen queue answers EAGAIN at once.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return SoundServer::unknown;
    }
    const int connected =
        connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    close(probe);
    if (connected == 0 || error == EAGAIN) {
        return can_send_credentials() ? SoundServer::there : SoundServer::absent;
    }
    return error == ECONNREFUSED || error == ENOENT ? SoundServer::absent : SoundServer::unknown;
}

// One server of PULSE_SERVER's list: a local socket, as a path or after
// "unix:", is probed; anything else (a host, "tcp:", a "{machine}" that
// libpulse checks first) is libpulse's to try.
SoundServer probe_listed(const char *server, size_t length)
{
    constexpr const char unix_prefix[] = "unix:";
    constexpr size_t prefix_length = sizeof unix_prefix - 1;
    if (length > prefix_length && std::strncmp(server, unix_prefix, prefix_length) == 0) {
        server += prefix_length;
        length -= prefix_length;
    }
    return server[0] == '/' ? probe_socket(server, length) : SoundServer::unknown;
}

// The user's own server, whose socket is in the runtime folder.
SoundServer probe_users_own()
{
    char path[sizeof sockaddr_un::sun_path];
    int length = -1;
    if (const char *runtime = std::getenv("PULSE_RUNTIME_PATH")) {
        length = std::snprintf(path, sizeof path, "%s/native", runtime);
    } else if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        length = std::snprintf(path, sizeof path, "%s/pulse/native", runtime);
    }
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
        return SoundServer::unknown;
    }
    // libpulse may start the user's own server on demand.
    return probe_socket(path, static_cast<size_t>(length)) == SoundServer::there
               ? SoundServer::there
               : SoundServer::unknown;
}

} // namespace

SoundServer probe_sound_server()
{
    const char *servers = std::getenv("PULSE_SERVER");
    if (servers == nullptr) {
        return probe_users_own();
    }
    // libpulse tries the servers of the list in turn; they are separated by
    // white space, which may also stand before and after them.
    constexpr const char *white_space = " \t\n\r";
    bool listed = false;
    bool all_absent = true;
    for (const char *server = servers + std::strspn(servers, white_space); *server != '\0';
         server += std::strspn(server, white_space)) {
        const size_t length = std::strcspn(server, white_space);
        const SoundServer found = probe_listed(server, length);
        if (found == SoundServer::there) {
            return found;
        }
        listed = true;
        all_absent = all_absent && found == SoundServer::absent;
        server += length;
    }
    return listed && all_absent ? SoundServer::absent : SoundServer::unknown;
}

void RetryPauses::wait()
{
    // Spread over half to one and a half times the pause, so that clients
    // refused together come back one by one; never longer than a fraction
    // of the time a connection may take.
    constexpr long longest = 160'000'000;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec pause{0, next_nanoseconds_ / 2 + now.tv_nsec % next_nanoseconds_};
    nanosleep(&pause, nullptr);
    next_nanoseconds_ = next_nanoseconds_ * 2 < longest ? next_nanoseconds_ * 2 : longest;
}

} // namespace beepcheck::platform
