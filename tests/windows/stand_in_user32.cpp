// SPDX-License-Identifier: MIT
//
// A user32.dll of the tests' own, loaded in place of the system's, whose
// MessageBeep gives the result it was built with: the way to drive the real
// executable down the paths a working Windows never takes.

extern "C" __declspec(dllexport) int __stdcall MessageBeep(unsigned int /*type*/)
{
    return STAND_IN_RESULT;
}
