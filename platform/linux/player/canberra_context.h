// SPDX-License-Identifier: MIT
//
// libcanberra on one driver, as the player uses it: on the sound server it
// uploads a theme's sound to the cache, or streams one the cache refuses;
// on ALSA it streams. Its context is made when first used.
#pragma once

#include "c_text.h"
#include "canberra_library.h"
#include "sound_settings.h"

#include <canberra.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace beepcheck::platform {

class CanberraContext {
public:
    enum class Driver { sound_server, alsa };

    explicit CanberraContext(Driver driver);
    CanberraContext(const CanberraContext &) = delete;
    CanberraContext &operator=(const CanberraContext &) = delete;
    ~CanberraContext();

    // Loads libcanberra and makes the context, ahead of their first use.
    void prepare() { (void)made(); }

    // Opens it, the first time only; whether it is open.
    bool open();

    bool use_theme(const SoundSettings &settings);

    // The file that libcanberra would play for the event in the theme,
    // found as an upload finds it.
    struct ThemeFile {
        bool known = false; // false where libcanberra cannot tell
        CText path;         // null where the theme has none
    };
    ThemeFile sound_file(const char *event, const SoundSettings &settings);

    // Uploads the event's sound to the server's cache, under its event id:
    // libcanberra's result.
    int upload(const char *event);

    // Plays the sample just uploaded for the event; whether the server took
    // the request.
    bool play_uploaded(const char *event);

    // Streams the event's sound; whether it started.
    bool stream(const char *event);

    // Until the sound that stream() started last has ended: libcanberra
    // says so once it has, from a thread of its own.
    void wait_until_played();

private:
    // Makes the context, the first time only; whether there is one.
    bool made();
    bool open_driver() const;
    // libcanberra may also report the end of a sound that failed to start,
    // so only the end of the one started last counts.
    static void finished(ca_context *context, std::uint32_t id, int result, void *data);

    Driver driver_;
    const Canberra *canberra_ = nullptr;
    ca_context *context_ = nullptr;
    ca_theme_data *themes_ = nullptr; // what lookups have read of the themes
    bool tried_making_ = false;
    bool tried_opening_ = false;
    bool opened_ = false;
    std::uint32_t last_id_ = 0;
    // Set before each sound starts; the end of the one it names is posted.
    std::atomic<std::uint32_t> started_last_{0};
    sem_t finished_{};
};

} // namespace beepcheck::platform
