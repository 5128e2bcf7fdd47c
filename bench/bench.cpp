// SPDX-License-Identifier: MIT
//
// Measures beepcheck against its floor and its peer and prints one table.
// Every figure is a ratio taken pair by pair, the two runs of a pair side by
// side and in turns, so that a machine's noise falls on both alike.
//
// beepcheck_bench WINDOWS_EXE WINDOWS_FLOOR_EXE

#include "support/alsa_device.h"
#include "support/desktop_settings.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"
#include "support/x11_display.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace beepcheck::bench {
namespace {

using test::Invocation;
using test::Outcome;

// One measure of a run, in the unit its row names.
using Measure = std::function<double(const Outcome &)>;
// Runs one program once.
using Runner = std::function<Outcome(const Invocation &)>;

struct Pair {
    double ours;
    double theirs;
};

struct Row {
    std::string what;
    std::string against;
    std::vector<Pair> pairs;
    std::optional<double> goal; // the most the ratio may be
    int decimals;
    // Or, for a row whose goal is a bound in time: the most that ours may
    // take longer than theirs, in seconds, pair by pair.
    std::optional<double> most_seconds_longer{};
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string fixed(double value, int decimals)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}

void print(const std::vector<Row> &rows)
{
    std::cout << "| measure | beepcheck | against | ratio, median | ratio, spread | goal |\n"
                 "|---|---|---|---|---|---|\n";
    for (const Row &row : rows) {
        std::vector<double> ours, theirs, ratios, longer;
        for (const Pair &pair : row.pairs) {
            ours.push_back(pair.ours);
            theirs.push_back(pair.theirs);
            ratios.push_back(pair.ours / pair.theirs);
            longer.push_back(pair.ours - pair.theirs);
        }
        const double ratio = median(ratios);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        std::string goal = "none";
        if (row.goal) {
            goal = "≤ " + fixed(*row.goal, 2) + (ratio <= *row.goal ? ", met" : ", missed");
        } else if (row.most_seconds_longer) {
            goal = "≤ " + fixed(*row.most_seconds_longer, 2) + " s longer (" +
                   fixed(median(longer), 3) + " s)" +
                   (median(longer) <= *row.most_seconds_longer ? ", met" : ", missed");
        }
        std::cout << "| " << row.what << " | " << fixed(median(ours), row.decimals) << " | "
                  << row.against << " " << fixed(median(theirs), row.decimals) << " | "
                  << fixed(ratio, 4) << " | " << fixed(*lowest, 4) << " to " << fixed(*highest, 4)
                  << " (" << ratios.size() << (ratios.size() == 1 ? " pair" : " pairs") << ") | "
                  << goal << " |\n";
    }
}

// Runs the two programs in turns, each pair in the other order from the
// last, and keeps the given measures of each pair.
std::vector<std::vector<Pair>> paired_runs(const Invocation &ours, const Invocation &theirs,
                                           int pairs, const std::vector<Measure> &measures,
                                           const Runner &run_one = test::run)
{
    std::vector<std::vector<Pair>> kept(measures.size());
    for (int i = 0; i < pairs; ++i) {
        Outcome our_run, their_run;
        if (i % 2 == 0) {
            our_run = run_one(ours);
            their_run = run_one(theirs);
        } else {
            their_run = run_one(theirs);
            our_run = run_one(ours);
        }
        for (size_t m = 0; m < measures.size(); ++m) {
            kept[m].push_back({measures[m](our_run), measures[m](their_run)});
        }
    }
    return kept;
}

double seconds(const Outcome &run)
{
    return std::chrono::duration<double>(run.elapsed).count();
}

double cpu_milliseconds(const Outcome &run)
{
    return std::chrono::duration<double, std::milli>(run.cpu_time).count();
}

double peak_memory_mib(const Outcome &run)
{
    return static_cast<double>(run.peak_memory_kib) / 1024.0;
}

// Instructions one run executes, all of it: the dynamic loader, the C
// library's start-up and exit, and the program. callgrind counts them the
// same whatever else the machine is doing.
double instructions(const std::string &program, const test::ScratchDir &scratch)
{
    const std::string counts = (scratch.path() / "callgrind.out").string();
    const Outcome run = test::run(
        {VALGRIND_PROGRAM, {"--tool=callgrind", "--callgrind-out-file=" + counts, program}, {}});
    std::ifstream file(counts);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("summary: ", 0) == 0) {
            return std::stod(line.substr(9));
        }
    }
    throw std::runtime_error("callgrind counted nothing for " + program + ": " +
                             run.standard_error);
}

