// SPDX-License-Identifier: MIT
//
// The real beepcheck against real sound servers: live ones, none, and ones
// that hang, have crashed, answer late or are busy.

#include "linux_layer.h"
#include "support/alsa_device.h"
#include "support/late_answering_proxy.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

using namespace std::chrono_literals;

class OnALiveServer : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// A tone long enough to tell a program that returns at once from one that
// waits for the sound.
constexpr double long_tone = 3.0;

TEST_P(OnALiveServer, QueuesTheWarningSoundAndExitsWhileItPlaysOnInFull)
{
    Invocation run_it = beepcheck(GetParam(), Terminal::foreground,
                                  own_theme({{"dialog-warning", long_tone}, {"bell", 0.4}}));
    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "") << "the bell is only for when no sound is played";
    EXPECT_LT(outcome.elapsed, 1.5s);
    EXPECT_NEAR(audible_seconds(recording), long_tone, 0.1);
    const std::string cache = live_server().pactl({"list", "samples"});
    EXPECT_NE(cache.find("Name: dialog-warning"), std::string::npos) << cache;
    EXPECT_NE(cache.find("media.role = \"event\""), std::string::npos) << cache;
}

// The server plays the event from its cache, not from the theme: a theme
// whose sound has changed since still gets the first one.
TEST_P(OnALiveServer, PlaysTheSoundFromTheServersCacheOnTheNextRun)
{
    const Invocation first =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", long_tone}}));
    EXPECT_EQ(run(first).standard_output, "test passed \n");
    live_server().wait_until_quiet();
    const Invocation second =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", 0.5}}));

    const auto [outcome, recording] = run_recorded(second);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_LT(outcome.elapsed, 1.5s);
    EXPECT_NEAR(audible_seconds(recording), long_tone, 0.1);
}

// 100 s of 44.1 kHz stereo are 17.6 MB, more than the 16 MiB that one entry
// of the server's cache may hold. It plays until the call's 5.5 s bound, less
// what the server still held in its buffers then (up to 2 s on PulseAudio).
TEST_P(OnALiveServer, StreamsASoundTooLargeForTheCacheUntilTheBound)
{
    const Invocation run_it =
        beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", 100.0}}));
    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_GT(outcome.elapsed, 5s);
    EXPECT_LT(outcome.elapsed, 8s);
    EXPECT_GT(audible_seconds(recording), 3.0);
    EXPECT_EQ(cached_samples(), "");
}

struct LateAnswerCase {
    std::string name;
    bool cached; // whether the sample is in the server's cache first
    LateAnsweringProxy::Hold hold;
    std::chrono::milliseconds earliest; // that the verdict may come
};

// Its name, in GoogleTest's messages.
void PrintTo(const LateAnswerCase &row, std::ostream *os)
{
    *os << row.name;
}

class LateAnswer : public LinuxLayer,
                   public ::testing::WithParamInterface<std::tuple<Server, LateAnswerCase>> {};

// A server that has taken the play request may play it whatever the client
// does. One that answers after the first 2 s still gets its answer waited
// for, up to the deadline of the verdict's bound, whichever way the
// request went out.
TEST_P(LateAnswer, SaysTheSoundPlayedWhenTheServerTookTheRequest)
{
    const auto &[server, late] = GetParam();
    const std::vector<std::string> theme = own_theme({{"dialog-warning", 0.5}});
    Invocation through_proxy = beepcheck(server, Terminal::foreground, theme);
    if (late.cached) {
        EXPECT_EQ(run(through_proxy).standard_output, "test passed \n");
        live_server().wait_until_quiet();
    }
    const LateSoundServer proxy(scratch, live_server(), late.hold);
    set_environment(through_proxy, "PULSE_SERVER=" + proxy.address());

    const auto [outcome, recording] = run_recorded(through_proxy);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "") << "the sound played, so the bell must not ring";
    EXPECT_GT(outcome.elapsed, late.earliest);
    EXPECT_LE(outcome.elapsed, verdict_bound + sanitizer_margin);
    EXPECT_NEAR(audible_seconds(recording), 0.5, 0.1);
}

