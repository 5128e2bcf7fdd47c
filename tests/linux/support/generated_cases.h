// SPDX-License-Identifier: MIT
//
// Cases made by a seeded generator, for tests that set a reader of ours
// beside the format's own reader: both read each case, and they have to
// agree. A case's randomness comes from the run's seed and the case's
// number alone, so that a failure can be replayed whatever ran beside it.
#pragma once

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace beepcheck::test {

// A file of a case: its path in the case's folder, and its bytes.
struct GeneratedFile {
    std::string path;
    std::string bytes;
};

struct GeneratedCase {
    std::vector<GeneratedFile> files;
    // NAME=value; "{}" in a value stands for the case's folder.
    std::vector<std::string> environment;

    // The case as a failure shows it: every file, its bytes escaped.
    std::string describe() const;
    // Writes the files into the folder; the environment, for it.
    std::vector<std::string> set_up(const std::filesystem::path &folder) const;
};

// How many cases a run makes of each kind: BEEPCHECK_GENERATED_CASES, 300
// unless it says otherwise.
int generated_case_count();
// The one case to make again, BEEPCHECK_CASE, whose folder is then kept
// and named; -1 for all of them.
int replayed_case();
// The run's seed: BEEPCHECK_SEED, to replay a run, else a fresh one.
std::uint64_t generated_seed();

using Random = std::mt19937_64;

// One of the choices, picked at random.
template <typename Item> const Item &pick(Random &random, const std::vector<Item> &items)
{
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)];
}
// Whether a chance of `percent` in a hundred came up.
bool chance(Random &random, int percent);

// The randomness of case `number` of the run with the seed.
Random case_random(std::uint64_t seed, int number);

// How many cores this process may run on: those of its affinity, which a
// `taskset` narrows, where hardware_concurrency() counts the machine's.
unsigned usable_cores();

// How a reader reads a case: given the case's environment and its folder,
// what it read; nothing where the reader itself could not read it (GTK
// crashes on some properties), and the case is then counted apart.
template <typename Worker>
using ReadCase = std::function<std::string(Worker &, const std::vector<std::string> &,
                                           const std::filesystem::path &)>;

// Makes the run's cases with `generate` and has each read by `ours` and
// by `theirs`, with a worker of type Worker each, which holds what a reader
// needs beside it (a display, say); on every core it may use. Each case
// where the two readings differ fails the test with the seed, the case's
// number and the case itself, the first ten in full. Where `theirs` throws,
// its reader could not run at all: the test fails once, saying so, and
// stops.
template <typename Worker>
void expect_the_same_readings(const std::function<GeneratedCase(Random &)> &generate,
                              const ReadCase<Worker> &ours, const ReadCase<Worker> &theirs)
{
    const int replayed = replayed_case();
    const int count = replayed >= 0 ? replayed + 1 : generated_case_count();
    const std::uint64_t seed = generated_seed();
    std::atomic<int> next{replayed >= 0 ? replayed : 0};
    std::atomic<int> disagreements{0};
    std::atomic<int> unread{0};
    std::atomic<int> oracle_failures{0};
    std::mutex reporting;
    const auto work = [&] {
        Worker worker;
        for (int number = next++; number < count; number = next++) {
            Random random = case_random(seed, number);
            const GeneratedCase made = generate(random);
            ScratchDir folder;
            if (replayed >= 0) {
                std::cout << "case " << number << " is in " << folder.keep() << "\n";
            }
            std::vector<std::string> environment;
            std::string our_reading;
            try {
                environment = made.set_up(folder.path());
                our_reading = ours(worker, environment, folder.path());
            } catch (const std::exception &failure) {
                our_reading = std::string("(a failure: ") + failure.what() + ")\n";
            }
            std::string their_reading;
            try {
                their_reading = theirs(worker, environment, folder.path());
            } catch (const std::exception &failure) {
                // Not a disagreement: the reader to agree with is missing,
                // and the rest of the run would only say so again.
                if (oracle_failures++ == 0) {
                    const std::lock_guard<std::mutex> lock(reporting);
                    ADD_FAILURE() << "BEEPCHECK_SEED=" << seed << ", case " << number
                                  << ": the format's own reader could not run, so no case "
                                     "was compared from here on: "
                                  << failure.what();
                }
                next = count;
                continue;
            }
            if (their_reading.empty()) {
                ++unread;
            } else if (our_reading != their_reading && disagreements++ < 10) {
                const std::lock_guard<std::mutex> lock(reporting);
                ADD_FAILURE() << "BEEPCHECK_SEED=" << seed << ", case " << number
                              << ": beepcheck read\n"
                              << our_reading << "where the format's own reader read\n"
                              << their_reading << "in\n"
                              << made.describe();
            }
        }
    };
    std::vector<std::thread> workers;
    const unsigned cores = usable_cores();
    workers.reserve(cores);
    for (unsigned i = 0; i < cores; ++i) {
        workers.emplace_back(work);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    EXPECT_EQ(disagreements, 0) << "of " << count << " cases from BEEPCHECK_SEED=" << seed;
    if (unread > 0) {
        std::cout << unread << " of " << count
                  << " cases the format's own reader could not read, and were passed over\n";
    }
}

} // namespace beepcheck::test
