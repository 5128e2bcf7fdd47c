// SPDX-License-Identifier: MIT

#pragma once

#include <filesystem>
#include <string>

namespace beepcheck::test {

// A private folder for one test, removed with everything in it afterwards.
class ScratchDir {
public:
    ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    ~ScratchDir();

    const std::filesystem::path &path() const { return path_; }
    // Leaves the folder where it is when this goes; its path.
    const std::filesystem::path &keep()
    {
        kept_ = true;
        return path_;
    }
    // A subfolder, made private to this user as XDG_RUNTIME_DIR must be.
    std::filesystem::path folder(const std::string &name) const;

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Writes the text to the file, making the folders it lies in.
void write_file(const std::filesystem::path &file, const std::string &text);

} // namespace beepcheck::test