Row logic_cost(const test::ScratchDir &scratch)
{
    Row row{"instructions per run, platform answering at once", "C floor", {}, 1.05, 0};
    for (int i = 0; i < 5; ++i) {
        row.pairs.push_back({instructions(BEEPCHECK_ON_INSTANT_PLATFORM, scratch),
                             instructions(FLOOR_ON_INSTANT_PLATFORM, scratch)});
    }
    return row;
}

// beepcheck and gsound-play, asked for the same event, as a user would run
// them with the given sound server and no terminal.
std::pair<Invocation, Invocation> beside_peer(const test::ScratchDir &scratch,
                                              const std::string &server_address)
{
    const std::vector<std::string> environment =
        test::sound_client_environment(scratch, server_address);
    Invocation ours{BEEPCHECK_PROGRAM, {}, environment};
    Invocation theirs{GSOUND_PLAY_PROGRAM, {"-i", "dialog-warning"}, environment};
    ours.time_limit = theirs.time_limit = std::chrono::seconds(60);
    return {ours, theirs};
}

// How long each program's sound was heard, run by run.
struct Heard {
    std::vector<double> ours;
    std::vector<double> theirs;
};

// With a live server, each run is recorded from the sink's monitor until
// the server has played its sound out, long after beepcheck has exited.
std::vector<Row> live_server(test::ServerKind kind, Heard &heard)
{
    const test::ScratchDir scratch;
    const test::PrivateSoundServer server(scratch, kind);
    const auto peers = beside_peer(scratch, server.address());
    const Invocation &ours = peers.first;
    const Invocation &theirs = peers.second;
    const auto recorded = [&](const Invocation &invocation) {
        test::SinkRecording recording(server, scratch);
        Outcome outcome = test::run(invocation);
        const test::Recording heard_there = recording.stop();
        const std::vector<std::int16_t> &samples = heard_there.samples;
        // Down to 40 dB below the sound's peak, as far as a theme's sound
        // that fades out can be told from silence.
        const auto peak = std::max_element(samples.begin(), samples.end(),
                                           [](int a, int b) { return std::abs(a) < std::abs(b); });
        const double audible =
            peak == samples.end() ? 0.0 : test::audible_seconds(heard_there, std::abs(*peak) / 100);
        (invocation.program == ours.program ? heard.ours : heard.theirs).push_back(audible);
        return outcome;
    };
    auto kept =
        paired_runs(ours, theirs, 10, {seconds, cpu_milliseconds, peak_memory_mib}, recorded);
    const std::string name = test::name_of(kind);
    return {
        {name + ": seconds to verdict", "gsound-play", kept[0], 0.05, 3},
        {name + ": CPU milliseconds", "gsound-play", kept[1], 1.0, 1},
        {name + ": peak memory, MiB", "gsound-play", kept[2], 1.0, 1},
    };
}

// Whether every run was heard as long as the peer's, which waits for its
// sound to end and so is heard in full.
std::string heard_in_full(test::ServerKind kind, const Heard &heard)
{
    // How much less than gsound-play's a run may be heard and still count
    // as heard in full.
    constexpr double margin = 0.1;
    const double full = median(heard.theirs);
    const auto in_full = [full](const std::vector<double> &runs) {
        return std::to_string(
                   std::count_if(runs.begin(), runs.end(),
                                 [full](double audible) { return audible > full - margin; })) +
               " of " + std::to_string(runs.size());
    };
    return test::name_of(kind) + ": heard in full (within " + fixed(margin, 2) +
           " s of gsound-play's " + fixed(full, 2) + " s): beepcheck " + in_full(heard.ours) +
           " runs, gsound-play " + in_full(heard.theirs) + " runs\n";
}

