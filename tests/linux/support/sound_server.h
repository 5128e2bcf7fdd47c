// SPDX-License-Identifier: MIT
//
// Real sound servers for tests, each private to the test that starts it:
// its own folders, socket and session bus, so that tests can run side by
// side and the user's own sound server is never touched.
#pragma once

#include "late_answering_proxy.h"
#include "process.h"
#include "scratch_dir.h"
#include "sound_analysis.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace beepcheck::test {

// The two servers a Linux desktop plays its sounds on; both speak
// PulseAudio's protocol to their clients.
enum class ServerKind { pulseaudio, pipewire };

// Whom a server takes as a client: anyone who can reach its socket, or, as
// PulseAudio does by default, only those who show its cookie. PulseAudio
// takes a client of its own user on its local socket without one, so a
// server that wants the cookie also listens on loopback TCP.
enum class Clients { anyone, with_its_cookie };

std::string name_of(ServerKind kind);

// A sound server with one null sink, its default, clocked at 44.1 kHz, so
// what is played there can be recorded from the sink's monitor without any
// sound card.
class PrivateSoundServer {
public:
    // Clients::with_its_cookie is PulseAudio's alone.
    PrivateSoundServer(const ScratchDir &scratch, ServerKind kind,
                       Clients clients = Clients::anyone);
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;
    ~PrivateSoundServer();

    ServerKind kind() const { return kind_; }
    std::string address() const { return "unix:" + socket_; }
    std::string sink_monitor() const;
    // The name of the sink that sink_monitor() records, the default one
    // until another is added.
    static std::string recorded_sink();
    // A null sink, which becomes the default: the recorded one first, then
    // any other.
    void add_default_sink(const std::string &name) const;
    // Where it wants its cookie, and the file whose bytes a client shows
    // as that cookie.
    std::string tcp_address() const { return tcp_address_; }
    std::string cookie() const { return cookie_; }
    // The environment of a PulseAudio client that talks to this server.
    std::vector<std::string> client_environment() const;
    // What pactl prints for these arguments, as a client of this server
    // with the extra environment given; nothing if pactl fails, or for
    // pactl(), an exception that gives the command and what pactl said.
    std::optional<std::string> ask(const std::vector<std::string> &arguments,
                                   const std::vector<std::string> &extra_environment = {}) const;
    std::string pactl(const std::vector<std::string> &arguments) const;
    // Returns once no stream plays on the server any more, and it answers
    // again: after a crowd, PipeWire may take a while to. Given
    // `or_unchanged_for`, also once the streams it lists have stayed the
    // same that long. What it still lists.
    std::string
    wait_until_quiet(std::chrono::seconds patience = std::chrono::seconds(10),
                     std::optional<std::chrono::seconds> or_unchanged_for = std::nullopt) const;
    // Ends the process that serves clients with SIGKILL, as in a crash: its
    // socket stays behind with nobody listening.
    void crash();
    // Stops the process that serves clients, as SIGSTOP does, returning
    // once it has stopped, or lets it go on: what its clients send waits for
    // it meanwhile.
    void pause() const;
    void resume() const;
    // A program that follows the server's own account of its clients and
    // streams as they come, printing a line or a block for each.
    Invocation event_follower() const;

private:
    void start_pulseaudio(const ScratchDir &scratch, Clients clients);
    void start_pipewire(const ScratchDir &scratch);
    // pactl as a client of this server, with the extra environment given.
    Outcome run_pactl(const std::vector<std::string> &arguments,
                      const std::vector<std::string> &extra_environment = {}) const;
    // Starts one of the server's processes, with the server's environment.
    const BackgroundProcess &start(const std::string &program,
                                   const std::vector<std::string> &arguments, int stop_signal);

    ServerKind kind_;
    std::string socket_;
    std::string tcp_address_;
    std::string cookie_;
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
    Recording stop();

private:
    const PrivateSoundServer &server_;
    std::string file_;
    std::unique_ptr<BackgroundProcess> recorder_;
};

// Counts the streams the server starts, from when it is connected until it
// goes out of scope: each sound it plays is one. They are counted from the
// server's own account, for PipeWire its registry: pipewire-pulse has been
// seen to leave out of what it tells its subscribers one of a crowd's
// streams that PipeWire played.
class StreamCount {
public:
    StreamCount(const PrivateSoundServer &server, const ScratchDir &scratch);
    // Once the server has settled.
    int streams_started() const;

private:
    // How many clients, and how many streams, came in what was followed.
    int clients_in(const std::string &events) const;
    int streams_in(const std::string &events) const;
    // Returns once the follower has seen a client that came after the call,
    // and so all that came before it.
    void catch_up() const;

    const PrivateSoundServer &server_;
    std::string file_;
    std::unique_ptr<BackgroundProcess> subscriber_;
};

// The environment of a program run as a user would run it, a client of the
// sound server at the given address, with folders of its own instead of the
// user's: its home, where ALSA's default device is a sound card that is not
// there, its configuration folders, which start empty, and ALSA's.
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

// The sound server behind a proxy, at an address of its own.
class LateSoundServer {
public:
    LateSoundServer(const ScratchDir &scratch, const PrivateSoundServer &server,
                    LateAnsweringProxy::Hold hold);

    std::string address() const { return "unix:" + socket_; }

private:
    std::string socket_;
    LateAnsweringProxy proxy_;
};

} // namespace beepcheck::test
