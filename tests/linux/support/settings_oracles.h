// SPDX-License-Identifier: MIT
//
// What the desktop's sound settings are in an environment, as beepcheck
// reads them and as each format's own reader does, each told the same way:
// two lines, the theme's name, made printable (printable.h), and the
// switch, "on" or "off", with "-" for a key that is not set.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace beepcheck::test {

// The places beepcheck reads, numbered as it asks them.
enum class Place { kdeglobals = 0, gtks_live_choice = 1, desktops_store = 2, gtk_settings_ini = 3 };

// What beepcheck's reader of the place says, run in the working folder
// (the test's own where it is empty), where relative folders in the
// environment start; without a place, what the program decides from all of
// them.
std::string beepcheck_reading(Place place, const std::vector<std::string> &environment,
                              const std::filesystem::path &working_folder = {});
std::string beepcheck_decision(const std::vector<std::string> &environment);
// The backend beepcheck takes GTK to open, as GDK names its display's
// type, and "none".
std::string beepcheck_backend(const std::vector<std::string> &environment);

// What a GTK 3 program of the tests' own plays by, on the display it opens
// in the environment: its GtkSettings. With the backend it opens, first,
// given `backend`, and then "none" alone where it opens none; run in the
// working folder as beepcheck's reader is. Nothing where GTK crashes, as
// it does on some malformed XSETTINGS properties.
std::string gtk_reading(const std::vector<std::string> &environment, bool backend = false,
                        const std::filesystem::path &working_folder = {});

// GTK's own files, which it reads before those of the XDG folders:
// /usr/share/gtk-3.0/settings.ini and /etc/gtk-3.0/settings.ini. A case puts
// its copies in these folders of its own, and the readers that run under
// GTK_SYSTEM_FILES=folder see them at GTK's places, in a mount namespace
// of their own, so that the system's own are never touched.
constexpr const char *gtk_data_folder = "gtk-data";
constexpr const char *gtk_configuration_folder = "gtk-configuration";

// The schema's keys theme-name and event-sounds as gsettings gives them.
std::string gsettings_reading(const std::string &schema,
                              const std::vector<std::string> &environment);

// Xfce's channel xsettings, properties /Net/SoundThemeName (a string) and
// /Net/EnableEventSounds (a bool), as xfconfd gives them, asked over its
// D-Bus interface, which xfconf-query uses too, but with the values' types:
// on a session bus of its own, which dbus-run-session starts, with an
// xfconfd of its own on it. Then, after a line "---", what beepcheck's
// reader of the desktop's store says in the same session, asking that
// xfconfd.
std::string xfconfd_reading(const std::vector<std::string> &environment,
                            const std::filesystem::path &working_folder = {});

// KDE's tools that read its configuration, of Plasma 5 and of Plasma 6:
// those installed here.
std::vector<std::string> kreadconfig_programs();

// kdeglobals' group [Sounds], keys Theme and Enable, as KDE's
// configuration reader gives them through its tool, one of those, run in
// the working folder as beepcheck's reader is.
std::string kreadconfig_reading(const std::string &kreadconfig,
                                const std::vector<std::string> &environment,
                                const std::filesystem::path &working_folder = {});

} // namespace beepcheck::test
