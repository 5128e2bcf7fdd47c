// SPDX-License-Identifier: MIT

#include "sound_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace beepcheck::test {
namespace {

constexpr const char *sink_name = "beepcheck_sink";

// Checks until the check passes, or fails the test's set-up after a while
// with what the awaited process said.
template <typename Check>
void wait_for(Check ready, const BackgroundProcess &awaited, const std::string &what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the private sound server never got " + what + ": " +
                             awaited.standard_error());
}

void write_file(const std::filesystem::path &file, const std::string &text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace

std::string name_of(ServerKind kind)
{
    return kind == ServerKind::pulseaudio ? "pulseaudio" : "pipewire";
}

PrivateSoundServer::PrivateSoundServer(const ScratchDir &scratch, ServerKind kind)
    : client_home_(scratch.folder("server-client").string()),
      environment_{"HOME=" + scratch.folder("server-home").string(),
                   "XDG_RUNTIME_DIR=" + scratch.folder("server-run").string(),
                   "XDG_CONFIG_HOME=" + scratch.folder("server-config").string()}
{
    if (kind == ServerKind::pulseaudio) {
        start_pulseaudio(scratch);
    } else {
        start_pipewire(scratch);
    }
    // The process started last is the one that speaks to clients.
    wait_for([this] { return ask({"info"}).has_value(); }, *processes_.back(), "ready");
    load_null_sink();
}

PrivateSoundServer::~PrivateSoundServer()
{
    while (!processes_.empty()) {
        processes_.pop_back();
    }
}

const BackgroundProcess &PrivateSoundServer::start(const std::string &program,
                                                   const std::vector<std::string> &arguments,
                                                   int stop_signal)
{
    processes_.push_back(std::make_unique<BackgroundProcess>(
        Invocation{program, arguments, environment_}, "/dev/null", stop_signal));
    return *processes_.back();
}

void PrivateSoundServer::start_pulseaudio(const ScratchDir &scratch)
{
    socket_ = (scratch.path() / "pulse-socket").string();
    start(PULSEAUDIO_PROGRAM,
          {"--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
           "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-n",
           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
          SIGTERM);
}

void PrivateSoundServer::start_pipewire(const ScratchDir &scratch)
{
    const std::filesystem::path runtime = scratch.path() / "server-run";
    const std::filesystem::path config = scratch.path() / "server-config";
    // One clock rate, so that nothing is resampled on its way to the sink.
    write_file(config / "pipewire/pipewire.conf.d/clock.conf",
               "context.properties = {\n"
               "    default.clock.rate = 44100\n"
               "    default.clock.allowed-rates = [ 44100 ]\n"
               "}\n");
    // No devices: the machine's sound cards and cameras are not the test's.
    write_file(config / "wireplumber/main.lua.d/60-no-devices.lua",
               "alsa_monitor.enabled = false\n"
               "v4l2_monitor.enabled = false\n"
               "libcamera_monitor.enabled = false\n");
    write_file(config / "wireplumber/bluetooth.lua.d/60-no-devices.lua",
               "bluez_monitor.enabled = false\n");

    // WirePlumber does not start without a session bus.
    const std::string bus = (runtime / "bus").string();
    environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
    const BackgroundProcess &dbus = start(
        DBUS_DAEMON_PROGRAM, {"--session", "--nofork", "--address=unix:path=" + bus}, SIGTERM);
    wait_for([&] { return std::filesystem::exists(bus); }, dbus, "a session bus");
    const BackgroundProcess &pipewire = start(PIPEWIRE_PROGRAM, {}, SIGTERM);
    wait_for([&] { return std::filesystem::exists(runtime / "pipewire-0"); }, pipewire,
             "its socket");
    start(WIREPLUMBER_PROGRAM, {}, SIGTERM);
    start(PIPEWIRE_PULSE_PROGRAM, {}, SIGTERM);
    socket_ = (runtime / "pulse/native").string();
}

void PrivateSoundServer::load_null_sink()
{
    pactl({"load-module", "module-null-sink", std::string("sink_name=") + sink_name, "rate=44100",
           "channels=2"});
    const BackgroundProcess &server = *processes_.back();
    wait_for(
        [this] {
            return ask({"list", "short", "sinks"}).value_or("").find(sink_name) !=
                   std::string::npos;
        },
        server, "its null sink");
    pactl({"set-default-sink", sink_name});
    wait_for([this] { return ask({"get-default-sink"}) == std::string(sink_name) + "\n"; }, server,
             "its null sink as the default");
}

std::optional<std::string> PrivateSoundServer::ask(const std::vector<std::string> &arguments) const
{
    Outcome answer = run({PACTL_PROGRAM, arguments, client_environment()});
    if (answer.exit_status != 0) {
        return std::nullopt;
    }
    return std::move(answer.standard_output);
}

std::string PrivateSoundServer::pactl(const std::vector<std::string> &arguments) const
{
    std::optional<std::string> answer = ask(arguments);
    if (!answer) {
        throw std::runtime_error("pactl failed on the private sound server");
    }
    return std::move(*answer);
}

void PrivateSoundServer::wait_until_quiet() const
{
    wait_for(
        [this] {
            const auto playing = ask({"list", "short", "sink-inputs"});
            return playing && playing->empty();
        },
        *processes_.back(), "quiet");
}

std::string PrivateSoundServer::sink_monitor() const
{
    return std::string(sink_name) + ".monitor";
}

std::vector<std::string> PrivateSoundServer::client_environment() const
{
    return {"PULSE_SERVER=" + address(), "HOME=" + client_home_};
}

SinkRecording::SinkRecording(const PrivateSoundServer &server, const ScratchDir &scratch)
    : server_(server), file_((scratch.path() / "recording.raw").string())
{
    const Invocation recorder{
        PAREC_PROGRAM,
        {"--device=" + server.sink_monitor(), "--raw", "--format=s16le", "--channels=1",
         "--rate=" + std::to_string(sample_rate), "--latency-msec=20"},
        server.client_environment(),
    };
    recorder_ = std::make_unique<BackgroundProcess>(recorder, file_, SIGINT);
    // The monitor may deliver nothing until something plays, so the
    // recorder's stream on the server is the sign that it is listening.
    wait_for(
        [&server] {
            return !server.ask({"list", "short", "source-outputs"}).value_or("").empty();
        },
        *recorder_, "a recorder");
}

std::vector<std::int16_t> SinkRecording::stop()
{
    server_.wait_until_quiet();
    // What the sink played last still has the monitor's latency to cross.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder_->stop();
    std::vector<std::int16_t> samples(std::filesystem::file_size(file_) / sizeof(std::int16_t));
    if (!samples.empty()) {
        std::ifstream(file_, std::ios::binary)
            .read(reinterpret_cast<char *>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    }
    return samples;
}

double audible_seconds(const std::vector<std::int16_t> &samples, int level)
{
    const auto audible = [level](std::int16_t sample) {
        return std::abs(sample) > level;
    };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    if (first == samples.end()) {
        return 0.0;
    }
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    return static_cast<double>(last - first) / SinkRecording::sample_rate;
}

std::vector<std::string> sound_client_environment(const ScratchDir &scratch,
                                                  const std::string &server_address)
{
    return {"HOME=" + scratch.folder("home").string(),
            "XDG_RUNTIME_DIR=" + scratch.folder("run").string(), "PULSE_SERVER=" + server_address};
}

std::string no_server_address(const ScratchDir &scratch)
{
    return "unix:" + (scratch.path() / "no-server").string();
}

HungSoundServer::HungSoundServer(const ScratchDir &scratch)
    : socket_((scratch.path() / "hung-socket").string())
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections wait in the listen queue, connected, and are never read.
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        listen(listener_, 16) < 0) {
        const int error = errno;
        close(listener_);
        errno = error;
        throw std::system_error(errno, std::generic_category(), "hung server socket");
    }
}

HungSoundServer::~HungSoundServer()
{
    close(listener_);
}

} // namespace beepcheck::test
