// SPDX-License-Identifier: MIT
//
// A Wayland session for tests: Debian's weston, headless, with no shell
// clients, listening in a runtime folder of its own; and what may listen
// at a Wayland name and be no compositor that GTK can use.
#pragma once

#include "process.h"
#include "scratch_dir.h"

#include <filesystem>
#include <memory>
#include <string>

namespace beepcheck::test {

class WaylandCompositor {
public:
    // Listens as `socket` in `runtime`, the XDG_RUNTIME_DIR of its clients.
    WaylandCompositor(const std::filesystem::path &runtime, const std::string &socket);

    std::string socket_path() const { return (runtime_ / socket_).string(); }

private:
    std::filesystem::path runtime_;
    std::string socket_;
    std::unique_ptr<BackgroundProcess> weston_;
};

class NotACompositor {
public:
    // "closing": takes each connection and closes it, as a compositor that
    // dies as it starts; "foreign": answers in a protocol of its own;
    // "shell-less": a Wayland server with no shell.
    NotACompositor(const std::filesystem::path &runtime, const std::string &socket,
                   const std::string &kind);

private:
    std::unique_ptr<BackgroundProcess> server_;
};

} // namespace beepcheck::test
