// SPDX-License-Identifier: MIT
//
// A sound already in the server's cache is played by a libpulse client of
// beepcheck's own; one that is not is uploaded and played by libcanberra.
// Both have to honour what the user has set for their sound clients.

#include "linux_layer.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

// The test's servers: its live one, and a PulseAudio of its own where the
// row asks for one.
struct Servers {
    const PrivateSoundServer &live;
    const PrivateSoundServer *second;
    std::filesystem::path home;
    std::filesystem::path runtime;
};

// Which server's cache the row fills, and whose sink should play.
enum class Which { live, second };

struct ClientSettingsCase {
    std::string name;
    // The second server, if the row has one.
    std::optional<Clients> second_server;
    // Sets the row up: the environment it adds, or takes away with an empty
    // value.
    std::vector<std::string> (*set_up)(const Servers &servers);
    Which cache_on;
    bool heard;
    // Whether PipeWire takes the request although nothing is heard.
    bool taken_unheard_by_pipewire = false;
};

// Its name, in GoogleTest's messages.
void PrintTo(const ClientSettingsCase &row, std::ostream *os)
{
    *os << row.name;
}

enum class Cache { has_the_sample, empty };

void PrintTo(Cache cache, std::ostream *os)
{
    *os << (cache == Cache::has_the_sample ? "the sample cached" : "the cache empty");
}

class ClientSettings
    : public LinuxLayer,
      public ::testing::WithParamInterface<std::tuple<Server, ClientSettingsCase, Cache>> {};

constexpr double cached_tone = 1.0;
constexpr double theme_tone = 0.3;

// The sink that records the sound is the one the user's settings name, on
// the server they name, whichever of the two ways plays it; where their
// settings leave no way to play it, neither plays it. The cached sample is
// told from the theme's sound by its length.
TEST_P(ClientSettings, PlayOnTheSinkTheyName)
{
    const auto &[server, row, cache] = GetParam();
    // The live server starts with the first run's invocation.
    Invocation fill =
        beepcheck(server, Terminal::none, own_theme({{"dialog-warning", cached_tone}}));
    const ScratchDir second_scratch;
    std::optional<PrivateSoundServer> second;
    if (row.second_server) {
        second.emplace(second_scratch, ServerKind::pulseaudio, *row.second_server);
    }
    const Servers servers{live_server(), second ? &*second : nullptr, home(),
                          scratch.path() / "run"};
    const PrivateSoundServer &cached_on = row.cache_on == Which::live ? live_server() : *second;
    if (cache == Cache::has_the_sample) {
        for (const std::string &variable : cached_on.client_environment()) {
            if (variable.rfind("HOME=", 0) != 0) {
                set_environment(fill, variable);
            }
        }
        ASSERT_EQ(run(fill).standard_output, "test passed \n");
        cached_on.wait_until_quiet();
    }
    Invocation run_it =
        beepcheck(server, Terminal::none, own_theme({{"dialog-warning", theme_tone}}));
    for (const std::string &variable : row.set_up(servers)) {
        if (variable.back() == '=') {
            unset_environment(run_it, variable.substr(0, variable.size() - 1));
        } else {
            set_environment(run_it, variable);
        }
    }

    SinkRecording on_live(live_server(), scratch);
    std::optional<SinkRecording> on_second;
    if (second) {
        on_second.emplace(*second, second_scratch);
    }
    const Outcome outcome = run(run_it);
    const Recording live_heard = on_live.stop();
    const std::optional<Recording> second_heard =
        on_second ? std::optional<Recording>(on_second->stop()) : std::nullopt;

    const bool taken = row.heard || (server == Server::pipewire && row.taken_unheard_by_pipewire);
    expect_one_quiet_verdict(outcome, taken ? "test passed \n" : "test failed \n");
    const Recording &where_cached = row.cache_on == Which::live ? live_heard : *second_heard;
    const double expected = !row.heard                       ? 0.0
                            : cache == Cache::has_the_sample ? cached_tone
                                                             : theme_tone;
    EXPECT_NEAR(audible_seconds(where_cached), expected, 0.1);
    if (second_heard) {
        EXPECT_EQ(audible_seconds(live_heard), 0.0)
            << "the server the settings pass over played it";
    }
    if (row.heard || cache == Cache::has_the_sample) {
        EXPECT_NE(cached_on.pactl({"list", "short", "samples"}).find("\tdialog-warning\t"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ClientSettings,
    ::testing::Combine(
        ::testing::ValuesIn(live_servers),
        ::testing::Values(
            ClientSettingsCase{"nothing_set", std::nullopt,
                               [](const Servers &) { return std::vector<std::string>{}; },
                               Which::live, true},
            // libpulse takes PULSE_SINK as the default sink of a request
            // that names none; the server has no such sink. PulseAudio
            // refuses the request, PipeWire takes it and plays nothing.
            ClientSettingsCase{
                "pulse_sink_not_there", std::nullopt,
                [](const Servers &) { return std::vector<std::string>{"PULSE_SINK=no_such_sink"}; },
                Which::live, false, true},
            // libcanberra's device: the recorded sink, no longer the
            // server's default.
            ClientSettingsCase{"canberra_device_names_the_sink", std::nullopt,
                               [](const Servers &servers) {
                                   servers.live.add_default_sink("elsewhere");
                                   return std::vector<std::string>{
                                       "CANBERRA_DEVICE=" + PrivateSoundServer::recorded_sink()};
                               },
                               Which::live, true},
            // Properties that libpulse gives every client of the user's.
            ClientSettingsCase{"pulse_prop", std::nullopt,
                               [](const Servers &) {
                                   return std::vector<std::string>{
                                       "PULSE_PROP=application.icon_name=beepcheck-test "
                                       "media.role=event"};
                               },
                               Which::live, true},
            // Without PULSE_SERVER, libpulse takes the server client.conf
            // names over the user's own in the runtime folder.
            ClientSettingsCase{"client_conf_names_a_second_server", Clients::anyone,
                               [](const Servers &servers) {
                                   const std::filesystem::path own = servers.runtime / "pulse";
                                   std::filesystem::create_directories(own);
                                   std::filesystem::create_symlink(servers.live.address().substr(5),
                                                                   own / "native");
                                   write_file(servers.home / ".config/pulse/client.conf",
                                              "default-server = " + servers.second->address() +
                                                  "\n");
                                   return std::vector<std::string>{"PULSE_SERVER="};
                               },
                               Which::second, true},
            ClientSettingsCase{"cookie_right", Clients::with_its_cookie,
                               [](const Servers &servers) {
                                   return std::vector<std::string>{
                                       "PULSE_SERVER=" + servers.second->tcp_address(),
                                       "PULSE_COOKIE=" + servers.second->cookie()};
                               },
                               Which::second, true},
            ClientSettingsCase{"cookie_wrong", Clients::with_its_cookie,
                               [](const Servers &servers) {
                                   const std::filesystem::path wrong =
                                       servers.home / "wrong-cookie";
                                   write_file(wrong, std::string(256, 'x'));
                                   return std::vector<std::string>{
                                       "PULSE_SERVER=" + servers.second->tcp_address(),
                                       "PULSE_COOKIE=" + wrong.string()};
                               },
                               Which::second, false}),
        ::testing::Values(Cache::has_the_sample, Cache::empty)),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) == Cache::has_the_sample ? "_cached" : "_not_cached");
    });

