// SPDX-License-Identifier: MIT

#include "scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace beepcheck::test {

// Makes a private temporary folder under a unique name, deletes it on destruction unless keep()
// was called, and has helpers that fill it with subfolders and files.
ScratchDir::ScratchDir()
{
    // Short paths: sound server sockets live here, and a socket path has to
    // fit in 108 bytes.
    std::string pattern = "/tmp/beepcheck-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    // mkdtemp has replaced the six X's in place, so pattern now holds the real name.
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!kept_) {
        std::filesystem::remove_all(path_, ignored);
    }
}

void write_file(const std::filesystem::path &file, const std::string &text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::filesystem::path ScratchDir::folder(const std::string &name) const
{
    std::filesystem::path folder = path_ / name;
    std::filesystem::create_directories(folder);
    // Replaces whatever mode the umask left.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder;
}

} // namespace beepcheck::test
