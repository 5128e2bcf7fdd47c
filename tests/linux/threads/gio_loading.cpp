// SPDX-License-Identifier: MIT
//
// GIO's table, loaded by two of the settings' places at once, as on a
// Wayland session, where GTK's live choice and the desktop's store both
// read GSettings, each on its thread. Built with ThreadSanitizer, which
// fails the run on a data race between them.

#include "gio_library.h"

#include <pthread.h>

#include <cstdio>

namespace {

pthread_barrier_t both_ready;

void *load(void *loaded)
{
    pthread_barrier_wait(&both_ready);
    *static_cast<const beepcheck::platform::Gio **>(loaded) = beepcheck::platform::load_gio();
    return nullptr;
}

} // namespace

int main()
{
    pthread_barrier_init(&both_ready, nullptr, 2);
    const beepcheck::platform::Gio *loaded[2] = {nullptr, nullptr};
    pthread_t threads[2];
    for (int i = 0; i < 2; ++i) {
        pthread_create(&threads[i], nullptr, load, &loaded[i]);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    if (loaded[0] == nullptr || loaded[0] != loaded[1]) {
        std::puts("the two threads were not given the same table of GIO");
        return 1;
    }
    return 0;
}
