// SPDX-License-Identifier: MIT
//
// How often a verdict lies about a sound server that stops in the middle
// of a call, and which rule for a play request that the server has been
// sent but has not answered by the deadline lies least: to count it as
// played, or as not played. The server's process is stopped, as SIGSTOP
// stops it, and resumed before the deadline or after it; what it then
// plays is recorded, and set beside the verdict. It is stopped at every
// moment of a run, and then, since a request is in flight for a fraction
// of a millisecond only, just as the play request reaches it, through a
// proxy. Each run has a server of its own, since one may not survive its
// resume.
//
// beepcheck_stopped_server [STEP_US] [LAST_US] [RUNS]
//     stops the server 0, STEP_US, ... up to LAST_US microseconds after the
//     spawn, where a whole call on a server that answers at once takes
//     some ten milliseconds; then RUNS times as the request reaches it.

#include "support/late_answering_proxy.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"
#include "support/sound_server.h"
#include "support/sound_theme.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace beepcheck::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A verdict that comes this late came at the deadline, with a request sent
// and not answered: earlier ones came with an answer, or with none sent.
constexpr auto at_the_deadline = 3300ms;

struct Tally {
    int runs = 0;
    int at_deadline_played = 0; // and so a lie if counted as not played
    int at_deadline_silent = 0; // and so a lie if counted as played
    int other_lies = 0;         // before the deadline, whatever the rule
    int crashed = 0;            // on its resume, playing nothing
};

// When the server is stopped: that long after the spawn, or, without a
// time, as the play request reaches it.
using StopAt = std::optional<std::chrono::microseconds>;

// One run: the server stopped at `stop_at`, resumed `resume_at` after the
// spawn; whether the verdict and the sound agree, and when it came.
void measure(test::ServerKind kind, bool cached, StopAt stop_at,
             std::chrono::milliseconds resume_at, Tally &tally)
{
    const test::ScratchDir scratch;
    const test::PrivateSoundServer server(scratch, kind);
    const std::filesystem::path themes = scratch.folder("themes");
    test::write_sound_theme(themes, {{"dialog-warning", 0.5}});
    test::Invocation beepcheck{
        BEEPCHECK_PROGRAM, {}, test::sound_client_environment(scratch, server.address())};
    test::add_environment(beepcheck, {"XDG_DATA_DIRS=" + themes.string()});
    if (cached) {
        test::run(beepcheck);
        server.wait_until_quiet();
    }
    // The request that plays the cached sample names its event in the
    // connection's first mention of it; an upload names it four times
    // before the request that plays it.
    std::optional<test::LateSoundServer> proxy;
    if (!stop_at) {
        proxy.emplace(
            scratch, server,
            test::LateAnsweringProxy::Hold{0ms, "dialog-warning", cached ? 1 : 5, [&server] {
                                               server.pause();
                                           }});
        test::set_environment(beepcheck, "PULSE_SERVER=" + proxy->address());
    }
    test::SinkRecording recording(server, scratch);
    const auto spawned = Clock::now();
    std::thread stopper([&] {
        if (stop_at) {
            std::this_thread::sleep_until(spawned + *stop_at);
            server.pause();
        }
        std::this_thread::sleep_until(spawned + resume_at);
        server.resume();
    });
    const test::Outcome outcome = test::run(beepcheck);
    stopper.join();
    // pipewire-pulse has been seen to crash as it resumes, with the request
    // of a client that has gone: it then plays nothing.
    std::this_thread::sleep_for(200ms);
    const bool crashed = !server.ask({"info"});
    const bool played = !crashed && test::audible_seconds(recording.stop()) > 0.3;
    tally.crashed += crashed ? 1 : 0;
    const bool passed = outcome.standard_output == "test passed \n";
    ++tally.runs;
    if (outcome.elapsed >= at_the_deadline) {
        ++(played ? tally.at_deadline_played : tally.at_deadline_silent);
    } else if (passed != played) {
        ++tally.other_lies;
    }
    std::cerr << test::name_of(kind) << (cached ? " cached" : " uploaded") << ", stopped "
              << (stop_at ? "at " + std::to_string(stop_at->count()) + " us"
                          : std::string("with the request"))
              << ", resumed at " << resume_at.count()
              << " ms: " << outcome.standard_output.substr(0, 11) << " after "
              << std::chrono::duration<double>(outcome.elapsed).count() << " s, "
              << (crashed  ? "crashed"
                  : played ? "played"
                           : "silent")
              << "\n";
}

} // namespace
} // namespace beepcheck::bench

int main(int argc, char **argv)
{
    using namespace beepcheck;
    using namespace std::chrono_literals;
    const std::chrono::microseconds step(argc > 1 ? std::atoi(argv[1]) : 250);
    const std::chrono::microseconds last(argc > 2 ? std::atoi(argv[2]) : 12000);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    std::cout << "| server | sample | stopped | resumed | runs | at the deadline, played | at the "
                 "deadline, silent | server crashed | lies before the deadline | lies if counted "
                 "as played | lies if counted as not played |\n"
                 "|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const bool at_every_moment : {true, false}) {
        for (const auto kind : {test::ServerKind::pulseaudio, test::ServerKind::pipewire}) {
            for (const bool cached : {true, false}) {
                for (const auto resume_at : {1000ms, 6000ms}) {
                    bench::Tally tally;
                    if (at_every_moment) {
                        for (auto stop_at = 0us; stop_at <= last; stop_at += step) {
                            bench::measure(kind, cached, stop_at, resume_at, tally);
                        }
                    } else {
                        for (int run = 0; run < runs; ++run) {
                            bench::measure(kind, cached, std::nullopt, resume_at, tally);
                        }
                    }
                    std::cout << "| " << test::name_of(kind) << " | "
                              << (cached ? "cached" : "uploaded") << " | "
                              << (at_every_moment ? "at every moment" : "with the request")
                              << " | at " << std::chrono::duration<double>(resume_at).count()
                              << " s | " << tally.runs << " | " << tally.at_deadline_played << " | "
                              << tally.at_deadline_silent << " | " << tally.crashed << " | "
                              << tally.other_lies << " | "
                              << tally.other_lies + tally.at_deadline_silent << " | "
                              << tally.other_lies + tally.at_deadline_played << " |\n"
                              << std::flush;
                }
            }
        }
    }
}
