// The part of the Windows user-interface API that beepcheck uses, provided
// on Linux by this platform layer under the names and types Windows gives it.
#ifndef BEEPCHECK_PLATFORM_LINUX_WINDOWS_H
#define BEEPCHECK_PLATFORM_LINUX_WINDOWS_H

#include <cstdint>

using BOOL = std::int32_t;
using UINT = std::uint32_t;

constexpr UINT MB_ICONWARNING = 0x30;

// Plays the desktop's sound for the given message-box type and tells whether
// any sound was accepted: nonzero when one was, zero when none could be.
extern "C" BOOL MessageBeep(UINT type);

#endif