// The environment of a user who has chosen the bench's own theme, one that
// inherits the XDG default theme's sounds as installed themes do, where
// their desktop keeps the choice; each with a configuration folder of its
// own.
std::vector<std::string> theme_chosen(const std::string &where, const test::ScratchDir &scratch,
                                      const test::PrivateDisplay &display)
{
    const std::filesystem::path themes = scratch.folder("themes");
    test::write_sound_theme(themes, {}, "beepcheck-bench");
    const std::filesystem::path config_home = scratch.folder("config-" + where);
    std::vector<std::string> environment{"XDG_DATA_HOME=" + themes.string(),
                                         "XDG_CONFIG_HOME=" + config_home.string()};
    const auto in_gsettings = [&](const char *desktop, const char *schema) {
        const std::vector<std::string> schemas =
            test::install_schemas(scratch.folder("schemas-" + where), {schema});
        const std::vector<std::string> backend =
            test::write_gsettings(test::GSettingsBackend::dconf, schema,
                                  {{"theme-name", "'beepcheck-bench'"}, {"event-sounds", "true"}},
                                  schemas, config_home, scratch);
        environment.insert(environment.end(), schemas.begin(), schemas.end());
        environment.insert(environment.end(), backend.begin(), backend.end());
        environment.push_back(std::string("XDG_CURRENT_DESKTOP=") + desktop);
    };
    if (where == "GSettings") {
        in_gsettings("GNOME", test::gnome_sound_schema);
    } else if (where == "MATE's GSettings") {
        in_gsettings("MATE", test::mate_sound_schema);
    } else if (where == "Cinnamon's GSettings") {
        in_gsettings("X-Cinnamon", test::cinnamon_sound_schema);
    } else if (where == "Xfce's xfconf") {
        test::write_xfconf({{"/Net/SoundThemeName", "string", "beepcheck-bench"},
                            {"/Net/EnableEventSounds", "bool", "true"}},
                           config_home, test::xfce_system_defaults, scratch);
        environment.push_back("XDG_CURRENT_DESKTOP=XFCE");
        environment.push_back(std::string("XDG_CONFIG_DIRS=") + test::xfce_system_defaults);
    } else if (where == "XSETTINGS") {
        environment.push_back("DISPLAY=" + display.name());
    }
    return environment;
}

// Once the sample is in the server's cache, as it is from the second run
// on: what reading the desktop's settings costs, and how far beepcheck is
// from a plain client that asks the server to play the cached sample.
std::vector<Row> cached_sample(test::ServerKind kind)
{
    const test::ScratchDir scratch;
    const test::PrivateSoundServer server(scratch, kind);
    test::PrivateDisplay display(scratch);
    display.serve_with_xsettingsd("Net/SoundThemeName \"beepcheck-bench\"\n");
    const Invocation nothing_set = beside_peer(scratch, server.address()).first;
    const auto chosen_in = [&](const std::string &where) {
        Invocation chosen = nothing_set;
        for (const std::string &variable : theme_chosen(where, scratch, display)) {
            test::set_environment(chosen, variable);
        }
        return chosen;
    };
    const Invocation theme_chosen_in_gsettings = chosen_in("GSettings");
    const Invocation play_sample{
        PACTL_PROGRAM, {"play-sample", "dialog-warning"}, nothing_set.environment};
    test::run(nothing_set);
    server.wait_until_quiet();
    const auto quietly = [&](const Invocation &invocation) {
        Outcome outcome = test::run(invocation);
        server.wait_until_quiet();
        return outcome;
    };
    // settings.ini a FIFO that nobody writes: the settings are given up at
    // their bound.
    Invocation settings_never_come = nothing_set;
    const std::filesystem::path config_with_fifo = scratch.folder("config-with-fifo");
    std::filesystem::create_directories(config_with_fifo / "gtk-3.0");
    mkfifo((config_with_fifo / "gtk-3.0/settings.ini").c_str(), 0600);
    test::set_environment(settings_never_come, "XDG_CONFIG_HOME=" + config_with_fifo.string());
    const std::string name = test::name_of(kind);
    std::vector<Row> rows{
        {name + ", cached: seconds to verdict, settings.ini a FIFO", "nothing set",
         paired_runs(settings_never_come, nothing_set, 5, {seconds}, quietly)[0], std::nullopt, 4,
         0.5},
    };
    // Reading the settings goes on beside the connection, off the path to
    // the verdict, wherever the desktop keeps them.
    for (const char *where :
         {"GSettings", "MATE's GSettings", "Cinnamon's GSettings", "Xfce's xfconf", "XSETTINGS"}) {
        rows.push_back(
            {name + ", cached: seconds to verdict, theme chosen in " + where, "nothing set",
             paired_runs(chosen_in(where), nothing_set, 20, {seconds}, quietly)[0], 1.05, 4});
    }
    rows.push_back(
        {name + ", cached: seconds to verdict, theme chosen in GSettings", "pactl play-sample",
         paired_runs(theme_chosen_in_gsettings, play_sample, 40, {seconds}, quietly)[0], 1.2, 4});
    return rows;
}

