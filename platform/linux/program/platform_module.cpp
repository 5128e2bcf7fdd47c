// SPDX-License-Identifier: MIT

#include "platform_module.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace beepcheck::platform {

void *module_entry(const char *module, const char *name)
{
    // The modules are found from the program's own folder, wherever the
    // two were installed or built, and never through the environment: the
    // path the program was executed by, which the kernel hands it, with its
    // links resolved, so that no /proc is needed (a bare chroot has none,
    // and another PID namespace's would name another process). Where that
    // path cannot be resolved (a program run from a descriptor), /proc's
    // word for it. dlopen's $ORIGIN would say the same, but names the
    // folder of the library that calls dlopen, which a sanitizer's runtime
    // turns into its own.
    char folder[PATH_MAX];
    // NOLINTNEXTLINE(performance-no-int-to-ptr): getauxval gives addresses as integers
    const auto executed = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (executed == nullptr || realpath(executed, folder) == nullptr) {
        const ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof folder - 1) {
            return nullptr;
        }
        folder[length] = '\0';
    }
    char *last_slash = std::strrchr(folder, '/');
    if (last_slash == nullptr) {
        return nullptr;
    }
    *last_slash = '\0';
    char path[PATH_MAX];
    const int path_length =
        std::snprintf(path, sizeof path, "%s/%s/%s", folder, BEEPCHECK_MODULE_FOLDER, module);
    if (path_length < 0 || static_cast<size_t>(path_length) >= sizeof path) {
        return nullptr;
    }
    void *loaded = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return loaded == nullptr ? nullptr : dlsym(loaded, name);
}

} // namespace beepcheck::platform
