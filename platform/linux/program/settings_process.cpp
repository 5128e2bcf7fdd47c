// SPDX-License-Identifier: MIT

#include "settings_process.h"

#include "child_process.h"
#include "platform_module.h"

#include <sys/types.h>
#include <unistd.h>

namespace beepcheck::platform {
namespace {

[[noreturn]] void answer_with_settings(int answer, pid_t parent)
{
    if (isolate_child(parent, answer)) {
        const auto entry = reinterpret_cast<decltype(&beepcheck_answer_with_settings)>(
            module_entry("settings.so", "beepcheck_answer_with_settings"));
        if (entry != nullptr) {
            entry(answer);
        }
    }
    // exit() would run the exit handlers and flush the stdio buffers copied from the parent by
    // fork(); _exit() skips both.
    _exit(0);
}

} // namespace

bool SettingsProcess::start()
{
    int writer = -1;
    if (!make_pipe(answer_, writer)) {
        return false;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        answer_with_settings(writer, parent);
    }
    // The child holds its own copy; with this one left open, reading answer_ would never report
    // the end once the child is gone.
    close_end(writer);
    if (pid_ < 0) {
        close_end(answer_);
    }
    return pid_ > 0;
}

void SettingsProcess::end()
{
    // With pid_ at -1, end_child() would reach kill(-1), which signals every process the user may
    // signal.
    if (pid_ > 0) {
        end_child(pid_);
        pid_ = -1;
    }
    close_end(answer_);
}

} // namespace beepcheck::platform
