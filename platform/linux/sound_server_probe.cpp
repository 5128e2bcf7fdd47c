// SPDX-License-Identifier: MIT

#include "sound_server_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace beepcheck::platform {
namespace {

// The socket libpulse connects to: the one PULSE_SERVER names, where that
// is a single local socket, else the user's own in the runtime folder.
// Empty where that is not a local socket, which is then not probed.
std::string sound_server_socket()
{
    if (const char *server = std::getenv("PULSE_SERVER")) {
        const std::string address = server;
        const std::string unix_prefix = "unix:";
        const std::string path =
            address.rfind(unix_prefix, 0) == 0 ? address.substr(unix_prefix.size()) : address;
        const bool single_local_socket =
            path.rfind('/', 0) == 0 && path.find_first_of(" \t") == std::string::npos;
        return single_local_socket ? path : std::string();
    }
    if (const char *runtime = std::getenv("PULSE_RUNTIME_PATH")) {
        return std::string(runtime) + "/native";
    }
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        return std::string(runtime) + "/pulse/native";
    }
    return {};
}

} // namespace

bool sound_server_is_busy()
{
    const std::string path = sound_server_socket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Without blocking, a full listen queue answers EAGAIN at once.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool there =
        connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
        errno == EAGAIN;
    close(probe);
    return there;
}

} // namespace beepcheck::platform
