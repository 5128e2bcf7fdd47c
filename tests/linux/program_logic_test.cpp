// SPDX-License-Identifier: MIT
//
// The program's logic, with a scripted MessageBeep linked in place of the
// platform's.

#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

// Starts the scripted program as a separate process and checks its output, exit status and call
// log. The fixture's run() hands over the platform's result and the log's path in environment
// variables, and log() reads that file back, so it has a meaning only after run(). GoogleTest
// builds a new fixture for each test, which therefore has its own log. The parameterized suites
// derive from this fixture and vary the result, the arguments or the kind of standard output.
class ScriptedProgram : public ::testing::Test {
protected:
    Outcome run(std::int32_t platform_result, const std::vector<std::string> &arguments = {},
                StandardOutput standard_output = StandardOutput::captured)
    {
        // Qualified, because the member run() hides the free function of the same name.
        return test::run({SCRIPTED_BEEPCHECK_PROGRAM,
                          arguments,
                          {"SCRIPTED_BEEP_RESULT=" + std::to_string(platform_result),
                           "SCRIPTED_BEEP_LOG=" + log_.string()},
                          standard_output});
    }

    // A log that cannot be opened gives an empty vector, not an error.
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::ifstream file(log_);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    ScratchDir scratch_;
    // Has to stay below scratch_: members are initialized in the order of declaration, and this
    // one takes its path from scratch_.
    std::filesystem::path log_ = scratch_.path() / "calls.log";
};

TEST_F(ScriptedProgram, AsksOnceForTheWarningSoundBeforeWritingAnything)
{
    run(1);
    const std::vector<std::string> lines = log();
    // Ends the test on an empty log, where front() would be undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "call type=0x30 unflushed=0 written=0");
    // rfind with position 0 matches only at the start of the line, so this counts the lines that
    // begin with "call ".
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.rfind("call ", 0) == 0; }),
              1);
}

TEST_F(ScriptedProgram, FlushesTheLineBeforeMainReturns)
{
    run(1);
    // 13 is the length of "test passed \n", with its blank and line end.
    EXPECT_EQ(log().back(), "after-main unflushed=0 written=13");
}

struct VerdictCase {
    std::int32_t platform_result;
    std::string standard_output;
};

void PrintTo(const VerdictCase &row, std::ostream *os)
{
    *os << "MessageBeep returning " << row.platform_result;
}

class Verdict : public ScriptedProgram, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdict, IsTheOnlyOutputAndTheExitStatusStaysZero)
{
    const Outcome outcome = run(GetParam().platform_result);
    EXPECT_EQ(outcome.standard_output, GetParam().standard_output);
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

// Only 0 is a failure: negative results and both ends of the int range pass as 1 does.
INSTANTIATE_TEST_SUITE_P(
    PlatformResults, Verdict,
    ::testing::Values(VerdictCase{0, "test failed \n"}, VerdictCase{1, "test passed \n"},
                      VerdictCase{2, "test passed \n"}, VerdictCase{-1, "test passed \n"},
                      VerdictCase{INT_MIN, "test passed \n"},
                      VerdictCase{INT_MAX, "test passed \n"}),
    [](const auto &info) {
        const std::int32_t result = info.param.platform_result;
        // A test's name may not hold a minus sign, hence the prefix. Widened before it is negated,
        // since -INT_MIN overflows 32 bits: INT_MIN becomes "minus_2147483648".
        return (result < 0 ? "minus_" : "") +
               std::to_string(result < 0 ? -static_cast<std::int64_t>(result) : result);
    });

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> arguments;
};

// Its name, in GoogleTest's messages.
void PrintTo(const ArgumentsCase &row, std::ostream *os)
{
    *os << row.name;
}

class IgnoredArguments : public ScriptedProgram,
                         public ::testing::WithParamInterface<ArgumentsCase> {};

TEST_P(IgnoredArguments, ChangeNeitherTheVerdictNorTheExitStatus)
{
    // Both results, so that an argument that forced either verdict would show.
    for (const auto &[result, verdict] :
         {std::pair{1, "test passed \n"}, std::pair{0, "test failed \n"}}) {
        const Outcome outcome = run(result, GetParam().arguments);
        EXPECT_EQ(outcome.standard_output, verdict);
        EXPECT_EQ(outcome.standard_error, "");
        EXPECT_EQ(outcome.exit_status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, IgnoredArguments,
    ::testing::Values(ArgumentsCase{"none", {}},
                      ArgumentsCase{"many", std::vector<std::string>(1000, "--verbose")},
                      ArgumentsCase{"empty", {"", ""}},
                      ArgumentsCase{"very_long", {std::string(100000, 'x')}},
                      ArgumentsCase{"not_utf8", {"\xff\xfe", "\xc3\x28", "\x80"}},
                      ArgumentsCase{"options", {"--help", "-h", "/?", "--", "-"}}),
    [](const auto &info) { return info.param.name; });

class UnwritableOutput : public ScriptedProgram,
                         public ::testing::WithParamInterface<StandardOutput> {};

TEST_P(UnwritableOutput, StillExitsZeroAndSaysNothingOnStandardError)
{
    // The verdict itself is not compared here, as standard output is closed or full.
    const Outcome outcome = run(1, {}, GetParam());
    EXPECT_EQ(outcome.standard_error, "");
    EXPECT_EQ(outcome.exit_status, 0);
}

// The printed form of each value becomes part of the test's name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, UnwritableOutput,
                         ::testing::Values(StandardOutput::closed, StandardOutput::full_device),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

} // namespace
} // namespace beepcheck::test
