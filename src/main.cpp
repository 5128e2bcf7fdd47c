// SPDX-License-Identifier: MIT

#include <cstdio>

#include <windows.h>

int main()
{
    // Each verdict keeps its trailing blank: it is part of the line that
    // readers of this output match.
    std::puts(MessageBeep(MB_ICONWARNING) ? "test passed " : "test failed ");
    std::fflush(stdout);
    return 0;
}
