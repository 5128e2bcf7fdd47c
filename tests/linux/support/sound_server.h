// Real sound servers for tests, each private to the test that starts it:
// its own folders and socket, so that tests can run side by side and the
// user's own sound server is never touched.
#pragma once

#include "process.h"
#include "scratch_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace beepcheck::test {

// PulseAudio with one null sink, so what is played there can be recorded
// from the sink's monitor without any sound card.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const ScratchDir &scratch);

    std::string address() const { return "unix:" + socket_; }
    std::string sink_monitor() const;
    // The environment of a PulseAudio client that talks to this server.
    std::vector<std::string> client_environment() const;

private:
    std::string socket_;
    std::string client_home_;
    std::unique_ptr<BackgroundProcess> server_;
};

// Records the server's sink monitor, from when it is connected until stop().
class SinkRecording {
public:
    static constexpr int sample_rate = 16000;

    SinkRecording(const PrivateSoundServer &server, const ScratchDir &scratch);
    std::vector<std::int16_t> stop();

private:
    std::string file_;
    std::unique_ptr<BackgroundProcess> recorder_;
};

// How long the recording holds sound: from the first clearly audible sample
// to the last one, in seconds.
double audible_seconds(const std::vector<std::int16_t> &samples);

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
