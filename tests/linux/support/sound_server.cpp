// SPDX-License-Identifier: MIT

#include "sound_server.h"

#include "alsa_device.h"
#include "support/late_answering_proxy.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "support/sound_analysis.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace beepcheck::test {
namespace {

// Runs real sound servers as child processes in folders of the test's scratch directory, and
// measures what they play. A server counts as started once pactl gets an answer from it and its
// null sink is the default; pactl is also how its state is read from then on. The processes are
// kept in the order they were started, and the last one is taken to be the one clients talk to, so
// that order matters in waiting, crashing, pausing and stopping. Recordings and stream counts hold
// a reference to the server, which must outlive them, and follow it through a background program
// writing to a file.
constexpr const char *sink_name = "beepcheck_sink";

// The failure message ends with `what`, so callers pass a phrase that completes it, such as "its
// socket" or "ready".
void wait_for(const std::function<bool()> &ready, const BackgroundProcess &awaited,
              const std::string &what, std::chrono::seconds patience = std::chrono::seconds(10))
{
    wait_until(ready, awaited, "the private sound server never got " + what, patience);
}

int occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A TCP port on loopback that nobody listens on now.
int free_loopback_port()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 here, which makes bind() let the kernel choose a free one; getsockname()
    // then tells which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
        getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) < 0) {
        // Kept before close(), which may set errno itself.
        const int error = errno;
        close(probe);
        throw std::system_error(error, std::generic_category(), "a free port on loopback");
    }
    // The port must be given up before a server can bind it.
    close(probe);
    return ntohs(address.sin_port);
}

} // namespace

std::string name_of(ServerKind kind)
{
    return kind == ServerKind::pulseaudio ? "pulseaudio" : "pipewire";
}

// The server's folders and the client's home are separate, so what pactl writes to its home does
// not mix with the server's files. The folder names server-run and server-config are used again in
// start_pipewire() and must stay the same in both places.
PrivateSoundServer::PrivateSoundServer(const ScratchDir &scratch, ServerKind kind, Clients clients)
    : kind_(kind), client_home_(scratch.folder("server-client").string()),
      environment_{"HOME=" + scratch.folder("server-home").string(),
                   "XDG_RUNTIME_DIR=" + scratch.folder("server-run").string(),
                   "XDG_CONFIG_HOME=" + scratch.folder("server-config").string()}
{
    if (kind == ServerKind::pulseaudio) {
        start_pulseaudio(scratch, clients);
    } else {
        // The choice of clients is not passed on, so cookie() and tcp_address() stay empty for
        // PipeWire.
        start_pipewire(scratch);
    }
    // The process started last is the one that speaks to clients.
    wait_for([this] { return ask({"info"}).has_value(); }, *processes_.back(), "ready");
    // Comes after the wait, because it uses pactl(), which throws if the server does not answer.
    add_default_sink(sink_name);
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Taken from the back one at a time, since a vector does not promise the order in which it
    // destroys its elements. For PipeWire the pulse server goes first and the session bus, which
    // was started first, goes last.
    while (!processes_.empty()) {
        processes_.pop_back();
    }
}

const BackgroundProcess &PrivateSoundServer::start(const std::string &program,
                                                   const std::vector<std::string> &arguments,
                                                   int stop_signal)
{
    // The process gets the environment as it is at this call: a variable added to environment_
    // later reaches only the processes started after that.
    processes_.push_back(std::make_unique<BackgroundProcess>(
        Invocation{program, arguments, environment_}, "/dev/null", stop_signal));
    // The reference stays valid when more processes are added, since the vector moves only the
    // pointers to them.
    return *processes_.back();
}

