#include "sound_theme.h"

#include <cmath>
#include <cstdint>
#include <fstream>

namespace beepcheck::test {
namespace {

constexpr std::uint32_t sample_rate = 16000;

void put(std::ofstream &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A mono 16-bit PCM WAV file with a 440 Hz tone at half of full scale.
void write_tone(const std::filesystem::path &file, double seconds)
{
    const auto samples = static_cast<std::uint32_t>(seconds * sample_rate);
    const std::uint32_t data_bytes = samples * 2;
    std::ofstream out(file, std::ios::binary);
    out << "RIFF";
    put(out, 36 + data_bytes, 4);
    out << "WAVEfmt ";
    put(out, 16, 4);              // format chunk size
    put(out, 1, 2);               // PCM
    put(out, 1, 2);               // channels
    put(out, sample_rate, 4);     // frames per second
    put(out, sample_rate * 2, 4); // bytes per second
    put(out, 2, 2);               // bytes per frame
    put(out, 16, 2);              // bits per sample
    out << "data";
    put(out, data_bytes, 4);
    const double pi = std::acos(-1.0);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double value = 16000.0 * std::sin(2 * pi * 440.0 * i / sample_rate);
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    }
}

} // namespace

void write_sound_theme(const std::filesystem::path &data_dir, const std::vector<ThemeSound> &sounds)
{
    const std::filesystem::path theme = data_dir / "sounds" / "freedesktop";
    std::filesystem::create_directories(theme / "stereo");
    std::ofstream(theme / "index.theme") << "[Sound Theme]\nName=Test\nDirectories=stereo\n\n"
                                            "[stereo]\nOutputProfile=stereo\n";
    for (const ThemeSound &sound : sounds) {
        write_tone(theme / "stereo" / (sound.event + ".wav"), sound.seconds);
    }
}

} // namespace beepcheck::test
