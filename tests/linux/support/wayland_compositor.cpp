// SPDX-License-Identifier: MIT

#include "wayland_compositor.h"

#include "support/process.h"

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

namespace beepcheck::test {

// Each constructor starts a helper program and waits for its socket to exist in the runtime
// folder, so that a test can connect as soon as it has the object. The process is held by a
// unique_ptr member, which ties its lifetime to the object's. The path waited for is the folder
// joined with the socket's name.
WaylandCompositor::WaylandCompositor(const std::filesystem::path &runtime,
                                     const std::string &socket)
    : runtime_(runtime), socket_(socket)
{
    // --no-config keeps the machine's own weston.ini out of the tests.
    const Invocation weston{WESTON_PROGRAM,
                            {"--backend=headless-backend.so", "--shell=kiosk-shell.so",
                             "--no-config", "--idle-time=0", "--socket=" + socket},
                            {"XDG_RUNTIME_DIR=" + runtime.string()}};
    weston_ = std::make_unique<BackgroundProcess>(weston, "/dev/null", SIGTERM);
    wait_until([this] { return std::filesystem::exists(socket_path()); }, *weston_,
               "weston never listened");
}

NotACompositor::NotACompositor(const std::filesystem::path &runtime, const std::string &socket,
                               const std::string &kind)
{
    const std::filesystem::path path = runtime / socket;
    server_ = std::make_unique<BackgroundProcess>(
        Invocation{NOT_A_COMPOSITOR_PROGRAM, {kind, path.string()}, {}}, "/dev/null", SIGTERM);
    wait_until([&path] { return std::filesystem::exists(path); }, *server_,
               "the " + kind + " socket never listened");
}

} // namespace beepcheck::test
