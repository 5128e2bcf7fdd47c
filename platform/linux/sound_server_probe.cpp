// SPDX-License-Identifier: MIT

#include "sound_server_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace beepcheck::platform {
namespace {

// Where libpulse connects to: the one local socket PULSE_SERVER names, or
// else the user's own in the runtime folder. False where that is not a
// single local socket, which is then not probed.
bool sound_server_socket(sockaddr_un &address, bool &named)
{
    address.sun_family = AF_UNIX;
    int length = -1;
    named = false;
    if (const char *server = std::getenv("PULSE_SERVER")) {
        named = true;
        const char *path = std::strncmp(server, "unix:", 5) == 0 ? server + 5 : server;
        if (path[0] != '/' || std::strpbrk(path, " \t") != nullptr) {
            return false;
        }
        length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    } else if (const char *runtime = std::getenv("PULSE_RUNTIME_PATH")) {
        length = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/native", runtime);
    } else if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        length =
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s/pulse/native", runtime);
    }
    return length > 0 && static_cast<size_t>(length) < sizeof address.sun_path;
}

} // namespace

SoundServer probe_sound_server()
{
    sockaddr_un address{};
    bool named = false;
    if (!sound_server_socket(address, named)) {
        return SoundServer::unknown;
    }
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
        return SoundServer::there;
    }
    const bool nobody_listens = error == ECONNREFUSED || error == ENOENT;
    return named && nobody_listens ? SoundServer::absent : SoundServer::unknown;
}

} // namespace beepcheck::platform
