// SPDX-License-Identifier: MIT
//
// The backend GTK 3 opens, as GDK chooses it, and what GTK reads there as
// the desktop's choice. GDK tries the backends GDK_BACKEND lists, separated
// by commas, in turn, "*" standing for its own order (Wayland, then X11),
// which is also the order where GDK_BACKEND is not set, and takes the first
// that opens. Wayland opens where the compositor's socket takes a
// connection, X11 where DISPLAY names a display that does. On X11 GTK reads
// the display's XSETTINGS, on Wayland GNOME's GSettings.

#include "settings_readers.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>

namespace beepcheck::platform {
namespace {

// As libwayland finds the compositor: the socket WAYLAND_DISPLAY names,
// "wayland-0" where it names none, in XDG_RUNTIME_DIR unless the name is a
// path of its own. GDK does not try where XDG_RUNTIME_DIR is not set.
bool wayland_opens()
{
    const char *name = g_getenv("WAYLAND_DISPLAY");
    if (name == nullptr) {
        name = "wayland-0";
    }
    const char *runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || (name[0] != '/' && runtime[0] != '/')) {
        return false;
    }
    const GlibText path(name[0] == '/' ? g_strdup(name) : g_build_filename(runtime, name, nullptr));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path.get());
    if (length >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.get(), length);
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected =
        socket_fd >= 0 &&
        connect(socket_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (socket_fd >= 0) {
        close(socket_fd);
    }
    return connected;
}

} // namespace

LiveSource gtks_live_source()
{
    const char *backends = g_getenv("GDK_BACKEND");
    const GlibStrings listed(g_strsplit(backends != nullptr ? backends : "*", ",", 0));
    LiveSource live;
    for (gchar **backend = listed.get(); live.backend == GtkBackend::none && *backend != nullptr;
         ++backend) {
        const bool any = std::strcmp(*backend, "*") == 0;
        if ((any || std::strcmp(*backend, "wayland") == 0) && wayland_opens()) {
            live = {GtkBackend::wayland, from_gnome_gsettings_as_gtk_reads_them()};
        } else if (any || std::strcmp(*backend, "x11") == 0) {
            if (std::optional<Choice> xsettings = from_xsettings()) {
                live = {GtkBackend::x11, std::move(*xsettings)};
            }
        }
    }
    return live;
}

Choice from_gtks_live_source()
{
    return gtks_live_source().choice;
}

} // namespace beepcheck::platform