void PrivateSoundServer::start_pulseaudio(const ScratchDir &scratch, Clients clients)
{
    socket_ = (scratch.path() / "pulse-socket").string();
    // With -n the server skips its default script and has just the modules loaded here. It stays
    // in the foreground, so that the signals sent to the child reach the server itself, and a
    // negative idle time keeps it running while no client is connected.
    std::vector<std::string> arguments{
        "--daemonize=no",
        "--system=no",
        "--use-pid-file=no",
        "--exit-idle-time=-1",
        "--disable-shm=yes",
        "--realtime=no",
        "--high-priority=no",
        "--log-target=stderr",
        "-n",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    // The local socket keeps taking anyone, so this class's own pactl calls work as before; only
    // the TCP address asks for the cookie.
    if (clients == Clients::with_its_cookie) {
        // The server makes the cookie file, which is not there yet.
        cookie_ = (scratch.path() / "pulse-cookie").string();
        // The same port goes into the address given to clients and into the module's arguments.
        const std::string port = std::to_string(free_loopback_port());
        tcp_address_ = "tcp:127.0.0.1:" + port;
        arguments.push_back("--load=module-native-protocol-tcp auth-anonymous=0 listen=127.0.0.1 "
                            "port=" +
                            port + " auth-cookie=" + cookie_);
    }
    start(PULSEAUDIO_PROGRAM, arguments, SIGTERM);
}

// Starts four processes in the order of their needs: the session bus, PipeWire, WirePlumber, and
// the pulse server. The pulse server must stay last, because processes_.back() is taken as the one
// that serves clients.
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
    // Added before the first start(), so that all the processes below get it.
    environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
    const BackgroundProcess &dbus = start(
        DBUS_DAEMON_PROGRAM, {"--session", "--nofork", "--address=unix:path=" + bus}, SIGTERM);
    // The socket's file appearing is the sign that the bus can be reached.
    wait_for([&] { return std::filesystem::exists(bus); }, dbus, "a session bus");
    const BackgroundProcess &pipewire = start(PIPEWIRE_PROGRAM, {}, SIGTERM);
    // WirePlumber and the pulse server are clients of PipeWire and connect through this socket, so
    // they are not started before it is there.
    wait_for([&] { return std::filesystem::exists(runtime / "pipewire-0"); }, pipewire,
             "its socket");
    start(WIREPLUMBER_PROGRAM, {}, SIGTERM);
    // Nothing waits for its socket here; the constructor does, by asking for "info" until it gets
    // an answer.
    start(PIPEWIRE_PULSE_PROGRAM, {}, SIGTERM);
    socket_ = (runtime / "pulse/native").string();
}

void PrivateSoundServer::add_default_sink(const std::string &name) const
{
    // The module is loaded once, outside the waits below, as each further load would make another
    // sink.
    pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=44100", "channels=2"});
    const BackgroundProcess &server = *processes_.back();
    wait_for(
        [&] {
            return ask({"list", "short", "sinks"}).value_or("").find(name) != std::string::npos;
        },
        server, "its null sink " + name);
    // PipeWire's pulse server refuses to set a default ("Not supported")
    // until WirePlumber, which keeps the defaults, has come up.
    const auto made_default = [&] {
        // Both steps are repeated until the server names the sink as its default, as pactl's
        // success in setting it is not taken as proof. pactl ends its answer with a newline, so
        // the text compared is "beepcheck_sink\n" for the recorded sink.
        return ask({"set-default-sink", name}) && ask({"get-default-sink"}) == name + "\n";
    };
    wait_for(made_default, server, "its null sink " + name + " as the default");
}

std::string PrivateSoundServer::recorded_sink()
{
    return sink_name;
}

Outcome PrivateSoundServer::run_pactl(const std::vector<std::string> &arguments,
                                      const std::vector<std::string> &extra_environment) const
{
    // PULSE_SERVER in the client's environment leads pactl to this server and not to the user's.
    Invocation pactl{PACTL_PROGRAM, arguments, client_environment()};
    add_environment(pactl, extra_environment);
    return run(pactl);
}

std::optional<std::string>
PrivateSoundServer::ask(const std::vector<std::string> &arguments,
                        const std::vector<std::string> &extra_environment) const
{
    Outcome answer = run_pactl(arguments, extra_environment);
    if (answer.exit_status != 0) {
        // No value means that pactl failed, while an empty string means that it succeeded and had
        // nothing to list. wait_until_quiet() depends on the difference.
        return std::nullopt;
    }
    // A member of a local is copied on return unless it is moved explicitly.
    return std::move(answer.standard_output);
}

std::string PrivateSoundServer::pactl(const std::vector<std::string> &arguments) const
{
    Outcome answer = run_pactl(arguments);
    if (answer.exit_status != 0) {
        std::string command = "pactl";
        for (const std::string &argument : arguments) {
            command += " " + argument;
        }
        throw std::runtime_error(command + " failed on the private " + name_of(kind_) +
                                 " (exit status " + std::to_string(answer.exit_status) +
                                 "): " + answer.standard_error);
    }
    return std::move(answer.standard_output);
}

// Polls the list of sink inputs and remembers the last answer and when it last changed. An empty
// list ends the wait at once. With `or_unchanged_for` of 5 seconds, a list that has been the same
// since second 2 ends it at the first poll after second 7; a change at second 6 starts the 5
// seconds again.
std::string
PrivateSoundServer::wait_until_quiet(std::chrono::seconds patience,
                                     std::optional<std::chrono::seconds> or_unchanged_for) const
{
    // Without a value before the first answer, and again whenever pactl fails.
    std::optional<std::string> playing;
    auto unchanged_since = std::chrono::steady_clock::now();
    try {
        wait_for(
            [&] {
                const std::optional<std::string> now_playing =
                    ask({"list", "short", "sink-inputs"});
                const auto now = std::chrono::steady_clock::now();
                // A failed answer also restarts the clock, so only an unbroken run of equal
                // answers counts as unchanged.
                if (!now_playing || now_playing != playing) {
                    playing = now_playing;
                    unchanged_since = now;
                }
                return playing && (playing->empty() ||
                                   (or_unchanged_for && now - unchanged_since > *or_unchanged_for));
            },
            *processes_.back(), "quiet", patience);
    } catch (const std::runtime_error &error) {
        // The wait's own message does not tell which streams were in the way, so the last list is
        // added to it.
        throw std::runtime_error(std::string(error.what()) +
                                 "\nstill playing: " + playing.value_or("(pactl failed)"));
    }
    // Has a value here, since the condition holds only with one, and a wait that gives up throws.
    return *playing;
}