// On beepcheck's own connection, the question of which file the cached
// sample was made from names the event first, and the request that plays
// it second. libcanberra's connection uploads a sample, naming it four
// times (as its name, and its properties' event id, name and file), and
// the request that plays it then names it once more.
INSTANTIATE_TEST_SUITE_P(
    Answers, LateAnswer,
    ::testing::Combine(::testing::ValuesIn(live_servers),
                       ::testing::Values(LateAnswerCase{"cached_play_answered_late",
                                                        true,
                                                        {2500ms, "dialog-warning", 2},
                                                        2500ms},
                                         LateAnswerCase{"uploaded_play_answered_late",
                                                        false,
                                                        {2500ms, "dialog-warning", 5},
                                                        2500ms})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

class StoppedServer : public LinuxLayer,
                      public ::testing::WithParamInterface<std::tuple<Server, bool>> {};

// A play request the server has not answered by the deadline counts as not
// played, whatever the server does once it goes on, and the verdict comes
// within its bound. The server's process is stopped before the request
// reaches it, by a proxy that passes the request on only once the server
// has stopped, so that no answer can come before the deadline; it goes on
// only after the verdict: PulseAudio
// then plays a request of beepcheck's own connection, and drops one of
// libcanberra's; pipewire-pulse has been seen to crash.
TEST_P(StoppedServer, CountsARequestUnansweredAtTheDeadlineAsNotPlayed)
{
    const auto &[server, cached] = GetParam();
    Invocation run_it = beepcheck(server, Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    if (cached) {
        ASSERT_EQ(run(run_it).standard_output, "test passed \n");
        live_server().wait_until_quiet();
    }
    const PrivateSoundServer &stopped = live_server();
    const LateSoundServer proxy(scratch, stopped,
                                {0ms, "dialog-warning", cached ? 2 : 5, [&stopped] {
                                     stopped.pause();
                                 }});
    set_environment(run_it, "PULSE_SERVER=" + proxy.address());

    const Outcome outcome = run(run_it);
    stopped.resume();

    expect_one_quiet_verdict(outcome, "test failed \n");
    EXPECT_GT(outcome.elapsed, 3s) << "the request's answer was not waited for";
    EXPECT_LE(outcome.elapsed, verdict_bound + sanitizer_margin);
}

// A server stopped before the call and resumed well into it, as a busy
// machine may leave it, answers late; once it has answered, the sound is
// its to play or not. ALSA is no fallback then: its default device reaches
// the same server through the server's ALSA plug-in on a desktop, so a
// second way to it would play the sound twice. Here ALSA's device is a
// file, which nothing may reach.
TEST_P(StoppedServer, PlaysOnlyOnTheServerOnceItHasAnswered)
{
    const auto &[server, cached] = GetParam();
    Invocation run_it = beepcheck(server, Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    if (cached) {
        ASSERT_EQ(run(run_it).standard_output, "test passed \n");
        live_server().wait_until_quiet();
    }
    const std::filesystem::path through_alsa = scratch.path() / "alsa-output";
    configure_alsa(home(), AlsaDevice::file, through_alsa);
    SinkRecording recording(live_server(), scratch);
    live_server().pause();
    std::thread resume([this] {
        std::this_thread::sleep_for(1600ms);
        live_server().resume();
    });

    const Outcome outcome = run(run_it);
    resume.join();
    const Recording on_the_server = recording.stop();

    expect_one_quiet_verdict(outcome);
    EXPECT_LE(outcome.elapsed, verdict_bound + sanitizer_margin);
    EXPECT_EQ(audible_seconds(played_through_alsa(through_alsa)), 0.0)
        << "the sound went to ALSA once the server had answered";
    if (outcome.standard_output == "test passed \n") {
        EXPECT_NEAR(audible_seconds(on_the_server), 0.5, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, StoppedServer,
                         ::testing::Combine(::testing::ValuesIn(live_servers), ::testing::Bool()),
                         [](const auto &info) {
                             return name_of(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_cached" : "_uploaded");
                         });

struct WrapperCase {
    std::string name;
    // The command that execs beepcheck, given as its last argument.
    std::vector<std::string> wrapper;
    // How long the wrapper takes before it execs beepcheck.
    std::chrono::milliseconds wait;
    bool event_sounds;
    bool hides_proc = false;
};

// Its name, in GoogleTest's messages.
void PrintTo(const WrapperCase &row, std::ostream *os)
{
    *os << row.name;
}

class Wrapped : public LinuxLayer,
                public ::testing::WithParamInterface<std::tuple<Server, WrapperCase>> {};

// A wrapper that does some work of its own before it execs beepcheck, in
// the process it was forked as, spends its own time, not the call's; one
// that hides /proc hides nothing beepcheck needs. The verdict, the silence
// and the theme are those of a program started at once, within the same
// bound from its exec.
TEST_P(Wrapped, ChangesNeitherTheVerdictNorWhatPlays)
{
    const auto &[server, wrapped] = GetParam();
    if (wrapped.hides_proc && BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' runtime reads /proc";
    }
    std::vector<std::string> environment = own_theme({{"dialog-warning", 0.5}});
    own_theme({{"dialog-warning", 0.5, SoundFile::tone, other_theme_pitch}}, other_theme);
    write_file(config_home() / "gtk-3.0/settings.ini",
               std::string("[Settings]\ngtk-sound-theme-name=") + other_theme +
                   "\ngtk-enable-event-sounds=" + (wrapped.event_sounds ? "true" : "false") + "\n");
    Invocation run_it = beepcheck(server, Terminal::none, environment);
    std::vector<std::string> command = wrapped.wrapper;
    command.push_back(run_it.program);
    run_it.program = command.front();
    run_it.arguments.assign(command.begin() + 1, command.end());

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_LE(outcome.elapsed, wrapped.wait + verdict_bound + sanitizer_margin);
    if (wrapped.event_sounds) {
        EXPECT_NEAR(pitch_of(recording), other_theme_pitch, other_theme_pitch * 0.03);
    } else {
        EXPECT_EQ(audible_seconds(recording), 0.0) << "event sounds are off";
    }
}

// Past the settings' bound, and past the connection's, counted from the
// fork; and in a chroot's way, with no /proc. The clock and the module are
// the program's, whichever server it plays on, so these run on one.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, Wrapped,
    ::testing::Combine(::testing::Values(Server::pulseaudio),
                       ::testing::Values(WrapperCase{"sounds_off_exec_after_1200ms",
                                                     {"/bin/sh", "-c", "sleep 1.2 && exec \"$0\""},
                                                     1200ms,
                                                     false},
                                         WrapperCase{"theme_exec_after_2500ms",
                                                     {"/bin/sh", "-c", "sleep 2.5 && exec \"$0\""},
                                                     2500ms,
                                                     true},
                                         WrapperCase{"sounds_off_without_proc",
                                                     {UNSHARE_PROGRAM, "--user", "--map-root-user",
                                                      "--mount", "/bin/sh", "-c",
                                                      "mount -t tmpfs none /proc && exec \"$0\""},
                                                     0ms,
                                                     false,
                                                     true})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// A value longer than a locale's name can be is taken as C, and the theme
// is still found: libcanberra would look for its translations in a folder
// whose name is too long, and give the theme up.
TEST_P(OnALiveServer, TakesALanguageTooLongForALocaleAsC)
{
    std::vector<std::string> environment = own_theme({{"dialog-warning", 0.5}});
    environment.push_back("LANG=de_DE." + std::string(300, 'a'));

    const auto [outcome, recording] =
        run_recorded(beepcheck(GetParam(), Terminal::none, environment));

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_NEAR(audible_seconds(recording), 0.5, 0.1);
    const std::string cache = live_server().pactl({"list", "samples"});
    EXPECT_NE(cache.find("application.language = \"C\""), std::string::npos) << cache;
}

// A server that answers the connection and then closes it for what the
// client sent, properties too large for it, would do so again: the verdict
// comes at once, and it is the one pactl's would be.
TEST_P(OnALiveServer, GivesUpAtOnceOnAServerThatClosesForWhatItWasSent)
{
    const std::string huge_properties =
        "PULSE_PROP=beepcheck.test='" + std::string(100'000, 'x') + "'";
    Invocation run_it = beepcheck(GetParam(), Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    set_environment(run_it, huge_properties);

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test failed \n");
    EXPECT_LT(outcome.elapsed, 1s);
    EXPECT_EQ(audible_seconds(recording), 0.0);
    EXPECT_FALSE(live_server().ask({"info"}, {huge_properties}).has_value())
        << "pactl was taken with these properties";
}

// libpulse's first words to a local server carry the process's
// credentials, which the kernel refuses in a user namespace that maps none
// of the process's ids: the server is given up at once, as pactl gives it
// up, not asked again for the whole of the connection's bound.
TEST_P(OnALiveServer, GivesUpAtOnceWhereItCannotSendItsCredentials)
{
    Invocation run_it =
        beepcheck(GetParam(), Terminal::foreground, own_theme({{"dialog-warning", 0.5}}));
    run_it.arguments = {"--user", run_it.program};
    run_it.program = UNSHARE_PROGRAM;

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, "\a") << "the bell rings where no sound could be played";
    EXPECT_LT(outcome.elapsed, 1s);
    EXPECT_EQ(audible_seconds(recording), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Servers, OnALiveServer, ::testing::ValuesIn(live_servers),
                         [](const auto &info) { return name_of(info.param); });

struct ServerListCase {
    std::string name;
    // PULSE_SERVER, given the live server's address and a dead one's.
    std::string (*pulse_server)(const std::string &live, const std::string &dead);
};

// Its name, in GoogleTest's messages.
void PrintTo(const ServerListCase &row, std::ostream *os)
{
    *os << row.name;
}

class ServerList : public LinuxLayer,
                   public ::testing::WithParamInterface<std::tuple<Server, ServerListCase>> {};

// libpulse reads PULSE_SERVER as a list of servers separated by white space
// and tries each in turn: a line end from an environment file, or a first
// server that is gone, still reaches the live one, which plays its cached
// sample. The theme's sound is shorter by then, which tells the two apart.
TEST_P(ServerList, PlaysTheCachedSampleOnTheServerThatLibpulseReaches)
{
    const auto &[server, list] = GetParam();
    const Invocation first =
        beepcheck(server, Terminal::none, own_theme({{"dialog-warning", 1.0}}));
    ASSERT_EQ(run(first).standard_output, "test passed \n");
    live_server().wait_until_quiet();
    Invocation second = beepcheck(server, Terminal::none, own_theme({{"dialog-warning", 0.3}}));
    set_environment(second, "PULSE_SERVER=" + list.pulse_server(live_server().address(),
                                                                no_server_address(scratch)));

    const auto [outcome, recording] = run_recorded(second);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_LT(outcome.elapsed, 1s);
    EXPECT_NEAR(audible_seconds(recording), 1.0, 0.1);
    EXPECT_EQ(cached_samples(), "dialog-warning\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ServerList,
    ::testing::Combine(
        ::testing::ValuesIn(live_servers),
        ::testing::Values(ServerListCase{"trailing_line_end",
                                         [](const std::string &live, const std::string &) {
                                             return live + "\n";
                                         }},
                          ServerListCase{"carriage_return",
                                         [](const std::string &live, const std::string &) {
                                             return live + "\r\n";
                                         }},
                          ServerListCase{"blanks_around",
                                         [](const std::string &live, const std::string &) {
                                             return " \t" + live + "  ";
                                         }},
                          ServerListCase{"first_one_dead",
                                         [](const std::string &live, const std::string &dead) {
                                             return dead + " " + live;
                                         }})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

struct SlowServerCase {
    std::chrono::milliseconds reply_delay;
    // The verdict the delay leads to, where it is plain; else either, so
    // long as it says what happened.
    std::optional<std::string> verdict;
    bool cached = false; // whether the sample is in the server's cache first
};

void PrintTo(const SlowServerCase &row, std::ostream *os)
{
    *os << "every reply " << row.reply_delay.count() << " ms late"
        << (row.cached ? ", the sample cached" : "");
}

class SlowServer : public LinuxLayer,
                   public ::testing::WithParamInterface<std::tuple<Server, SlowServerCase>> {};

// Every reply of the server comes late, so the play request goes out only
// after the connection, and where the sample is not cached, the upload:
// the later the slower the server. It goes out only if its answer can come
// in time, judged by how long one answer has taken, and once out, its
// answer is waited for: whichever side of the bound it lands on, the
// verdict says whether the sound played.
TEST_P(SlowServer, SaysWhetherTheSoundPlayedWhateverTheServersSpeed)
{
    const auto &[server, slow] = GetParam();
    Invocation run_it = beepcheck(server, Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    if (slow.cached) {
        ASSERT_EQ(run(run_it).standard_output, "test passed \n");
        live_server().wait_until_quiet();
    }
    const LateSoundServer proxy(scratch, live_server(), {slow.reply_delay});
    set_environment(run_it, "PULSE_SERVER=" + proxy.address());

    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, slow.verdict);
    EXPECT_LE(outcome.elapsed, verdict_bound + sanitizer_margin);
    const bool passed = outcome.standard_output == "test passed \n";
    EXPECT_NEAR(audible_seconds(recording), passed ? 0.5 : 0.0, 0.1);
    std::cout << name_of(server) << ", every reply " << slow.reply_delay.count()
              << " ms late: " << outcome.standard_output.substr(0, 11) << " after "
              << std::chrono::duration<double>(outcome.elapsed).count() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(
    Delays, SlowServer,
    ::testing::Combine(::testing::ValuesIn(live_servers),
                       ::testing::Values(SlowServerCase{100ms, "test passed \n"},
                                         SlowServerCase{250ms, std::nullopt},
                                         SlowServerCase{350ms, std::nullopt},
                                         SlowServerCase{450ms, std::nullopt},
                                         SlowServerCase{700ms, "test failed \n"},
                                         // Two answers connect it, a third says
                                         // the sample is cached: the request goes
                                         // out after 2 s, answered before 3 s.
                                         SlowServerCase{680ms, "test passed \n", true},
                                         // Asked at 2.85 s, it would be answered
                                         // past the verdict's deadline: not sent.
                                         SlowServerCase{950ms, "test failed \n", true})),
    [](const auto &info) {
        const SlowServerCase &slow = std::get<1>(info.param);
        return name_of(std::get<0>(info.param)) + "_" + std::to_string(slow.reply_delay.count()) +
               "ms" + (slow.cached ? "_cached" : "");
    });

struct ThemeCase {
    std::string name;
    std::vector<ThemeSound> sounds;
    double expected_seconds;   // how long the sound that should play lasts
    std::string terminal = ""; // the bell, where no sound plays
};

// Its name, in GoogleTest's messages.
void PrintTo(const ThemeCase &row, std::ostream *os)
{
    *os << row.name;
}

class ThemeFallback : public LinuxLayer,
                      public ::testing::WithParamInterface<std::tuple<Server, ThemeCase>> {};

// Tones of different lengths tell which event was played, and a recording
// as long as the tone shows it was heard in full. A theme with neither
// sound gets the terminal's bell.
TEST_P(ThemeFallback, PlaysTheBestEventTheThemeHasInFull)
{
    const auto &[server, theme] = GetParam();
    const Invocation run_it = beepcheck(server, Terminal::foreground, own_theme(theme.sounds));
    const auto [outcome, recording] = run_recorded(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_EQ(outcome.terminal, theme.terminal);
    EXPECT_NEAR(audible_seconds(recording), theme.expected_seconds,
                theme.expected_seconds > 0 ? 0.1 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, ThemeFallback,
    ::testing::Combine(::testing::ValuesIn(live_servers),
                       ::testing::Values(ThemeCase{"warning_and_bell",
                                                   {{"dialog-warning", 1.0}, {"bell", 0.4}},
                                                   1.0},
                                         ThemeCase{"bell_only", {{"bell", 0.4}}, 0.4},
                                         ThemeCase{"neither", {}, 0.0, "\a"})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

struct LanguageCase {
    std::string name;
    bool installed; // whether the system has the user's locale
    double pitch;   // of the sound that plays
};

// Its name, in GoogleTest's messages.
void PrintTo(const LanguageCase &row, std::ostream *os)
{
    *os << row.name;
}

class SystemsLanguage : public LinuxLayer,
                        public ::testing::WithParamInterface<std::tuple<Server, LanguageCase>> {};

// The theme's sound in the user's language, where the system has that
// language's locale; where it has not, the C library cannot set it, and a
// GTK program plays the theme's untranslated sound: so does beepcheck. A
// GTK program on a display of the test's own plays the same.
TEST_P(SystemsLanguage, PlaysTheThemesSoundInTheLanguageAGtkProgramWouldSet)
{
    const auto &[server, language] = GetParam();
    std::vector<std::string> environment =
        own_theme({{"dialog-warning", 0.5},
                   {"dialog-warning", 0.5, SoundFile::tone, other_theme_pitch, "de"}});
    environment.emplace_back("LANG=de_DE.UTF-8");
    // The system's own locales stay out: the test's folder has de_DE or
    // nothing.
    const std::filesystem::path locales = scratch.folder("locales");
    environment.push_back("LOCPATH=" + locales.string());
    if (language.installed) {
        ASSERT_EQ(run({LOCALEDEF_PROGRAM,
                       {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()},
                       {}})
                      .exit_status,
                  0);
    }
    const Invocation run_it = beepcheck(server, Terminal::none, environment);

    const auto [outcome, recording] = run_recorded(run_it);
    const Recording heard = played_by_a_gtk_program(run_it);

    expect_one_quiet_verdict(outcome, "test passed \n");
    EXPECT_NEAR(pitch_of(heard), language.pitch, language.pitch * 0.03) << "GTK plays otherwise";
    EXPECT_NEAR(pitch_of(recording), language.pitch, language.pitch * 0.03);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SystemsLanguage,
    ::testing::Combine(::testing::ValuesIn(live_servers),
                       ::testing::Values(LanguageCase{"installed", true, other_theme_pitch},
                                         LanguageCase{"not_installed", false,
                                                      default_theme_pitch})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

struct BusyMachineCase {
    std::string name;
    // How far into the call the settings process is forked.
    std::chrono::milliseconds settings_asked;
    // settings.ini, where it is a FIFO that nobody writes: settings that
    // never come.
    bool settings_never_come;
};

// Its name, in GoogleTest's messages.
void PrintTo(const BusyMachineCase &row, std::ostream *os)
{
    *os << row.name;
}

class BusyMachine : public LinuxLayer,
                    public ::testing::WithParamInterface<std::tuple<Server, BusyMachineCase>> {};

// The settings process forked late, as a machine too busy to run the call
// may start it: the settings' bound counts from then, so event sounds off
// in settings.ini still keep the call silent; but never past the
// verdict's bound, which settings that never come do not move. The
// settings are the program's, whichever server it plays on: one serves.
TEST_P(BusyMachine, KeepsTheSilenceAndTheBoundWhereTheSettingsAreAskedForLate)
{
    const auto &[server, busy] = GetParam();
    if (BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "the sanitizers' runtime has to be the first library loaded";
    }
    std::vector<std::string> environment = own_theme({{"dialog-warning", 0.5}});
    environment.emplace_back("LD_PRELOAD=" LATE_SECOND_FORK_LIBRARY);
    environment.push_back("LATE_FORK_MILLISECONDS=" + std::to_string(busy.settings_asked.count()));
    const std::filesystem::path settings = config_home() / "gtk-3.0/settings.ini";
    if (busy.settings_never_come) {
        std::filesystem::create_directories(settings.parent_path());
        ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    } else {
        write_file(settings, "[Settings]\ngtk-enable-event-sounds=false\n");
    }

    const auto [outcome, recording] = run_recorded(beepcheck(server, Terminal::none, environment));

    EXPECT_LE(outcome.elapsed, verdict_bound + sanitizer_margin);
    if (busy.settings_never_come) {
        expect_one_quiet_verdict(outcome);
    } else {
        expect_one_quiet_verdict(outcome, "test passed \n");
        EXPECT_EQ(audible_seconds(recording), 0.0) << "event sounds are off";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BusyMachine,
    ::testing::Combine(::testing::Values(Server::pulseaudio),
                       ::testing::Values(BusyMachineCase{"sounds_off_asked_at_1200ms", 1200ms,
                                                         false},
                                         BusyMachineCase{"settings_that_never_come_asked_at_3200ms",
                                                         3200ms, true})),
    [](const auto &info) {
        return name_of(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

class KilledProgram : public LinuxLayer {};

// beepcheck killed in the middle of a call, its player waiting for a hung
// server and its settings process reading: nothing of it goes on, and so
// nothing of it holds a connection to a sound server.
TEST_F(KilledProgram, TakesItsChildrenWithIt)
{
    Invocation run_it = beepcheck(Server::hung, Terminal::none, own_theme({{"bell", 0.3}}));
    run_it.time_limit = std::chrono::seconds(1);

    const Outcome outcome = run(run_it);

    EXPECT_EQ(outcome.exit_status, -1) << "it was not killed at its time limit";
    EXPECT_EQ(outcome.left_behind, std::vector<std::string>{});
}

class ThemeLoop : public LinuxLayer,
                  public ::testing::WithParamInterface<std::tuple<Server, bool>> {};

// A chosen theme whose Inherits lead back to it, through itself or another
// theme, and that has no sounds of its own: beepcheck plays what a GTK
// program on a display of the test's own plays by the same settings,
// through libcanberra as a GTK dialog does.
TEST_P(ThemeLoop, PlaysWhatAGtkProgramPlays)
{
    const auto &[server, through_another] = GetParam();
    std::vector<std::string> environment = own_theme({{"dialog-warning", 0.5}});
    const std::filesystem::path themes = scratch.path() / "theme" / "sounds";
    const auto loop_theme = [&themes](const std::string &name, const std::string &parent) {
        write_file(themes / name / "index.theme", "[Sound Theme]\nName=" + name +
                                                      "\nInherits=" + parent +
                                                      "\nDirectories=stereo\n\n[stereo]\n"
                                                      "OutputProfile=stereo\n");
    };
    loop_theme("loop-a", through_another ? "loop-b" : "loop-a");
    loop_theme("loop-b", "loop-a");
    write_file(config_home() / "gtk-3.0/settings.ini", "[Settings]\ngtk-sound-theme-name=loop-a\n");
    const Invocation run_it = beepcheck(server, Terminal::none, environment);

    const auto [outcome, recording] = run_recorded(run_it);
    const Recording heard = played_by_a_gtk_program(run_it);

    expect_one_quiet_verdict(outcome);
    EXPECT_NEAR(audible_seconds(recording), audible_seconds(heard), 0.1)
        << "not what a GTK program plays";
    EXPECT_EQ(outcome.standard_output,
              audible_seconds(recording) > 0 ? "test passed \n" : "test failed \n");
    std::cout << "a GTK program played " << audible_seconds(heard) << " s, beepcheck "
              << audible_seconds(recording) << " s: " << outcome.standard_output;
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeLoop,
                         ::testing::Combine(::testing::ValuesIn(live_servers), ::testing::Bool()),
                         [](const auto &info) {
                             return name_of(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_through_another_theme"
                                                             : "_through_itself");
                         });

struct SilentServerCase {
    std::string name;
    Server server;
    Terminal terminal;
    std::string standard_output;
    std::string terminal_output;
    std::chrono::milliseconds at_most; // for the verdict, with a wide margin
};

// Its name, in GoogleTest's messages.
void PrintTo(const SilentServerCase &row, std::ostream *os)
{
    *os << row.name;
}

class WithoutASoundServer : public LinuxLayer,
                            public ::testing::WithParamInterface<SilentServerCase> {};

TEST_P(WithoutASoundServer, FallsBackToTheTerminalBellWithinTheBound)
{
    const Outcome outcome = run(beepcheck(GetParam().server, GetParam().terminal));

    expect_one_quiet_verdict(outcome, GetParam().standard_output);
    EXPECT_EQ(outcome.terminal, GetParam().terminal_output);
    EXPECT_LT(outcome.elapsed, GetParam().at_most);
}

// Unbounded, libcanberra would wait 30 s on a hung server. A server that has
// crashed is told from a busy one, which is asked again for up to 2 s, and
// given up as fast as no server at all.
INSTANTIATE_TEST_SUITE_P(
    Servers, WithoutASoundServer,
    ::testing::Values(SilentServerCase{"none_no_terminal", Server::none, Terminal::none,
                                       "test failed \n", "", 1000ms},
                      SilentServerCase{"none_on_terminal", Server::none, Terminal::foreground,
                                       "test passed \n", "\a", 1000ms},
                      SilentServerCase{"hung_no_terminal", Server::hung, Terminal::none,
                                       "test failed \n", "", 5000ms},
                      SilentServerCase{"hung_on_terminal", Server::hung, Terminal::foreground,
                                       "test passed \n", "\a", 5000ms},
                      SilentServerCase{"crashed_pulseaudio", Server::crashed_pulseaudio,
                                       Terminal::none, "test failed \n", "", 1000ms},
                      SilentServerCase{"crashed_pipewire", Server::crashed_pipewire,
                                       Terminal::foreground, "test passed \n", "\a", 1000ms}),
    [](const auto &info) { return info.param.name; });

struct CrowdCase {
    Server server;
    int runs;
};

void PrintTo(const CrowdCase &crowd, std::ostream *os)
{
    *os << crowd.runs << " runs on " << name_of(crowd.server);
}

class ManyAtOnce : public LinuxLayer, public ::testing::WithParamInterface<CrowdCase> {};

// Each run of a crowd starts amid all the others, and calls MessageBeep
// only once it has: on two cores, the last of 200 runs does so seconds
// after it was started, and a sanitized build starts several times slower.
// The bound is the call's, with that allowance for each run of the crowd.
constexpr auto start_up_per_run = BEEPCHECK_SANITIZED ? 75ms : 10ms;

// A server's listen queue holds a few connections (PulseAudio's 5), and it
// takes only so many clients at once (PipeWire's 64), so a crowd that comes
// at once is turned away in part. Each run holds its connection for some
// milliseconds, so the server takes them in turn if the refused ones ask
// again, as far as the bound allows. How many pass is the machine's to say;
// what every run promises is a verdict within the bound, and one that says
// what the server did: as many passes as sounds it started.
TEST_P(ManyAtOnce, EachVerdictSaysWhetherItsSoundWasQueued)
{
    const Invocation one =
        beepcheck(GetParam().server, Terminal::none, own_theme({{"dialog-warning", 0.5}}));
    const StreamCount streams(live_server(), scratch);

    const std::vector<Outcome> outcomes =
        run_together(std::vector<Invocation>(static_cast<size_t>(GetParam().runs), one));

    int passed = 0;
    std::chrono::steady_clock::duration slowest{};
    std::vector<double> failed_after;
    for (const Outcome &outcome : outcomes) {
        expect_one_quiet_verdict(outcome);
        EXPECT_LT(outcome.elapsed, verdict_bound + GetParam().runs * start_up_per_run);
        if (outcome.standard_output == "test passed \n") {
            ++passed;
        } else {
            failed_after.push_back(std::chrono::duration<double>(outcome.elapsed).count());
        }
        slowest = std::max(slowest, outcome.elapsed);
    }
    const int queued = streams.streams_started();
    EXPECT_EQ(passed, queued) << [&] {
        std::sort(failed_after.begin(), failed_after.end());
        std::ostringstream when;
        when << "the failed runs took, in seconds:";
        for (const double seconds : failed_after) {
            when << " " << seconds;
        }
        return when.str();
    }();
    RecordProperty("passed", passed);
    std::cout << name_of(GetParam().server) << ": " << passed << " of " << GetParam().runs
              << " runs passed, " << queued << " sounds started, the slowest run took "
              << std::chrono::duration<double>(slowest).count() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, ManyAtOnce,
    ::testing::Values(CrowdCase{Server::pulseaudio, 64}, CrowdCase{Server::pipewire, 64},
                      CrowdCase{Server::pulseaudio, 200}, CrowdCase{Server::pipewire, 200}),
    [](const auto &info) {
        return name_of(info.param.server) + "_" + std::to_string(info.param.runs);
    });

} // namespace
} // namespace beepcheck::test
