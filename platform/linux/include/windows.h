/* SPDX-License-Identifier: MIT */
/* The part of the Windows user-interface API that beepcheck uses, provided
   on Linux by this platform layer under the names and types Windows gives
   it, for C and C++ alike as the system's own header is. */
#ifndef BEEPCHECK_PLATFORM_LINUX_WINDOWS_H
#define BEEPCHECK_PLATFORM_LINUX_WINDOWS_H

#include <stdint.h>

typedef int32_t BOOL;
typedef uint32_t UINT;

#define MB_ICONWARNING 0x30u

#ifdef __cplusplus
extern "C" {
#endif

/* Plays the desktop's sound for the given message-box type and tells
   whether any sound was accepted: nonzero when one was, zero when none
   could be. */
BOOL MessageBeep(UINT type);

#ifdef __cplusplus
}
#endif

#endif
