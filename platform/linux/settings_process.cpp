// SPDX-License-Identifier: MIT

#include "settings_process.h"

#include "child_process.h"
#include "platform_module.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace beepcheck::platform {
namespace {

[[noreturn]] void answer_with_settings(int answer, int copy, pid_t parent)
{
    // Its session's group is its own, so that it is ended with whatever it
    // started.
    if (isolate_child(parent)) {
        const auto entry = reinterpret_cast<decltype(&beepcheck_answer_with_settings)>(
            module_entry("settings.so", "beepcheck_answer_with_settings"));
        if (entry != nullptr) {
            entry(answer, copy);
        }
    }
    _exit(0);
}

} // namespace

SettingsProcess::SettingsProcess()
{
    if (make_pipe(answer_, writer_) && !make_pipe(copy_, copy_writer_)) {
        close_end(answer_);
        close_end(writer_);
    }
}

int SettingsProcess::keep_only_players_answer()
{
    close_end(writer_);
    close_end(copy_);
    close_end(copy_writer_);
    return answer_;
}

void SettingsProcess::start()
{
    if (writer_ < 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        close(answer_);
        close(copy_);
        answer_with_settings(writer_, copy_writer_, parent);
    }
    close_end(answer_);
    close_end(writer_);
    close_end(copy_writer_);
    if (pid_ < 0) {
        close_end(copy_);
    }
}

SettingsProcess::~SettingsProcess()
{
    if (pid_ > 0) {
        // Its session's group with it, which it may not have made yet.
        kill(-pid_, SIGKILL);
        end_child(pid_);
    }
    for (int *end : {&answer_, &writer_, &copy_, &copy_writer_}) {
        close_end(*end);
    }
}

} // namespace beepcheck::platform