// 64 runs at once, more than a server's listen queue holds: the time until
// the last verdict, against as many pactl play-sample at once.
Row crowd(test::ServerKind kind)
{
    const test::ScratchDir scratch;
    const test::PrivateSoundServer server(scratch, kind);
    const Invocation ours = beside_peer(scratch, server.address()).first;
    const Invocation theirs{PACTL_PROGRAM, {"play-sample", "dialog-warning"}, ours.environment};
    test::run(ours);
    server.wait_until_quiet();
    const auto all_at_once = [&](const Invocation &invocation) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Outcome> outcomes = test::run_together(std::vector<Invocation>(64, invocation));
        Outcome last = outcomes.front();
        last.elapsed = std::chrono::steady_clock::now() - start;
        server.wait_until_quiet();
        return last;
    };
    return {test::name_of(kind) + ", 64 at once: seconds until every verdict", "pactl play-sample",
            paired_runs(ours, theirs, 5, {seconds}, all_at_once)[0], std::nullopt, 3};
}

// With no server at all beepcheck has to be no slower than the peer, which
// gives up as fast as libcanberra can: with nothing set, where libpulse
// looks for the user's own server and finds none, and with PULSE_SERVER
// naming a socket nobody listens on, which beepcheck tells without
// libpulse.
std::vector<Row> no_server(const test::ScratchDir &scratch)
{
    auto [ours, theirs] = beside_peer(scratch, test::no_server_address(scratch));
    std::vector<Row> rows{{"no server, no terminal, PULSE_SERVER a dead socket: seconds to verdict",
                           "gsound-play", paired_runs(ours, theirs, 40, {seconds})[0], 0.89, 3}};
    // libpulse would start the user's own server where none runs, as it
    // does where systemd does not start it.
    test::write_file(scratch.path() / "home/.config/pulse/client.conf", "autospawn = no\n");
    for (Invocation *invocation : {&ours, &theirs}) {
        test::unset_environment(*invocation, "PULSE_SERVER");
    }
    rows.push_back({"no server, no terminal, nothing set: seconds to verdict", "gsound-play",
                    paired_runs(ours, theirs, 40, {seconds})[0], 1.0, 3});
    return rows;
}

// The stale socket of a server that crashed is told from a busy server's,
// which would be asked again for up to 2 s: as fast as no server at all.
Row crashed_server(test::ServerKind kind)
{
    const test::ScratchDir scratch;
    test::PrivateSoundServer server(scratch, kind);
    server.crash();
    const Invocation crashed = beside_peer(scratch, server.address()).first;
    const Invocation none = beside_peer(scratch, test::no_server_address(scratch)).first;
    return {test::name_of(kind) + " crashed, its socket left: seconds to verdict", "no server",
            paired_runs(crashed, none, 20, {seconds})[0], 1.1, 4};
}

Row hung_server(const test::ScratchDir &scratch)
{
    const test::HungSoundServer server(scratch);
    const auto [ours, theirs] = beside_peer(scratch, server.address());
    // Few pairs: the peer waits out libpulse's 30 s timeout every time.
    return {"hung server: seconds to verdict", "gsound-play",
            paired_runs(ours, theirs, 3, {seconds})[0], std::nullopt, 3};
}

