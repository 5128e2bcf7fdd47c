// SPDX-License-Identifier: MIT

#include "sound_theme.h"

#include "process.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace beepcheck::test {
namespace {

// The rate and channels of the sound servers' sinks, so that a tone plays
// there as it is.
constexpr std::uint32_t sample_rate = 44100;
constexpr std::uint32_t channels = 2;
// Two bytes for each 16-bit sample, so 4 bytes for a stereo frame.
constexpr std::uint32_t frame_bytes = channels * 2;

// Writes the lowest byte first, as WAV wants it, whatever the machine's own byte order: 44100,
// which is 0xAC44, becomes 44 AC 00 00 in four bytes.
void put(std::ostream &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A 16-bit PCM WAV file with a tone at half of full scale.
void write_tone(const std::filesystem::path &file, double seconds, double pitch)
{
    // Part of a frame is cut off. Half a second gives 22050 frames and so 88200 bytes of data.
    const auto frames = static_cast<std::uint32_t>(seconds * sample_rate);
    const std::uint32_t data_bytes = frames * frame_bytes;
    std::ofstream out(file, std::ios::binary);
    out << "RIFF";
    // The RIFF size leaves out the first 8 bytes of the 44-byte header: 36 + 88200 = 88236 for
    // half a second.
    put(out, 36 + data_bytes, 4);
    out << "WAVEfmt ";
    put(out, 16, 4);                        // format chunk size
    put(out, 1, 2);                         // PCM
    put(out, channels, 2);                  // channels
    put(out, sample_rate, 4);               // frames per second
    put(out, sample_rate * frame_bytes, 4); // bytes per second
    put(out, frame_bytes, 2);               // bytes per frame
    put(out, 16, 2);                        // bits per sample
    out << "data";
    put(out, data_bytes, 4);
    const double pi = std::acos(-1.0);
    std::string data;
    data.reserve(data_bytes);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // Made signed first and then unsigned, so that a negative sample splits into its two's
        // complement bytes: -2 is 0xFFFE, written as FE FF.
        const auto value = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(16000.0 * std::sin(2 * pi * pitch * frame / sample_rate)));
        // Both channels get the same sample, so mixing them down to mono keeps the tone.
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            data.push_back(static_cast<char>(value & 0xff));
            data.push_back(static_cast<char>(value >> 8));
        }
    }
    out << data;
}

// The checksum of an Ogg page: CRC-32 with the polynomial 0x04c11db7, not
// reflected, from 0.
std::uint32_t ogg_checksum(const std::string &page)
{
    std::uint32_t crc = 0;
    for (const char byte : page) {
        // Through unsigned char, since a plain char may be negative and would then set bits beyond
        // its own eight.
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc;
}

// Sets the granule position of the last page, the count of samples the
// stream claims to end at, to 0, and the page's checksum to match.
void claim_no_samples(const std::filesystem::path &file)
{
    std::string stream;
    {
        std::ifstream in(file, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t last = std::string::npos;
    size_t page_size = 0;
    // Walks from page to page by their sizes, as only the last page is changed. A page's header is
    // 27 bytes, and its last byte counts the entries of the segment table that follows, whose sum
    // is the size of the content. Two segments of 255 and 45 bytes make a page of 27 + 2 + 300 =
    // 329 bytes.
    for (size_t page = 0; page + 27 <= stream.size(); page += page_size) {
        if (stream.compare(page, 4, "OggS") != 0) {
            throw std::runtime_error("not an Ogg stream: " + file.string());
        }
        const auto segments = static_cast<unsigned char>(stream[page + 26]);
        page_size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            page_size += static_cast<unsigned char>(stream[page + 27 + i]);
        }
        last = page;
    }
    // Reached when the file is shorter than one page header, as the loop then never runs.
    if (last == std::string::npos) {
        throw std::runtime_error("an empty Ogg stream: " + file.string());
    }
    // The granule position is the 8 bytes from offset 6 of the page's header.
    stream.replace(last + 6, 8, 8, '\0');
    // Ogg computes the checksum with its own field, the 4 bytes from offset 22, set to zero, so it
    // is cleared before the sum is taken. A reader would reject the changed page if the old sum
    // were left.
    stream.replace(last + 22, 4, 4, '\0');
    const std::uint32_t checksum = ogg_checksum(stream.substr(last, page_size));
    for (int i = 0; i < 4; ++i) {
        stream[last + 22 + i] = static_cast<char>((checksum >> (8 * i)) & 0xff);
    }
    // The reader above is closed by the end of its block before the same file is written again.
    std::ofstream(file, std::ios::binary) << stream;
}

void write_vorbis_claiming_no_samples(const std::filesystem::path &folder, const ThemeSound &sound)
{
    const std::filesystem::path tone = folder / (sound.event + ".tone.wav");
    const std::filesystem::path vorbis = folder / (sound.event + ".oga");
    write_tone(tone, sound.seconds, sound.pitch);
    const Outcome encoded =
        run({OGGENC_PROGRAM, {"--quiet", "--output=" + vorbis.string(), tone.string()}, {}});
    // Removed before the status is looked at, so that the WAV file is not left in the theme when
    // the encoder fails.
    std::filesystem::remove(tone);
    if (encoded.exit_status != 0) {
        throw std::runtime_error("oggenc failed: " + encoded.standard_error);
    }
    claim_no_samples(vorbis);
}

} // namespace

void write_sound_theme(const std::filesystem::path &data_dir, const std::vector<ThemeSound> &sounds,
                       const std::string &name)
{
    const std::filesystem::path theme = data_dir / "sounds" / name;
    const std::filesystem::path folder = theme / "stereo";
    std::filesystem::create_directories(folder);
    // The default theme gets no Inherits line, as it would name itself as its own parent. The
    // stream is a temporary, so the index is written out and closed by the end of the statement.
    std::ofstream(theme / "index.theme")
        << "[Sound Theme]\nName=" << name << "\n"
        << (name == default_theme ? "" : std::string("Inherits=") + default_theme + "\n")
        << "Directories=stereo\n\n[stereo]\nOutputProfile=stereo\n";
    for (const ThemeSound &sound : sounds) {
        if (!sound.language.empty()) {
            std::filesystem::create_directories(folder / sound.language);
        }
        // A sound with a language goes into a folder below stereo, such as stereo/de/bell.wav for
        // "de" and "bell"; one without lies in stereo itself.
        const std::filesystem::path file = folder / sound.language / (sound.event + ".wav");
        switch (sound.file) {
        case SoundFile::tone:
            write_tone(file, sound.seconds, sound.pitch);
            break;
        case SoundFile::vorbis_claiming_no_samples:
            write_vorbis_claiming_no_samples(folder, sound);
            break;
        case SoundFile::fifo:
            // Opening a FIFO to read blocks until something opens it to write, so a player that
            // simply opens this sound hangs.
            if (mkfifo(file.c_str(), 0600) < 0) {
                throw std::system_error(errno, std::generic_category(), "mkfifo");
            }
            break;
        case SoundFile::terminal:
            // The name ends in .wav, but it leads to the controlling terminal of whichever process
            // opens it.
            std::filesystem::create_symlink("/dev/tty", file);
            break;
        }
    }
}

} // namespace beepcheck::test
