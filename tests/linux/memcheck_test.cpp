// SPDX-License-Identifier: MIT
//
// The real beepcheck and its child under valgrind's memcheck, on each path a
// call may take: a live server, a hung one, and ALSA where there is none.

#include "linux_layer.h"
#include "support/alsa_device.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace beepcheck::test {
namespace {

class UnderMemcheck : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// Memcheck runs the program some fifty times slower, so an answer may miss
// the 2 s bound and either verdict may come; whatever path the run takes has
// to be free of memory errors and leaks, in the program and in the child
// that talks to the sound libraries. Memcheck sums up a process as it
// exits: one ended with SIGKILL, as the settings process is once the
// settings are decided (GeneratedUnderMemcheck covers its module), or the
// player stuck on a hung server, leaves a log without a summary, which can
// only show errors found before it was ended. The program and, but for a
// hung server, the player exit, and their logs have to be complete.
TEST_P(UnderMemcheck, FindsNoMemoryErrorsInTheProgramOrItsChild)
{
    if (BEEPCHECK_SANITIZED) {
        GTEST_SKIP() << "memcheck cannot run a program built with sanitizers";
    }
    const std::filesystem::path reports = scratch.folder("memcheck");
    Invocation memcheck = beepcheck(GetParam(), Terminal::none, own_theme({{"bell", 0.3}}));
    if (GetParam() == Server::none) {
        configure_alsa(home(), AlsaDevice::file, scratch.path() / "alsa-output");
    }
    memcheck.arguments = {"--log-file=" + (reports / "%p").string(),
                          "--error-exitcode=99",
                          "--leak-check=full",
                          "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect",
                          memcheck.program};
    memcheck.program = VALGRIND_PROGRAM;
    const Outcome outcome = run(memcheck);

    expect_one_quiet_verdict(outcome);
    int complete = 0;
    bool program_complete = false;
    const std::string tests_own = "Parent PID: " + std::to_string(getpid()) + "\n";
    for (const auto &report : std::filesystem::directory_iterator(reports)) {
        const std::string log = read_file(report.path());
        if (log.find("ERROR SUMMARY:") == std::string::npos) {
            // A stack, as each error report has one.
            EXPECT_EQ(log.find(" at 0x"), std::string::npos) << report.path() << ":\n" << log;
            continue;
        }
        ++complete;
        program_complete = program_complete || log.find(tests_own) != std::string::npos;
        EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report.path() << ":\n"
                                                                          << log;
    }
    EXPECT_TRUE(program_complete) << "the program's own log has no summary";
    EXPECT_GE(complete, GetParam() == Server::hung ? 1 : 2)
        << "the program and its player exited with a summary of memcheck's";
}

INSTANTIATE_TEST_SUITE_P(Servers, UnderMemcheck,
                         ::testing::Values(Server::pulseaudio, Server::pipewire, Server::hung,
                                           Server::none),
                         [](const auto &info) { return name_of(info.param); });

} // namespace
} // namespace beepcheck::test
