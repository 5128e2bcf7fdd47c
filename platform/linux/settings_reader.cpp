// SPDX-License-Identifier: MIT

#include "settings_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace beepcheck::platform {
namespace {

// The answer, written at once and so read whole: '1' or '0' for event
// sounds on or off, the length of the theme's name, and the name, which
// names a folder and so is at most NAME_MAX bytes. Its length tells the
// reader when it is complete, whatever the process that wrote it leaves
// holding the pipe open.
constexpr size_t header_size = 2;
constexpr size_t longest_answer = header_size + NAME_MAX;
static_assert(NAME_MAX <= 255 && longest_answer <= PIPE_BUF, "the answer fits in one write");

[[noreturn]] void answer_with_settings(int answer, pid_t parent)
{
    // A session of its own, so that it is ended with whatever it started,
    // and dies with its parent.
    if (setsid() < 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent) {
        _exit(0);
    }
    const DesktopSoundSettings settings = read_desktop_sound_settings();
    const size_t name_length = std::strlen(settings.theme.get());
    if (name_length <= NAME_MAX) {
        char frame[longest_answer];
        frame[0] = settings.event_sounds ? '1' : '0';
        frame[1] = static_cast<char>(name_length);
        std::memcpy(frame + header_size, settings.theme.get(), name_length);
        (void)!write(answer, frame, header_size + name_length);
    }
    _exit(0);
}

} // namespace

SettingsReader::SettingsReader(int inherited)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        close(ends[0]);
        close(inherited);
        answer_with_settings(ends[1], parent);
    }
    close(ends[1]);
    answer_ = ends[0];
    if (pid_ < 0) {
        close(answer_);
        answer_ = -1;
    }
}

SettingsReader::~SettingsReader()
{
    end();
}

void SettingsReader::end()
{
    if (pid_ > 0) {
        // Its session's group is its own: a helper a settings library
        // started goes with it. It may not have made its session yet.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (answer_ >= 0) {
        close(answer_);
        answer_ = -1;
    }
}

DesktopSoundSettings SettingsReader::settings(Clock::time_point deadline)
{
    DesktopSoundSettings settings;
    if (answer_ < 0) {
        return settings;
    }
    char answer[longest_answer];
    size_t size = 0;
    size_t expected = header_size;
    while (size < expected && readable_before(answer_, deadline)) {
        const ssize_t count = read(answer_, answer + size, expected - size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        size += static_cast<size_t>(count);
        if (size == header_size) {
            expected = header_size + static_cast<unsigned char>(answer[1]);
        }
    }
    end();
    if (size == expected && expected > header_size && (answer[0] == '0' || answer[0] == '1')) {
        GlibText theme(g_strndup(answer + header_size, size - header_size));
        settings.event_sounds = answer[0] == '1';
        if (is_theme_name(theme.get())) {
            settings.theme = std::move(theme);
        }
    }
    return settings;
}

} // namespace beepcheck::platform
