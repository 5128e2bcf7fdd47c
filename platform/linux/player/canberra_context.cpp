// SPDX-License-Identifier: MIT

#include "canberra_context.h"

#include "call_bounds.h"
#include "sound_server_probe.h"
#include "user_language.h"

#include <canberra.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdint>

namespace beepcheck::platform {

// Takes libcanberra's context through two steps, each tried once with its outcome remembered:
// made() loads the library and configures the context, and open_driver() connects it. Choosing or
// looking up a theme needs just the first step. upload(), play_uploaded() and stream() check
// neither, so they may be called only after open() has returned true. The end of a streamed sound
// arrives in finished(), which posts the semaphore that wait_until_played() sleeps on.
CanberraContext::CanberraContext(Driver driver) : driver_(driver)
{
    sem_init(&finished_, 0, 0);
}

// The context goes before the semaphore, because its callbacks may post until it is destroyed. A
// context or theme data exists only once the library was found, so canberra_ needs no check here.
CanberraContext::~CanberraContext()
{
    if (context_ != nullptr) {
        canberra_->context_destroy(context_);
    }
    if (themes_ != nullptr) {
        canberra_->theme_data_free(themes_);
    }
    sem_destroy(&finished_);
}

bool CanberraContext::open()
{
    if (!tried_opening_) {
        tried_opening_ = true;
        opened_ = made() && open_driver();
    }
    return opened_;
}

bool CanberraContext::use_theme(const SoundSettings &settings)
{
    return made() && canberra_->context_change_props(context_, CA_PROP_CANBERRA_XDG_THEME_NAME,
                                                     settings.theme, nullptr) == CA_SUCCESS;
}

CanberraContext::ThemeFile CanberraContext::sound_file(const char *event,
                                                       const SoundSettings &settings)
{
    ThemeFile found;
    ca_proplist *chosen = nullptr;
    if (!made() || canberra_->proplist_create(&chosen) != CA_SUCCESS) {
        return found;
    }
    ca_proplist *sound = event_properties(*canberra_, event, "permanent");
    ca_sound_file *file = nullptr;
    char *path = nullptr;
    if (sound != nullptr &&
        canberra_->proplist_sets(chosen, CA_PROP_CANBERRA_XDG_THEME_NAME, settings.theme) ==
            CA_SUCCESS &&
        canberra_->proplist_sets(chosen, CA_PROP_APPLICATION_LANGUAGE, user_language()) ==
            CA_SUCCESS) {
        // The lookup takes property lists, not a context, so `chosen` repeats the theme and
        // language the context would carry. themes_ is handed in again on each call, which lets
        // later lookups reuse what was read.
        const int result = canberra_->lookup_sound(&file, &path, &themes_, chosen, sound);
        // Not found is a definite answer: known is true and path null. After any other error known
        // stays false, which the player counts as a match.
        found.known = result == CA_SUCCESS || result == CA_ERROR_NOTFOUND;
        if (result == CA_SUCCESS) {
            canberra_->sound_file_close(file);
        }
    }
    found.path.reset(path);
    if (sound != nullptr) {
        canberra_->proplist_destroy(sound);
    }
    canberra_->proplist_destroy(chosen);
    return found;
}

int CanberraContext::upload(const char *event)
{
    ca_proplist *properties = event_properties(*canberra_, event, "permanent");
    if (properties == nullptr) {
        return CA_ERROR_OOM;
    }
    const int result = canberra_->context_cache_full(context_, properties);
    canberra_->proplist_destroy(properties);
    return result;
}

bool CanberraContext::play_uploaded(const char *event)
{
    ca_proplist *properties = event_properties(*canberra_, event, "permanent");
    if (properties == nullptr) {
        return false;
    }
    const bool played = canberra_->context_play_full(context_, ++last_id_, properties, nullptr,
                                                     nullptr) == CA_SUCCESS;
    canberra_->proplist_destroy(properties);
    return played;
}

bool CanberraContext::stream(const char *event)
{
    // Set before the play call, since the end may be reported from another thread before that call
    // returns.
    started_last_ = ++last_id_;
    ca_proplist *properties = event_properties(*canberra_, event, "never");
    if (properties == nullptr) {
        return false;
    }
    const bool started =
        canberra_->context_play_full(context_, started_last_, properties,
                                     &CanberraContext::finished, this) == CA_SUCCESS;
    canberra_->proplist_destroy(properties);
    return started;
}

void CanberraContext::wait_until_played()
{
    // A signal may interrupt the wait, so it starts again. The semaphore counts, so an end posted
    // before this call is not lost.
    while (sem_wait(&finished_) < 0 && errno == EINTR) {
    }
}

bool CanberraContext::made()
{
    if (tried_making_) {
        return context_ != nullptr;
    }
    tried_making_ = true;
    canberra_ = canberra();
    if (canberra_ == nullptr || canberra_->context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return false;
    }
    // Pinned: libcanberra's own choice of driver would go past the
    // server to the sound card, or the other way round.
    if (canberra_->context_change_props(context_, CA_PROP_APPLICATION_NAME, "beepcheck",
                                        CA_PROP_APPLICATION_LANGUAGE, user_language(),
                                        nullptr) != CA_SUCCESS ||
        canberra_->context_set_driver(
            context_, driver_ == Driver::sound_server ? "pulse" : "alsa") != CA_SUCCESS) {
        // A context that could not be pinned is dropped, so a non-null context_ is always a
        // configured one.
        canberra_->context_destroy(context_);
        context_ = nullptr;
    }
    return context_ != nullptr;
}

bool CanberraContext::open_driver() const
{
    RetryPauses pauses;
    for (;;) {
        const int result = canberra_->context_open(context_);
        // Busy, as for the connection of our own: asked again until the
        // parent's bound ends this.
        const bool refused = result == CA_ERROR_NOTAVAILABLE || result == CA_ERROR_IO;
        // ALSA's first result is final. A refusal from the sound server is retried only while the
        // probe still finds the server there.
        if (driver_ != Driver::sound_server || !refused ||
            probe_sound_server() != SoundServer::there) {
            return result == CA_SUCCESS;
        }
        pauses.wait();
    }
}

void CanberraContext::finished(ca_context * /*context*/, std::uint32_t id, int /*result*/,
                               void *data)
{
    auto *self = static_cast<CanberraContext *>(data);
    // If sound 1 failed to start and sound 2 followed, started_last_ is 2, and a late report for 1
    // posts nothing.
    if (id == self->started_last_) {
        sem_post(&self->finished_);
    }
}

} // namespace beepcheck::platform
