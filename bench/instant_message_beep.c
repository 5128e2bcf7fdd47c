/* SPDX-License-Identifier: MIT */
/* A MessageBeep that accepts at once, so that a run of a program linked
   with it costs only that program's own start-up and logic. */
#include <windows.h>

BOOL MessageBeep(UINT type)
{
    (void)type;
    return 1;
}
