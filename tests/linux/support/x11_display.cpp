// SPDX-License-Identifier: MIT

#include "x11_display.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace beepcheck::test {

PrivateDisplay::PrivateDisplay(const ScratchDir &scratch) : scratch_(scratch)
{
    // A display number of its own, from the test's process: an X server
    // left to choose one tries every number below it, and so touches the
    // sockets of the X servers of the tests beside it. Xvfb writes the
    // number once it is ready, and gives up on a number that is taken. It
    // does not reset when its last client leaves, which would drop a client
    // that connects meanwhile: the tests' own come and go.
    const std::filesystem::path ready = scratch.folder("x11") / "display";
    for (int number = 100 + getpid() % 800;; ++number) {
        number_ = std::to_string(number);
        processes_.clear();
        const Invocation xvfb{XVFB_PROGRAM,
                              {name(), "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                               "0", "320x240x24"},
                              {}};
        processes_.push_back(std::make_unique<BackgroundProcess>(xvfb, ready.string(), SIGTERM));
        const BackgroundProcess &server = *processes_.front();
        wait_until(
            [&] {
                return !read_file(ready).empty() ||
                       server.standard_error().find("Fatal server error") != std::string::npos;
            },
            server, "Xvfb never started");
        if (!read_file(ready).empty()) {
            return;
        }
    }
}

bool PrivateDisplay::has_xsettings_manager() const
{
    xcb_connection_t *connection = xcb_connect(name().c_str(), nullptr);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        const char *selection = "_XSETTINGS_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(selection), selection), nullptr);
        xcb_get_selection_owner_reply_t *owner =
            atom == nullptr
                ? nullptr
                : xcb_get_selection_owner_reply(
                      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

void PrivateDisplay::start_manager(const Invocation &manager)
{
    processes_.push_back(std::make_unique<BackgroundProcess>(
        manager, (scratch_.folder("x11") / "manager-output").string(), SIGTERM));
    wait_until([this] { return has_xsettings_manager(); }, *processes_.back(),
               "the XSETTINGS manager never took the display " + name() +
                   ", where the X server said " + processes_.front()->standard_error() +
                   "; and the manager said");
}

void PrivateDisplay::serve_with_xsettingsd(const std::string &configuration)
{
    const std::filesystem::path file = scratch_.folder("x11") / "xsettingsd.conf";
    write_file(file, configuration);
    start_manager({XSETTINGSD_PROGRAM, {"--config=" + file.string()}, {"DISPLAY=" + name()}});
}

void PrivateDisplay::serve_property(const std::string &property)
{
    const std::filesystem::path file = scratch_.folder("x11") / "property";
    write_file(file, property);
    start_manager({XSETTINGS_OWNER_PROGRAM, {file.string()}, {"DISPLAY=" + name()}});
}

namespace {

// Appends the value in the byte order given.
template <typename Value> void append(std::string &bytes, Value value, bool most_significant_first)
{
    for (size_t i = 0; i < sizeof value; ++i) {
        const size_t shift = 8 * (most_significant_first ? sizeof value - 1 - i : i);
        bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xff);
    }
}

void append_padded(std::string &bytes, const std::string &text)
{
    bytes += text;
    bytes.append((4 - text.size() % 4) % 4, '\0');
}

} // namespace

std::string xsettings_property(bool most_significant_first, const std::vector<XSetting> &settings)
{
    std::string bytes;
    bytes += static_cast<char>(most_significant_first ? 1 : 0);
    bytes.append(3, '\0');
    append(bytes, std::uint32_t{7}, most_significant_first); // the serial
    append(bytes, static_cast<std::uint32_t>(settings.size()), most_significant_first);
    for (const XSetting &setting : settings) {
        bytes += static_cast<char>(setting.type);
        bytes += '\0';
        append(bytes, static_cast<std::uint16_t>(setting.name.size()), most_significant_first);
        append_padded(bytes, setting.name);
        append(bytes, std::uint32_t{3}, most_significant_first); // the last change
        switch (setting.type) {
        case XSetting::Type::integer:
            append(bytes, static_cast<std::uint32_t>(setting.number), most_significant_first);
            break;
        case XSetting::Type::string:
            append(bytes, static_cast<std::uint32_t>(setting.text.size()), most_significant_first);
            append_padded(bytes, setting.text);
            break;
        case XSetting::Type::colour:
            for (const std::uint16_t channel : {0x1111, 0x2222, 0x3333, 0xffff}) {
                append(bytes, channel, most_significant_first);
            }
            break;
        }
    }
    return bytes;
}

HungDisplay::HungDisplay()
{
    // X clients try the display's abstract socket first; one that nobody
    // else has is taken, and its connections never read.
    for (number_ = 900 + getpid() % 50 * 20;; ++number_) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number_);
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            listen(listener_, 16) == 0) {
            return;
        }
        const int error = errno;
        close(listener_);
        if (error != EADDRINUSE) {
            throw std::system_error(error, std::generic_category(), "abstract socket " + path);
        }
    }
}

HungDisplay::~HungDisplay()
{
    close(listener_);
}

} // namespace beepcheck::test
