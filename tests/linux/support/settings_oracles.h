// SPDX-License-Identifier: MIT
//
// What the desktop's sound settings are in an environment, as beepcheck
// reads them and as each format's own reader does, each told the same way:
// two lines, the theme's name and the switch, "on" or "off", with "-" for a
// key that is not set.
#pragma once

#include <string>
#include <vector>

namespace beepcheck::test {

// The places beepcheck reads, numbered as it asks them.
enum class Place { kdeglobals = 0, gtks_live_source = 1, desktops_store = 2, gtk_settings_ini = 3 };

// What beepcheck's reader of the place says.
std::string beepcheck_reading(Place place, const std::vector<std::string> &environment);

// KDE's tools that read its configuration, of Plasma 5 and of Plasma 6:
// those installed here.
std::vector<std::string> kreadconfig_programs();

// kdeglobals' group [Sounds], keys Theme and Enable, as KDE's
// configuration reader gives them through its tool, one of those.
std::string kreadconfig_reading(const std::string &kreadconfig,
                                const std::vector<std::string> &environment);

} // namespace beepcheck::test
