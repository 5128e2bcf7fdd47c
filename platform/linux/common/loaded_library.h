// SPDX-License-Identifier: MIT
//
// The libraries the layer loads only in the process that needs them, with
// dlopen, so that the program itself does not load them at every start.
#pragma once

#include <dlfcn.h>

namespace beepcheck::platform {

// Finds the function in the library, with the type the library's own
// header gives it (decltype of its declaration); whether it is there.
template <typename Function> bool find(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// A library's table of entry points follows from one list of them: a macro
// that applies its argument to each as `entry(member, function)`. The table
// declares each member with the type of the library's own declaration of
// the function,
//     struct Table { LIST(BEEPCHECK_ENTRY_POINT) };
// and its loader finds each by the function's name in the loaded `library`
// into its `table`, and stops at the first that is missing:
//     const bool found = library != nullptr LIST(BEEPCHECK_FIND_ENTRY_POINT);
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member's name
#define BEEPCHECK_ENTRY_POINT(member, function) decltype(&function) member;
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member's name
#define BEEPCHECK_FIND_ENTRY_POINT(member, function) &&find(library, #function, table.member)

// Loads the library, once, without making its names the program's. Its
// functions are bound as they are first called, as for a program that links
// it: binding every function of libpulse and its libraries at once costs
// half a millisecond before the connection can start.
inline void *load_library(const char *name)
{
    return dlopen(name, RTLD_LAZY | RTLD_LOCAL);
}

} // namespace beepcheck::platform
