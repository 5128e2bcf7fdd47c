// SPDX-License-Identifier: MIT
//
// What the call's child processes share: the libraries they load can do
// there whatever they do (crash, hang, print, read the terminal) and it
// stays there.
#pragma once

#include <sys/types.h>

namespace beepcheck::platform {

// A descriptor above the standard streams, which a child puts /dev/null on:
// with a standard stream closed, pipe2 hands out its number. -1 where it
// cannot be moved, and then it is closed.
int above_standard_streams(int fd);

// Both ends of a pipe, close-on-exec and above the standard streams; false,
// with neither open, where there cannot be one.
bool make_pipe(int &reader, int &writer);

// Closes the descriptor, if open, and marks it closed with -1.
void close_end(int &fd);

// Run first in a child of `parent`: it dies with its parent, whatever it is
// doing then; has a session of its own, and so no controlling terminal;
// leaves no core file in the user's folder when a library aborts; has its
// standard streams on /dev/null, so that what the libraries print is lost;
// and holds no descriptor of the parent's but the ends of its own pipes
// given, so that a pipe's end is seen where the parent closes it. Whether
// all of that holds.
bool isolate_child(pid_t parent, int own_end, int other_own_end = -1);

// Kills the child with SIGKILL, with its session's process group, which
// isolate_child() makes and which holds whatever the child started (a
// command a sound device pipes into, a helper of a settings library), and
// reaps it.
void end_child(pid_t child);

} // namespace beepcheck::platform