// A server's cache outlives a change of theme, as a session's does, and
// nothing may flush it. The sample cached from the theme chosen before is
// replaced with the chosen theme's sound; one cached from the chosen theme
// plays from the cache as it is. The themes' sounds are told apart by
// their pitch.
class ThemeChange : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

TEST_P(ThemeChange, PlaysTheChosenThemesSoundOverAWarmCache)
{
    constexpr const char *first_theme = "beepcheck-first";
    constexpr double first_pitch = 660.0;
    constexpr double other_pitch = 990.0;
    // Both inherit the XDG default theme, which libcanberra needs to find.
    const std::vector<std::string> themes = own_theme({});
    own_theme({{"dialog-warning", 0.5, SoundFile::tone, first_pitch}}, first_theme);
    own_theme({{"dialog-warning", 0.5, SoundFile::tone, other_pitch}}, other_theme);
    for (const auto &[theme, pitch] :
         {std::pair{first_theme, first_pitch}, std::pair{other_theme, other_pitch},
          std::pair{other_theme, other_pitch}, std::pair{first_theme, first_pitch}}) {
        SCOPED_TRACE(theme);
        write_file(config_home() / "gtk-3.0/settings.ini",
                   std::string("[Settings]\ngtk-sound-theme-name=") + theme + "\n");
        const RecordedRun run = run_recorded(beepcheck(GetParam(), Terminal::none, themes));
        expect_one_quiet_verdict(run.outcome, "test passed \n");
        EXPECT_NEAR(audible_seconds(run.recording), 0.5, 0.1);
        EXPECT_NEAR(pitch_of(run.recording), pitch, 20.0);
        EXPECT_EQ(cached_samples(), "dialog-warning\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ThemeChange, ::testing::ValuesIn(live_servers),
                         [](const auto &info) { return name_of(info.param); });

} // namespace
} // namespace beepcheck::test