std::string PrivateSoundServer::sink_monitor() const
{
    // PulseAudio's protocol names a sink's monitor after the sink. It stays the recorded sink's
    // even after another sink has become the default.
    return std::string(sink_name) + ".monitor";
}

std::vector<std::string> PrivateSoundServer::client_environment() const
{
    // A home of its own keeps the client from the user's PulseAudio settings and cookie.
    std::vector<std::string> environment{"PULSE_SERVER=" + address(), "HOME=" + client_home_};
    if (!cookie_.empty()) {
        environment.push_back("PULSE_COOKIE=" + cookie_);
    }
    return environment;
}

SinkRecording::SinkRecording(const PrivateSoundServer &server, const ScratchDir &scratch)
    : server_(server), file_((scratch.path() / "recording.raw").string())
{
    // Raw output has no header, so the file is nothing but 16-bit samples, which stop() can read
    // straight into a Recording.
    const Invocation recorder{
        PAREC_PROGRAM,
        {"--device=" + server.sink_monitor(), "--raw", "--format=s16le", "--channels=1",
         "--rate=" + std::to_string(sample_rate), "--latency-msec=20"},
        server.client_environment(),
    };
    recorder_ = std::make_unique<BackgroundProcess>(recorder, file_, SIGINT);
    // The monitor may deliver nothing until something plays, so the
    // recorder's stream on the server is the sign that it is listening.
    const auto listening = [&server] {
        // In pactl's terms a source output is a recording stream. A failed call counts as none
        // yet, and the wait goes on.
        return !server.ask({"list", "short", "source-outputs"}).value_or("").empty();
    };
    wait_for(listening, *recorder_, "a recorder");
}

// The order matters: the server falls quiet, the monitor delivers the rest, the recorder ends, and
// only then is the file's size final and its content read.
Recording SinkRecording::stop()
{
    server_.wait_until_quiet();
    // What the sink played last still has the monitor's latency to cross.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder_->stop();
    // The size in bytes gives the count of samples: 32000 bytes are 16000 samples, one second at
    // this rate. An odd last byte is dropped by the division.
    Recording recording{
        std::vector<std::int16_t>(std::filesystem::file_size(file_) / sizeof(std::int16_t)),
        sample_rate};
    if (!recording.samples.empty()) {
        std::ifstream(file_, std::ios::binary)
            .read(reinterpret_cast<char *>(recording.samples.data()),
                  static_cast<std::streamsize>(recording.samples.size() * sizeof(std::int16_t)));
    }
    return recording;
}

void PrivateSoundServer::crash()
{
    // For PipeWire this is the pulse server alone; PipeWire, WirePlumber and the bus go on. The
    // process stays in the list, so pause() and resume() still refer to it afterwards.
    processes_.back()->stop_with(SIGKILL);
}

void PrivateSoundServer::pause() const
{
    processes_.back()->suspend();
}

void PrivateSoundServer::resume() const
{
    processes_.back()->signal(SIGCONT);
}

Invocation PrivateSoundServer::event_follower() const
{
    // Line-buffered: output to a file would otherwise wait in a buffer
    // until the program exits.
    if (kind_ == ServerKind::pipewire) {
        // pw-mon speaks to PipeWire itself, not to its pulse server, so it needs the server's
        // environment, whose XDG_RUNTIME_DIR holds PipeWire's socket.
        return {STDBUF_PROGRAM, {"--output=L", PW_MON_PROGRAM, "--no-colors"}, environment_};
    }
    return {STDBUF_PROGRAM, {"--output=L", PACTL_PROGRAM, "subscribe"}, client_environment()};
}