// No sound server, a sound card behind ALSA's default device (its file
// plugin): beepcheck streams the theme's sound there, against aplay playing
// the same file on the same device.
std::vector<Row> alsa_device()
{
    const test::ScratchDir scratch;
    const std::filesystem::path themes = scratch.folder("themes");
    test::write_sound_theme(themes, {{"dialog-warning", 0.5}});
    const std::filesystem::path played = scratch.path() / "alsa-output";
    Invocation ours = beside_peer(scratch, test::no_server_address(scratch)).first;
    test::add_environment(ours, {"XDG_DATA_DIRS=" + themes.string()});
    test::configure_alsa(scratch.path() / "home", test::AlsaDevice::file, played);
    const Invocation theirs{
        APLAY_PROGRAM,
        {"--quiet",
         (themes / "sounds" / test::default_theme / "stereo/dialog-warning.wav").string()},
        ours.environment};
    auto kept = paired_runs(ours, theirs, 10, {seconds, cpu_milliseconds});
    return {{"ALSA, no server: seconds to verdict", "aplay", kept[0], std::nullopt, 3},
            {"ALSA, no server: CPU milliseconds", "aplay", kept[1], std::nullopt, 1}};
}

Row windows_size(const std::string &exe, const std::string &floor_exe)
{
    return {"stripped Windows exe, bytes",
            "C floor",
            {{static_cast<double>(std::filesystem::file_size(exe)),
              static_cast<double>(std::filesystem::file_size(floor_exe))}},
            1.1,
            0};
}

std::string machine()
{
    std::string cpu = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
    return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, " +
           system.sysname + " " + system.release;
}

std::string today()
{
    char date[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
    return date;
}

} // namespace
} // namespace beepcheck::bench

int main(int argc, char **argv)
{
    using namespace beepcheck::bench;
    if (argc < 3) {
        std::cerr << "usage: " << argv[0]
                  << " WINDOWS_EXE WINDOWS_FLOOR_EXE [instructions|first|cached|crowd|"
                     "no-server|windows]...\n";
        return 2;
    }
    // The stages named, or all of them.
    const std::vector<std::string> named(argv + 3, argv + argc);
    const auto wanted = [&named](const std::string &stage) {
        return named.empty() || std::find(named.begin(), named.end(), stage) != named.end();
    };
    const beepcheck::test::ScratchDir scratch;
    std::vector<Row> rows;
    std::string heard;
    // Each stage takes a while, the whole some fifteen minutes: what has
    // been measured is told as it comes, on standard error.
    const auto stage = [](const std::string &what) {
        std::cerr << "measuring " << what << "\n";
    };
    const auto add = [&rows](std::vector<Row> more) {
        for (Row &row : more) {
            std::cerr << "  " << row.what << ": " << row.pairs.size()
                      << (row.pairs.size() == 1 ? " pair\n" : " pairs\n");
            rows.push_back(std::move(row));
        }
    };
    if (wanted("instructions")) {
        stage("instructions per run");
        add({logic_cost(scratch)});
    }
    for (const auto kind :
         {beepcheck::test::ServerKind::pulseaudio, beepcheck::test::ServerKind::pipewire}) {
        const std::string name = beepcheck::test::name_of(kind);
        if (wanted("first")) {
            Heard runs;
            stage(name + ", the first run");
            add(live_server(kind, runs));
            heard += heard_in_full(kind, runs);
        }
        if (wanted("cached")) {
            stage(name + ", cached");
            add(cached_sample(kind));
        }
        if (wanted("crowd")) {
            stage(name + ", a crowd and a crash");
            add({crowd(kind)});
            add({crashed_server(kind)});
        }
    }
    if (wanted("no-server")) {
        stage("no server, a hung one, and ALSA");
        add(no_server(scratch));
        add({hung_server(scratch)});
        add(alsa_device());
    }
    if (wanted("windows")) {
        stage("the Windows exe");
        add({windows_size(argv[1], argv[2])});
    }

    std::cout << "beepcheck benchmark, " << today() << ", on " << machine() << "\n\n";
    print(rows);
    std::cout << "\n" << heard;
}
