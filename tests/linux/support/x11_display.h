// SPDX-License-Identifier: MIT
//
// X11 displays for tests: a private X server with the XSETTINGS managers a
// desktop would run, and one that never answers.
#pragma once

#include "late_answering_proxy.h"
#include "process.h"
#include "scratch_dir.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace beepcheck::test {

// Xvfb, on a display number of its own choosing.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const ScratchDir &scratch);

    std::string name() const { return ":" + number_; }
    // The socket its clients connect to.
    std::string socket() const { return "/tmp/.X11-unix/X" + number_; }
    // xsettingsd serving the settings, a line each as its configuration has
    // them, such as `Net/SoundThemeName "ocean"`, until the display goes.
    void serve_with_xsettingsd(const std::string &configuration);
    // The tests' own manager, serving the property given byte for byte.
    void serve_property(const std::string &property);
    // Ends the managers started so far.
    void stop_managers();

private:
    // Whether a manager owns the XSETTINGS of the display's screen 0.
    bool has_xsettings_manager() const;
    void start_manager(const Invocation &manager);

    const ScratchDir &scratch_;
    std::string number_;
    // The server first, stopped last.
    std::vector<std::unique_ptr<BackgroundProcess>> processes_;
};

// One setting of an XSETTINGS property.
struct XSetting {
    // `unknown` is no type of XSETTINGS': an entry of it is written with no
    // value.
    enum class Type : std::uint8_t { integer = 0, string = 1, colour = 2, unknown = 0x5a };
    std::string name;
    Type type;
    std::int32_t number = 0; // for an integer
    std::string text{};      // for a string
};

// The property that holds the settings, in the byte order given.
std::string xsettings_property(bool most_significant_first, const std::vector<XSetting> &settings);

// The abstract socket of a display number that no other X server has, on
// which X clients find the display first: its number, and the socket,
// listening.
struct DisplaySocket {
    int number;
    int listener;
};
DisplaySocket free_display_socket();

// A display number whose socket is no X server's, until it goes: it takes
// connections and never answers them ("hung", as an X server that has
// hung), takes each and closes it ("closing"), or answers in a protocol of
// its own ("foreign").
class NotADisplay {
public:
    explicit NotADisplay(const std::string &kind);
    NotADisplay(const NotADisplay &) = delete;
    NotADisplay &operator=(const NotADisplay &) = delete;
    ~NotADisplay();

    std::string name() const { return ":" + std::to_string(number_); }

private:
    int number_ = 0;
    int listener_ = -1;
    std::thread answering_; // none where it is hung
};

// A display of the tests' own that answers just what a client needs to read
// XSETTINGS (the connection, InternAtom, GetSelectionOwner, GetProperty), as
// an X server would, but for the property: it says the value is a megabyte
// long and sends only the bytes given. Any X server a user points DISPLAY
// at can answer so.
class LyingDisplay {
public:
    explicit LyingDisplay(std::string property);
    LyingDisplay(const LyingDisplay &) = delete;
    LyingDisplay &operator=(const LyingDisplay &) = delete;
    ~LyingDisplay();

    std::string name() const { return ":" + std::to_string(socket_.number); }

private:
    void serve();

    std::string property_;
    DisplaySocket socket_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<std::thread> server_thread_;
};

// Xvfb behind a proxy that holds each of its replies back a while, as a
// display far away over a network.
class DistantDisplay {
public:
    DistantDisplay(const PrivateDisplay &display, std::chrono::milliseconds round_trip);

    std::string name() const { return ":" + std::to_string(number_); }

private:
    int number_;
    LateAnsweringProxy proxy_;
};

} // namespace beepcheck::test