namespace {

// The blocks in which pw-mon tells of a new object of PipeWire's registry,
// each from its line "added:" to the next line that starts another block.
std::vector<std::string> added_objects(const std::string &events)
{
    std::vector<std::string> added;
    std::istringstream lines(events);
    bool in_added = false;
    for (std::string line; std::getline(lines, line);) {
        // A block starts at an unindented line of one word and a colon, such as "added:" or
        // "removed:". An indented line such as "  properties:" contains blanks and stays part of
        // its block.
        if (!line.empty() && line.back() == ':' && line.find_first_of(" \t") == std::string::npos) {
            in_added = line == "added:";
            if (in_added) {
                added.emplace_back();
            }
        } else if (in_added) {
            added.back() += line + "\n";
        }
    }
    return added;
}

int objects_holding(const std::string &events, const std::string &part)
{
    const std::vector<std::string> added = added_objects(events);
    // Counts blocks, not matches, so an object that mentions the text twice is still one.
    return static_cast<int>(
        std::count_if(added.begin(), added.end(), [&](const std::string &block) {
            return block.find(part) != std::string::npos;
        }));
}

} // namespace

StreamCount::StreamCount(const PrivateSoundServer &server, const ScratchDir &scratch)
    : server_(server), file_((scratch.path() / "server-events.txt").string())
{
    subscriber_ = std::make_unique<BackgroundProcess>(server.event_follower(), file_, SIGINT);
    // The constructor returns only when the follower is known to be listening, so a stream started
    // afterwards is not missed.
    catch_up();
}

// The texts searched for are those of the follower that event_follower() chooses for the kind of
// server, so the two must change together.
int StreamCount::clients_in(const std::string &events) const
{
    return server_.kind() == ServerKind::pipewire
               ? objects_holding(events, "type: PipeWire:Interface:Client")
               : occurrences(events, "Event 'new' on client");
}

int StreamCount::streams_in(const std::string &events) const
{
    // Only streams that play have this class; those that record are of another.
    return server_.kind() == ServerKind::pipewire
               ? objects_holding(events, "media.class = \"Stream/Output/Audio\"")
               : occurrences(events, "Event 'new' on sink-input");
}

// A follower that is not listening yet misses a client, so clients come
// until one is seen.
void StreamCount::catch_up() const
{
    // Taken before any new client is made, so that clients already in the file do not end the
    // wait.
    const int clients_seen = clients_in(read_file(file_));
    wait_for(
        [&] {
            // Each pactl run is itself a new client, whatever it asks for, and so causes the event
            // waited for.
            server_.pactl({"info"});
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return clients_in(read_file(file_)) > clients_seen;
        },
        *subscriber_, "the events of a client");
}

int StreamCount::streams_started() const
{
    // Every stream has ended, or those left have stayed as they are for five
    // seconds, long after any sound of a crowd's has played: PipeWire has
    // been seen to keep one of a crowd's streams listed for over a minute. A
    // crowd of 200 has also been seen to keep PipeWire from answering for
    // more than ten seconds after its runs had all ended.
    const std::string left =
        server_.wait_until_quiet(std::chrono::seconds(60), std::chrono::seconds(5));
    // Streams left over are only reported and do not fail the count, as they were started and
    // count like the others.
    if (!left.empty()) {
        std::cout << "streams the server left listed:\n" << left;
    }
    // The server being quiet does not mean that its last events have reached the file; once a
    // later client is seen there, they have.
    catch_up();
    return streams_in(read_file(file_));
}

std::vector<std::string> sound_client_environment(const ScratchDir &scratch,
                                                  const std::string &server_address)
{
    const std::filesystem::path home = scratch.folder("home");
    configure_alsa(home, AlsaDevice::none);
    std::vector<std::string> environment{
        "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + scratch.folder("run").string(),
        "XDG_CONFIG_DIRS=" + scratch.folder("config-dirs").string(),
        "PULSE_SERVER=" + server_address};
    const std::vector<std::string> alsa = private_alsa_environment(scratch.folder("alsa"));
    // ALSA's variables come last, after the folders and the server's address.
    environment.insert(environment.end(), alsa.begin(), alsa.end());
    return environment;
}

std::string no_server_address(const ScratchDir &scratch)
{
    return "unix:" + (scratch.path() / "no-server").string();
}

// Connections wait in the listen queue, connected, and are never read.
HungSoundServer::HungSoundServer(const ScratchDir &scratch)
    : socket_((scratch.path() / "hung-socket").string()), listener_(listen_at(socket_))
{
}

HungSoundServer::~HungSoundServer()
{
    // Ends the listening, and with it the connections still waiting in the queue.
    close(listener_);
}

// The proxy takes the server's socket as a plain path, so the "unix:" in front of it is cut off.
// socket_ is declared before proxy_ and is therefore set when the proxy's listener is made from
// it.
LateSoundServer::LateSoundServer(const ScratchDir &scratch, const PrivateSoundServer &server,
                                 LateAnsweringProxy::Hold hold)
    : socket_((scratch.path() / "late-proxy").string()),
      proxy_(listen_at(socket_), server.address().substr(std::string("unix:").size()),
             std::move(hold))
{
}

} // namespace beepcheck::test
