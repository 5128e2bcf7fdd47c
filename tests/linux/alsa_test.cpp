// SPDX-License-Identifier: MIT
//
// Where no sound server plays the sound, beepcheck plays it on ALSA's
// default device before it rings the terminal bell. ALSA's own file plugin
// stands in for a sound card: what it writes is what was played.

#include "linux_layer.h"
#include "support/alsa_device.h"
#include "support/desktop_settings.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;

// One row pairs what the program finds (a server, a device, the user's settings) with what must
// then be seen in its output, on the device, on the terminal and on the clock.
struct AlsaCase {
    // Becomes part of the test's name, so it has to be unique among the rows and hold only
    // letters, digits and underscores.
    std::string name;
    Server server;
    AlsaDevice device;
    // A function rather than ready values, because the rows are built before any fixture, and so
    // any scratch folder, exists. It may write files, and returns the environment variables to
    // add.
    std::vector<std::string> (*settings)(const std::filesystem::path &config_home,
                                         const ScratchDir &scratch);
    std::string standard_output;
    // Compared only where the device is AlsaDevice::file; other rows leave no recording that the
    // test reads.
    double pitch_played; // of what the device got; 0 for nothing
    std::string terminal_output;
    std::chrono::milliseconds at_least; // the verdict's time, with a margin
    std::chrono::milliseconds at_most;
};

// Its name, in GoogleTest's messages.
void PrintTo(const AlsaCase &row, std::ostream *os)
{
    *os << row.name;
}

// WithParamInterface rather than TestWithParam: LinuxLayer already brings ::testing::Test, and a
// second copy of that base would be ambiguous.
class OnAlsa : public LinuxLayer, public ::testing::WithParamInterface<AlsaCase> {};

std::vector<std::string> nothing_chosen(const std::filesystem::path & /*config_home*/,
                                        const ScratchDir & /*scratch*/)
{
    return {};
}

std::vector<std::string> other_theme_chosen(const std::filesystem::path &config_home,
                                            const ScratchDir &scratch)
{
    std::vector<std::string> environment =
        install_schemas(scratch.folder("schemas"), {gnome_sound_schema});
    // GSettings values are written as GVariant text, where a string carries its own quotes:
    // 'freedesktop', not freedesktop. The schemas' variables go in here and are returned as well,
    // since the writer and the program both have to find the schemas.
    const std::vector<std::string> backend = write_gsettings(
        GSettingsBackend::keyfile, gnome_sound_schema,
        {{"theme-name", std::string("'") + other_theme + "'"}}, environment, config_home, scratch);
    environment.insert(environment.end(), backend.begin(), backend.end());
    return environment;
}

// The file under config_home carries the whole choice, so no variable is added. The request still
// counts as accepted: the verdict is "test passed", with neither a sound nor a bell.
std::vector<std::string> event_sounds_off(const std::filesystem::path &config_home,
                                          const ScratchDir & /*scratch*/)
{
    write_file(config_home / "gtk-3.0/settings.ini", "[Settings]\ngtk-enable-event-sounds=false\n");
    return {};
}

// As long as the 1000 ms limit of the quick rows, so a call that lasted the tone's full length
// would fail them.
constexpr double tone_seconds = 1.0;

