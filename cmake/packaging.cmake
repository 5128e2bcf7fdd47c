# Packages made by CPack: a Debian package on Linux, and on Windows a zip
# that holds the exe alone.
set(CPACK_PACKAGE_NAME beepcheck)
set(CPACK_PACKAGE_VENDOR "beepcheck developers")
set(CPACK_PACKAGE_CONTACT "beepcheck developers <maintainers@users.noreply.c-seed-ed5b1c36.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks that the platform plays its warning sound")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_PACKAGE_DESCRIPTION [=[beepcheck asks the platform once to play the system's warning sound and
prints whether the platform accepted the request. On Linux it plays the XDG
sound theme's warning through libcanberra on PulseAudio, or else rings the
terminal bell.]=])
  # The libraries it links, as dpkg-shlibdeps finds them, and libcanberra's
  # PulseAudio driver, which libcanberra loads only when it runs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcanberra-pulse")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop")
endif()

include(CPack)
