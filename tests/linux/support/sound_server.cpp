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
#include <stdexcept>
#include <system_error>
#include <thread>

namespace beepcheck::test {
namespace {

constexpr const char *sink_name = "beepcheck_sink";
constexpr std::int16_t audible_level = 1000; // about -30 dBFS

// Asks the server with pactl until the answer passes the check, or fails
// the test's set-up after a while with what the awaited process said.
template <typename Check>
void wait_for_server(const PrivateSoundServer &server, const std::vector<std::string> &question,
                     Check answer_is_ready, const BackgroundProcess &awaited,
                     const std::string &what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const Outcome answer = run({PACTL_PROGRAM, question, server.client_environment()});
        if (answer.exit_status == 0 && answer_is_ready(answer.standard_output)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the private sound server never got " + what + ": " +
                             awaited.standard_error());
}

} // namespace

PrivateSoundServer::PrivateSoundServer(const ScratchDir &scratch)
    : socket_((scratch.path() / "pulse-socket").string()),
      client_home_(scratch.folder("pulse-client").string())
{
    const Invocation server{
        PULSEAUDIO_PROGRAM,
        {"--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
         "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-n",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
         std::string("--load=module-null-sink sink_name=") + sink_name},
        {"HOME=" + scratch.folder("pulse-home").string(),
         "XDG_RUNTIME_DIR=" + scratch.folder("pulse-run").string(),
         "XDG_CONFIG_HOME=" + scratch.folder("pulse-config").string()},
    };
    server_ = std::make_unique<BackgroundProcess>(server, "/dev/null", SIGTERM);
    wait_for_server(
        *this, {"info"}, [](const std::string &) { return true; }, *server_, "ready");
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
    : file_((scratch.path() / "recording.raw").string())
{
    const Invocation recorder{
        PAREC_PROGRAM,
        {"--device=" + server.sink_monitor(), "--raw", "--format=s16le", "--channels=1",
         "--rate=" + std::to_string(sample_rate), "--latency-msec=20"},
        server.client_environment(),
    };
    recorder_ = std::make_unique<BackgroundProcess>(recorder, file_, SIGINT);
    // The monitor delivers nothing until something plays, so the recorder's
    // stream on the server is the sign that it is listening.
    wait_for_server(
        server, {"list", "short", "source-outputs"},
        [](const std::string &streams) { return !streams.empty(); }, *recorder_, "a recorder");
}

std::vector<std::int16_t> SinkRecording::stop()
{
    recorder_->stop();
    std::vector<std::int16_t> samples(std::filesystem::file_size(file_) / sizeof(std::int16_t));
    if (!samples.empty()) {
        std::ifstream(file_, std::ios::binary)
            .read(reinterpret_cast<char *>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    }
    return samples;
}

double audible_seconds(const std::vector<std::int16_t> &samples)
{
    const auto audible = [](std::int16_t sample) {
        return std::abs(sample) > audible_level;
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