TEST_P(OnAlsa, PlaysTheWarningWhereNoServerCanBeforeTheBell)
{
    const AlsaCase &alsa = GetParam();
    // The bell event's 0.3 s tells it from the warning: played in its place, it would miss the
    // expected 1.0 s by far more than the 0.01 s allowed.
    std::vector<std::string> environment =
        own_theme({{"dialog-warning", tone_seconds}, {"bell", 0.3}});
    const std::vector<std::string> themes = own_theme(
        {{"dialog-warning", tone_seconds, SoundFile::tone, other_theme_pitch}}, other_theme);
    const std::vector<std::string> chosen = alsa.settings(config_home(), scratch);
    environment.insert(environment.end(), chosen.begin(), chosen.end());
    Invocation run_it = beepcheck(alsa.server, Terminal::foreground, environment);
    const std::filesystem::path played = scratch.path() / "alsa-output";
    // Has to be in place before the run, as the program's ALSA reads its configuration then.
    configure_alsa(home(), alsa.device, played);

    const Outcome outcome = run(run_it);

    expect_one_quiet_verdict(outcome, alsa.standard_output);
    // Compared whole, so a bell that rings twice fails as surely as one missing or one too many.
    EXPECT_EQ(outcome.terminal, alsa.terminal_output);
    EXPECT_GE(outcome.elapsed, alsa.at_least);
    EXPECT_LT(outcome.elapsed, alsa.at_most);
    if (alsa.device == AlsaDevice::file) {
        const Recording recording = played_through_alsa(played);
        // The margin is 3% of the pitch, so it shrinks to nothing for 0.0: a device that got no
        // sound must give a pitch of exactly 0.
        EXPECT_NEAR(pitch_of(recording), alsa.pitch_played, alsa.pitch_played * 0.03);
        EXPECT_NEAR(audible_seconds(recording), alsa.pitch_played > 0 ? tone_seconds : 0.0, 0.01);
    }
    // A silent device alone does not show who took the sound. The sample in the server's cache
    // shows that the request reached the server, and that the warning is the only sample uploaded.
    if (alsa.server == Server::pulseaudio || alsa.server == Server::pipewire) {
        EXPECT_EQ(cached_samples(), "dialog-warning\n");
    }
}

// Only a player that dies is followed by a fresh one; one that runs out of time ends the attempts.
// That is why the hung server's row expects the bell and an untouched device, although that device
// would take the sound. Its lower limit of 1900 ms shows that the 2 s bound was waited out.
INSTANTIATE_TEST_SUITE_P(
    Devices, OnAlsa,
    ::testing::Values(AlsaCase{"no_server", Server::none, AlsaDevice::file, nothing_chosen,
                               "test passed \n", default_theme_pitch, "", 0ms, 1000ms},
                      AlsaCase{"no_server_the_users_theme", Server::none, AlsaDevice::file,
                               other_theme_chosen, "test passed \n", other_theme_pitch, "", 0ms,
                               1000ms},
                      AlsaCase{"no_server_event_sounds_off", Server::none, AlsaDevice::file,
                               event_sounds_off, "test passed \n", 0.0, "", 0ms, 1000ms},
                      // The server plays it from its cache; the device is not touched.
                      AlsaCase{"pulseaudio", Server::pulseaudio, AlsaDevice::file, nothing_chosen,
                               "test passed \n", 0.0, "", 0ms, 1000ms},
                      AlsaCase{"pipewire", Server::pipewire, AlsaDevice::file, nothing_chosen,
                               "test passed \n", 0.0, "", 0ms, 1000ms},
                      AlsaCase{"no_server_no_device", Server::none, AlsaDevice::none,
                               nothing_chosen, "test passed \n", 0.0, "\a", 0ms, 1000ms},
                      AlsaCase{"no_server_garbage_configuration", Server::none, AlsaDevice::garbage,
                               nothing_chosen, "test passed \n", 0.0, "\a", 0ms, 1000ms},
                      // Opening the device blocks: the child is given up at the 2 s bound.
                      AlsaCase{"no_server_device_never_takes_it", Server::none,
                               AlsaDevice::never_taking, nothing_chosen, "test passed \n", 0.0,
                               "\a", 1900ms, 4000ms},
                      AlsaCase{"hung_server", Server::hung, AlsaDevice::file, nothing_chosen,
                               "test passed \n", 0.0, "\a", 1900ms, 4000ms},
                      // What the device started ends with the call.
                      AlsaCase{"no_server_device_a_command_that_never_reads", Server::none,
                               AlsaDevice::command_never_reading, nothing_chosen, "test passed \n",
                               0.0, "", 0ms, 6000ms}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace beepcheck::test
