/* SPDX-License-Identifier: MIT */
/* The floor beepcheck is measured against: the same call and the same
   write, in plain C. */
#include <stdio.h>
#include <windows.h>

int main(void)
{
    puts(MessageBeep(MB_ICONWARNING) ? "test passed " : "test failed ");
    fflush(stdout);
    return 0;
}
