// SPDX-License-Identifier: MIT

#include "generated_cases.h"

#include "support/scratch_dir.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

// The bytes as a C string literal would give them, with a long run of one
// byte told by its length.
std::string escaped(const std::string &bytes)
{
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        // Where plain char is signed, a byte such as 0xe9 would be negative, compare as below 0x20
        // and print as ffffffe9; unsigned, it gives \xe9.
        const auto byte = static_cast<unsigned char>(c);
        size_t run = 1;
        while (at + run < bytes.size() && bytes[at + run] == c) {
            ++run;
        }
        // Seventeen equal bytes "a" become a{17 of them}, while sixteen are still written out. The
        // index moves to the run's last byte, since the loop's own step then passes it.
        if (run > 16) {
            text += std::string(1, c) + "{" + std::to_string(run) + " of them}";
            at += run - 1;
        } else if (c == '\n') {
            // The escape is followed by a real line break and an indent, so that a file's lines
            // stand under each other in what describe() gives.
            text += "\\n\n    ";
        } else if (c == '\\' || c == '"') {
            text += std::string("\\") + c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += c;
        }
    }
    return text;
}

// Puts the folder's path in place of each "{}". The search goes on behind the inserted path, so a
// path that itself holds "{}" is not expanded again and the loop ends.
std::string in_folder(const std::string &text, const std::filesystem::path &folder)
{
    std::string result = text;
    for (size_t at = result.find("{}"); at != std::string::npos; at = result.find("{}", at)) {
        result.replace(at, 2, folder.string());
        at += folder.string().size();
    }
    return result;
}

} // namespace

std::string GeneratedCase::describe() const
{
    std::ostringstream text;
    for (const std::string &variable : environment) {
        text << "  " << escaped(variable) << "\n";
    }
    for (const GeneratedFile &file : files) {
        text << "  " << file.path << ":\n    \"" << escaped(file.bytes) << "\"\n";
    }
    return text.str();
}

// Only the environment has its "{}" replaced; the files' bytes are written as they were generated.
std::vector<std::string> GeneratedCase::set_up(const std::filesystem::path &folder) const
{
    for (const GeneratedFile &file : files) {
        write_file(folder / file.path, file.bytes);
    }
    std::vector<std::string> variables;
    variables.reserve(environment.size());
    for (const std::string &variable : environment) {
        variables.push_back(in_folder(variable, folder));
    }
    return variables;
}

int generated_case_count()
{
    const char *count = std::getenv("BEEPCHECK_GENERATED_CASES");
    return count != nullptr ? std::atoi(count) : 300;
}

int replayed_case()
{
    const char *number = std::getenv("BEEPCHECK_CASE");
    return number != nullptr ? std::atoi(number) : -1;
}

std::uint64_t generated_seed()
{
    // Drawn once per process, so that each later call, and each failure's message, gives the same
    // seed. Two 32-bit draws make up the 64 bits.
    static const std::uint64_t seed = [] {
        const char *given = std::getenv("BEEPCHECK_SEED");
        return given != nullptr
                   ? std::strtoull(given, nullptr, 10)
                   : (std::uint64_t{std::random_device()()} << 32) | std::random_device()();
    }();
    return seed;
}

unsigned usable_cores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Where the affinity can't be read, one core is assumed, so a caller that starts a thread per
    // core still has one.
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
        return 1;
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
}

Random case_random(std::uint64_t seed, int number)
{
    // A seed_seq keeps 32 bits of each value, so the seed goes in as two halves; passed whole, its
    // upper half would be lost.
    std::seed_seq case_seed{static_cast<std::uint32_t>(seed >> 32),
                            static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(number)};
    return Random(case_seed);
}

bool chance(Random &random, int percent)
{
    // The draw is 0 to 99, so 30 percent holds for 0 to 29, 0 never and 100 always. Each call uses
    // up randomness even then, so a call added to a generator changes the choices that follow it.
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
}

} // namespace beepcheck::test
