// SPDX-License-Identifier: MIT

#include "alsa_device.h"

#include "scratch_dir.h"
#include "support/sound_analysis.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace beepcheck::test {
namespace {

// `file` names a file, or with a leading '|' a command that the plugin
// starts and pipes into.
std::string file_plugin(const std::string &file)
{
    // The null device takes the samples as fast as they come, so a sound
    // has played as soon as it is written.
    return "pcm.!default {\n"
           "    type file\n"
           "    slave.pcm { type null }\n"
           "    file \"" +
           file +
           "\"\n"
           "    format \"raw\"\n"
           "}\n";
}

} // namespace

// The result only names the configuration. The `~` in it expands to the HOME of the program under
// test, which therefore has to be the folder given to configure_alsa as `home`.
std::vector<std::string> private_alsa_environment(const std::filesystem::path &folder)
{
    // As the system's alsa.conf loads the user's file.
    const std::filesystem::path configuration = folder / "alsa.conf";
    write_file(configuration, "@hooks [\n"
                              "    {\n"
                              "        func load\n"
                              "        files [ \"~/.asoundrc\" ]\n"
                              "        errors false\n"
                              "    }\n"
                              "]\n");
    return {"ALSA_CONFIG_PATH=" + configuration.string()};
}

void configure_alsa(const std::filesystem::path &home, AlsaDevice device,
                    const std::filesystem::path &output)
{
    std::string configuration;
    switch (device) {
    case AlsaDevice::none:
        // The control device is replaced too, so a program that opens the default mixer finds no
        // card either. The '!' overrides an earlier definition instead of merging with it.
        configuration = "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n";
        break;
    case AlsaDevice::file:
        configuration = file_plugin(output.string());
        break;
    case AlsaDevice::garbage:
        // Two braces are never closed, and the apostrophe opens a quoted string that has no end.
        configuration = "pcm.!default { type { { this is not ALSA's syntax\n";
        break;
    case AlsaDevice::never_taking:
        // mkfifo fails if the path already exists or is empty, so `output` has to be a fresh path.
        // On failure no .asoundrc is written.
        if (mkfifo(output.c_str(), 0600) < 0) {
            throw std::system_error(errno, std::generic_category(), "mkfifo");
        }
        configuration = file_plugin(output.string());
        break;
    case AlsaDevice::command_never_reading:
        // With exec the shell becomes the sleep instead of waiting for it as a child. Nothing
        // drains the pipe, so writes block once its buffer is full.
        configuration = file_plugin("|exec sleep 60");
        break;
    }
    write_file(home / ".asoundrc", configuration);
}

// A file that is missing or cannot be opened gives a recording without samples, not an error.
Recording played_through_alsa(const std::filesystem::path &output)
{
    Recording recording{{}, 44100};
    std::ifstream file(output, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    constexpr size_t frame_bytes = 4;
    // An incomplete frame at the end is dropped: of 10 bytes, the frames at 0 and 4 are read and
    // the last 2 bytes ignored.
    for (size_t frame = 0; frame + frame_bytes <= bytes.size(); frame += frame_bytes) {
        // Samples are little-endian. Going through unsigned char keeps a low byte of 0x80 or more
        // from spreading its sign over the high one: 0x00 0x80 gives 32768, which becomes -32768.
        const auto low = static_cast<unsigned char>(bytes[frame]);
        const auto high = static_cast<unsigned char>(bytes[frame + 1]);
        recording.samples.push_back(static_cast<std::int16_t>(low | (high << 8)));
    }
    return recording;
}

} // namespace beepcheck::test
