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

namespace beepcheck::platform {
namespace {

// The answer: '1' or '0' for event sounds on or off, then the theme's name,
// which names a folder and so is at most NAME_MAX bytes.
constexpr size_t longest_answer = 1 + NAME_MAX;

bool write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

[[noreturn]] void answer_with_settings(int answer, pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent) {
        _exit(0);
    }
    const DesktopSoundSettings settings = read_desktop_sound_settings();
    const size_t name_length = std::strlen(settings.theme.get());
    if (name_length <= NAME_MAX) {
        const char on = settings.event_sounds ? '1' : '0';
        (void)(write_all(answer, &on, 1) && write_all(answer, settings.theme.get(), name_length));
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
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (answer_ >= 0) {
        close(answer_);
    }
}

DesktopSoundSettings SettingsReader::settings()
{
    if (answer_ < 0) {
        return read_desktop_sound_settings();
    }
    char answer[longest_answer + 1];
    size_t size = 0;
    for (;;) {
        const ssize_t count = read(answer_, answer + size, sizeof answer - size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        size += static_cast<size_t>(count);
        if (size == sizeof answer) {
            break;
        }
    }
    DesktopSoundSettings settings;
    if (size >= 2 && size <= longest_answer && (answer[0] == '0' || answer[0] == '1')) {
        settings.event_sounds = answer[0] == '1';
        settings.theme.reset(g_strndup(answer + 1, size - 1));
    }
    return settings;
}

} // namespace beepcheck::platform
