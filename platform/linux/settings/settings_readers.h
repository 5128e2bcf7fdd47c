// SPDX-License-Identifier: MIT
//
// The readers of the places where desktops keep the user's sound theme and
// event-sound switch, each in a file named for the format it reads, and
// what they share. Each reads its format as the format's own reader does.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>

namespace beepcheck::platform {

// Text GLib allocated, freed as GLib frees it: a string, and a
// NULL-terminated array of strings.
struct GlibFree {
    void operator()(void *memory) const { g_free(memory); }
};
using GlibText = std::unique_ptr<char, GlibFree>;
struct GlibFreeStrings {
    void operator()(gchar **strings) const { g_strfreev(strings); }
};
using GlibStrings = std::unique_ptr<gchar *, GlibFreeStrings>;

// What one place says, key by key. A theme given as the empty string, or as
// a name that could not be a folder's, is a choice all the same: of no
// installed theme, so that the XDG default theme's sounds play.
struct Choice {
    GlibText theme;                   // null: no choice
    std::optional<bool> event_sounds; // none: no choice
};

// The places, numbered from 0 in the order they are asked
// (places.cpp): whether one applies here, which is quick to tell,
// and what it says.
bool place_applies(int place);
Choice read_place(int place);

// Whether the first of the desktops XDG_CURRENT_DESKTOP names, a list
// separated by colons, is `desktop`: it alone decides, and desktops are
// matched by the whole name, case and all, as GLib matches them.
bool first_desktop_is(const char *desktop);

// Plasma's kdeglobals, group [Sounds], keys Theme and Enable
// (kdeglobals.cpp).
Choice from_kdeglobals();

// The backend GTK 3 opens (gtk_backend.cpp), and the desktop's live choice
// that GTK reads there, as it reads it: an X11 display's
// XSETTINGS (xsettings.cpp), or on Wayland GNOME's GSettings
// (gsettings.cpp).
enum class GtkBackend { none, x11, wayland };
struct GtkLiveChoice {
    GtkBackend backend = GtkBackend::none;
    Choice choice;
};
GtkLiveChoice gtks_live_choice();
Choice from_gtks_live_choice();
// Nothing where DISPLAY names no display that can be opened.
std::optional<Choice> from_xsettings();
Choice from_gnome_gsettings_as_gtk_reads_them();

// The stores of MATE and Cinnamon, and GNOME's, whose values count only
// where they differ from the XDG defaults (gsettings.cpp).
Choice from_mate_gsettings();
Choice from_cinnamon_gsettings();
Choice from_gnome_gsettings();

// Xfce's channel xsettings, properties /Net/SoundThemeName and
// /Net/EnableEventSounds: from xfconfd where it runs (xfconfd.cpp), which
// is nothing where it does not, else from its XML files (xfconf_xml.cpp).
constexpr const char *xfconf_theme_property = "/Net/SoundThemeName";
constexpr const char *xfconf_switch_property = "/Net/EnableEventSounds";
Choice from_xfconf();
std::optional<Choice> from_xfconfd();

// GTK 3's settings.ini files, as GTK reads them (gtk_key_files.cpp).
Choice from_gtk_settings_ini();

} // namespace beepcheck::platform
