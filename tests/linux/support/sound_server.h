// SPDX-License-Identifier: MIT
//
// Real sound servers for tests, each private to the test that starts it:
// its own folders, socket and session bus, so that tests can run side by
// side and the user's own sound server is never touched.
#pragma once

#include "process.h"
#include "scratch_dir.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beepcheck::test {

// The two servers a Linux desktop plays its sounds on; both speak
// PulseAudio's protocol to their clients.
enum class ServerKind { pulseaudio, pipewire };

std::string name_of(ServerKind kind);

// A sound server with one null sink, its default, clocked at 44.1 kHz, so
// what is played there can be recorded from the sink's monitor without any
// sound card.
class PrivateSoundServer {
public:
    PrivateSoundServer(const ScratchDir &scratch, ServerKind kind);
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;
    ~PrivateSoundServer();

    std::string address() const { return "unix:" + socket_; }
    std::string sink_monitor() const;
    // The environment of a PulseAudio client that talks to this server.
    std::vector<std::string> client_environment() const;
    // What pactl prints for these arguments, as a client of this server;
    // nothing if pactl fails, or for pactl(), an exception.
    std::optional<std::string> ask(const std::vector<std::string> &arguments) const;
    std::string pactl(const std::vector<std::string> &arguments) const;
    // Returns once no stream plays on the server any more.
    void wait_until_quiet() const;

private:
    void start_pulseaudio(const ScratchDir &scratch);
    void start_pipewire(const ScratchDir &scratch);
    // Starts one of the server's processes, with the server's environment.
    const BackgroundProcess &start(const std::string &program,
                                   const std::vector<std::string> &arguments, int stop_signal);
    void load_null_sink();

    std::string socket_;
    std::string client_home_;
    std::vector<std::string> environment_;
    // Started in order, stopped in the reverse order.
    std::vector<std::unique_ptr<BackgroundProcess>> processes_;
};

// Records the server's sink monitor, from when it is connected until stop().
class SinkRecording {
public:
    static constexpr int sample_rate = 16000;

    SinkRecording(const PrivateSoundServer &server, const ScratchDir &scratch);
    // Stops once the server has played out what it was playing.
    std::vector<std::int16_t> stop();

private:
    const PrivateSoundServer &server_;
    std::string file_;
    std::unique_ptr<BackgroundProcess> recorder_;
};

// How long the recording holds sound: from the first sample above the level
// to the last one, in seconds. The level's default, about -30 dBFS, is
// clearly audible.
double audible_seconds(const std::vector<std::int16_t> &samples, int level = 1000);

// The environment of a program run as a user would run it, a client of the
// sound server at the given address, with folders of its own instead of the
// user's.
std::vector<std::string> sound_client_environment(const ScratchDir &scratch,
                                                  const std::string &server_address);

// The address of a sound server that is not there.
std::string no_server_address(const ScratchDir &scratch);

// A socket that takes connections and never answers, as a hung sound server.
class HungSoundServer {
public:
    explicit HungSoundServer(const ScratchDir &scratch);
    HungSoundServer(const HungSoundServer &) = delete;
    HungSoundServer &operator=(const HungSoundServer &) = delete;
    ~HungSoundServer();

    std::string address() const { return "unix:" + socket_; }

private:
    std::string socket_;
    int listener_ = -1;
};

} // namespace beepcheck::test
