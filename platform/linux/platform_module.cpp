// SPDX-License-Identifier: MIT

#include "platform_module.h"

#include <dlfcn.h>

#include <cstdio>

namespace beepcheck::platform {

void *module_entry(const char *module, const char *name)
{
    // $ORIGIN is the program's own folder, wherever it was installed or
    // built: the modules are found where it was installed with them, never
    // through the environment.
    char path[256];
    const int length =
        std::snprintf(path, sizeof path, "$ORIGIN/%s/%s", BEEPCHECK_MODULE_FOLDER, module);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        return nullptr;
    }
    void *loaded = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return loaded == nullptr ? nullptr : dlsym(loaded, name);
}

} // namespace beepcheck::platform
