// SPDX-License-Identifier: MIT
//
// The real beepcheck and its child under valgrind's memcheck, on each path a
// call may take: a live server, a hung one, and ALSA where there is none.

#include "linux_layer.h"
#include "support/alsa_device.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace beepcheck::test {
namespace {

class UnderMemcheck : public LinuxLayer, public ::testing::WithParamInterface<Server> {};

// Memcheck runs the program some fifty times slower, so an answer may miss
// the 2 s bound and either verdict may come; whatever path the run takes has
// to be free of memory errors and leaks, in the program and in the child
// that talks to the sound libraries.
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
    memcheck.arguments = {"--quiet",
                          "--log-file=" + (reports / "%p").string(),
                          "--error-exitcode=99",
                          "--leak-check=full",
                          "--show-leak-kinds=definite,indirect",
                          "--errors-for-leak-kinds=definite,indirect",
                          memcheck.program};
    memcheck.program = VALGRIND_PROGRAM;
    const Outcome outcome = run(memcheck);

    expect_one_quiet_verdict(outcome);
    // One report for each process, empty when memcheck found nothing.
    int processes = 0;
    for (const auto &report : std::filesystem::directory_iterator(reports)) {
        ++processes;
        std::ifstream file(report.path());
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(text, "") << report.path();
    }
    EXPECT_GE(processes, 2) << "memcheck followed the program and its child";
}

INSTANTIATE_TEST_SUITE_P(Servers, UnderMemcheck,
                         ::testing::Values(Server::pulseaudio, Server::pipewire, Server::hung,
                                           Server::none),
                         [](const auto &info) { return name_of(info.param); });

} // namespace
} // namespace beepcheck::test
