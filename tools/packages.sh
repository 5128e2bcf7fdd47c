# SPDX-License-Identifier: MIT
# Installs the Debian packages given, those that are missing, with sudo when
# not root; nothing is done, and no package list fetched, when all are there.
# A package name with an architecture (wine32:i386) adds that architecture.

# Prints those of the Debian packages given that are not installed.
missing_packages() {
    local package
    for package in "$@"; do
        if [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null)" != "ii " ]]; then
            echo "$package"
        fi
    done
}

install_missing_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]})) || return 0

    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    for package in "${missing[@]}"; do
        if [[ "$package" == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "${package#*:}"; then
            "${as_root[@]}" dpkg --add-architecture "${package#*:}"
        fi
    done
    echo "Installing ${missing[*]}" >&2
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building and running beepcheck on Linux needs, and what the
# README's commands after that need: make for a plain CMake build, which
# makes Makefiles, and file and dpkg-shlibdeps (dpkg-dev) for the Debian
# package.
program_packages=(
    cmake ninja-build g++ pkg-config
    libcanberra-dev libglib2.0-dev libpulse-dev libxcb1-dev libwayland-dev libcanberra-pulse sound-theme-freedesktop
    make file dpkg-dev
)

# What the tests need beside that.
test_packages=(
    libgtest-dev valgrind clang-format clang-tidy lintian git
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon vorbis-tools
    dconf-gsettings-backend dconf-cli libglib2.0-bin dbus-bin alsa-utils
    gsettings-desktop-schemas mate-desktop-common cinnamon-desktop-data xfconf xfce4-settings
    xvfb xsettingsd gnome-session-canberra libcanberra-gtk3-module libkf5config-bin libgtk-3-dev weston
    g++-mingw-w64-i686 wine wine32:i386 gsound-tools locales
)
# Plasma 6's reader of kdeglobals, which the tests ask beside Plasma 5's,
# from the release that has it: Debian 13.
if (("$(. /etc/os-release && echo "${VERSION_ID:-0}" | cut -d. -f1)" >= 13)); then
    test_packages+=(libkf6config-bin)
fi
