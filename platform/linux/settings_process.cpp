// SPDX-License-Identifier: MIT

#include "settings_process.h"

#include "child_process.h"
#include "platform_module.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace beepcheck::platform {
namespace {

[[noreturn]] void answer_with_settings(int answer, pid_t parent)
{
    // Its session's group is its own, so that it is ended with whatever it
    // started.
    if (isolate_child(parent)) {
        const auto entry = reinterpret_cast<decltype(&beepcheck_answer_with_settings)>(
            module_entry("settings.so", "beepcheck_answer_with_settings"));
        if (entry != nullptr) {
            entry(answer);
        }
    }
    _exit(0);
}

} // namespace

SettingsProcess::SettingsProcess()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        return;
    }
    answer_ = above_standard_streams(ends[0]);
    writer_ = above_standard_streams(ends[1]);
    if (answer_ < 0 || writer_ < 0) {
        close(answer_);
        close(writer_);
        answer_ = writer_ = -1;
    }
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
        answer_with_settings(writer_, parent);
    }
    close(answer_);
    close(writer_);
    answer_ = writer_ = -1;
}

SettingsProcess::~SettingsProcess()
{
    if (pid_ > 0) {
        // Its session's group with it, which it may not have made yet.
        kill(-pid_, SIGKILL);
        end_child(pid_);
    }
    if (writer_ >= 0) {
        close(answer_);
        close(writer_);
    }
}

} // namespace beepcheck::platform
