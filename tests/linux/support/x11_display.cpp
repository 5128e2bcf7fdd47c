// SPDX-License-Identifier: MIT

#include "x11_display.h"

#include "support/process.h"
#include "support/scratch_dir.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace beepcheck::test {

// Gives tests X displays of several kinds: a real Xvfb with XSETTINGS managers beside it, and
// sockets that stall, hang up or answer with hand-made protocol bytes. PrivateDisplay keeps its
// server at the front of processes_ with managers behind it, and takes a manager as ready once the
// selection _XSETTINGS_S0 has an owner. The other displays get their number and listening socket
// from free_display_socket; where a thread serves that socket, it is joined before the socket
// closes, while DistantDisplay hands its socket to a proxy. xsettings_property builds bytes that a
// manager or LyingDisplay can serve.
PrivateDisplay::PrivateDisplay(const ScratchDir &scratch) : scratch_(scratch)
{
    // A display number of its own, from the test's process: an X server
    // left to choose one tries every number below it, and so touches the
    // sockets of the X servers of the tests beside it. Xvfb writes the
    // number once it is ready, and gives up on a number that is taken. It
    // does not reset when its last client leaves, which would drop a client
    // that connects meanwhile: the tests' own come and go.
    const std::filesystem::path ready = scratch.folder("x11") / "display";
    // Starts between 100 and 899, below the 900 where free_display_socket begins: process 1234
    // tries 534 first, then 535.
    for (int number = 100 + getpid() % 800;; ++number) {
        number_ = std::to_string(number);
        // Drops the server that gave up on the last number, so that the front of processes_ is the
        // current attempt.
        processes_.clear();
        const Invocation xvfb{XVFB_PROGRAM,
                              {name(), "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen",
                               "0", "320x240x24"},
                              {}};
        processes_.push_back(std::make_unique<BackgroundProcess>(xvfb, ready.string(), SIGTERM));
        const BackgroundProcess &server = *processes_.front();
        // Either outcome ends the wait: a number written means the server is ready, a fatal error
        // means the next number is tried.
        wait_until(
            [&] {
                return !read_file(ready).empty() ||
                       server.standard_error().find("Fatal server error") != std::string::npos;
            },
            server, "Xvfb never started");
        if (!read_file(ready).empty()) {
            return;
        }
    }
}

bool PrivateDisplay::has_xsettings_manager() const
{
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the disconnect below runs on both paths.
    xcb_connection_t *connection = xcb_connect(name().c_str(), nullptr);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        const char *selection = "_XSETTINGS_S0";
        // The 0 has the server create the atom if it is new, so asking before any manager has
        // started still gets a reply.
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(selection), selection), nullptr);
        xcb_get_selection_owner_reply_t *owner =
            atom == nullptr
                ? nullptr
                : xcb_get_selection_owner_reply(
                      connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        // A selection that nobody holds is answered with the window None, not with an error. Both
        // replies are the caller's to free, and free() accepts the null of a failed one.
        owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

void PrivateDisplay::start_manager(const Invocation &manager)
{
    processes_.push_back(std::make_unique<BackgroundProcess>(
        manager, (scratch_.folder("x11") / "manager-output").string(), SIGTERM));
    // Any owner satisfies this, including an earlier manager that still runs, so call
    // stop_managers() before starting a replacement whose settings matter.
    wait_until([this] { return has_xsettings_manager(); }, *processes_.back(),
               "the XSETTINGS manager never took the display " + name() +
                   ", where the X server said " + processes_.front()->standard_error() +
                   "; and the manager said");
}

void PrivateDisplay::serve_with_xsettingsd(const std::string &configuration)
{
    const std::filesystem::path file = scratch_.folder("x11") / "xsettingsd.conf";
    write_file(file, configuration);
    start_manager({XSETTINGSD_PROGRAM, {"--config=" + file.string()}, {"DISPLAY=" + name()}});
}

void PrivateDisplay::stop_managers()
{
    // Keeps only the server, which the constructor put first. With no manager running this changes
    // nothing.
    processes_.resize(1);
}

void PrivateDisplay::serve_property(const std::string &property)
{
    const std::filesystem::path file = scratch_.folder("x11") / "property";
    write_file(file, property);
    start_manager({XSETTINGS_OWNER_PROGRAM, {file.string()}, {"DISPLAY=" + name()}});
}

namespace {

// Appends the value in the byte order given.
template <typename Value> void append(std::string &bytes, Value value, bool most_significant_first)
{
    for (size_t i = 0; i < sizeof value; ++i) {
        // For the 16-bit 0x1234, most significant first shifts by 8 then 0 and gives 12 34; the
        // other order shifts by 0 then 8 and gives 34 12.
        const size_t shift = 8 * (most_significant_first ? sizeof value - 1 - i : i);
        bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xff);
    }
}

void append_padded(std::string &bytes, const std::string &text)
{
    bytes += text;
    // Five bytes get three zeros; the outer remainder makes eight bytes get none instead of four.
    bytes.append((4 - text.size() % 4) % 4, '\0');
}

} // namespace

// A header of 12 bytes, then one entry for each setting, in the order given. A string setting
// Net/SoundThemeName of "ocean" takes 4 bytes of type and name length, 20 of padded name, 4 of
// last change, 4 of text length and 8 of padded text: 40, so 52 with the header.
std::string xsettings_property(bool most_significant_first, const std::vector<XSetting> &settings)
{
    std::string bytes;
    bytes += static_cast<char>(most_significant_first ? 1 : 0);
    bytes.append(3, '\0');
    append(bytes, std::uint32_t{7}, most_significant_first); // the serial
    append(bytes, static_cast<std::uint32_t>(settings.size()), most_significant_first);
    for (const XSetting &setting : settings) {
        bytes += static_cast<char>(setting.type);
        bytes += '\0';
        append(bytes, static_cast<std::uint16_t>(setting.name.size()), most_significant_first);
        append_padded(bytes, setting.name);
        append(bytes, std::uint32_t{3}, most_significant_first); // the last change
        switch (setting.type) {
        case XSetting::Type::integer:
            append(bytes, static_cast<std::uint32_t>(setting.number), most_significant_first);
            break;
        case XSetting::Type::string:
            // The length counts the text without its padding; a reader rounds it up itself to find
            // the next entry.
            append(bytes, static_cast<std::uint32_t>(setting.text.size()), most_significant_first);
            append_padded(bytes, setting.text);
            break;
        case XSetting::Type::colour:
            // The channel's 16-bit type makes append write two bytes for each, eight in all, so no
            // padding is needed.
            for (const std::uint16_t channel : {0x1111, 0x2222, 0x3333, 0xffff}) {
                append(bytes, channel, most_significant_first);
            }
            break;
        case XSetting::Type::unknown:
            break;
        }
    }
    return bytes;
}

DisplaySocket free_display_socket()
{
    // X clients try the display's abstract socket first; one that nobody
    // else has is taken.
    for (int number = 900 + getpid() % 50 * 20;; ++number) {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        // The zero byte left at the front of sun_path is what makes the address abstract, with no
        // file in /tmp.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        // An abstract name is as long as the address says, trailing zeros included, so the length
        // must stop at the last character or clients would look for another name.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            listen(listener, 16) == 0) {
            return {number, listener};
        }
        // Saved first, because close() may overwrite errno. Only a taken address leads to the next
        // number; other errors would recur on each one, so they are thrown.
        const int error = errno;
        close(listener);
        if (error != EADDRINUSE) {
            throw std::system_error(error, std::generic_category(), "abstract socket " + path);
        }
    }
}

NotADisplay::NotADisplay(const std::string &kind)
{
    const DisplaySocket taken = free_display_socket();
    number_ = taken.number;
    listener_ = taken.listener;
    if (kind == "hung") {
        // Its connections wait in the listen queue, never read.
        return;
    }
    const bool foreign = kind == "foreign";
    answering_ = std::thread([this, foreign] {
        for (int client; (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            if (foreign) {
                // The size less one leaves out the string's terminating zero.
                const char greeting[] = "SSH-2.0-not-x11\r\n";
                (void)!write(client, greeting, sizeof greeting - 1);
            }
            close(client);
        }
    });
}

NotADisplay::~NotADisplay()
{
    if (answering_.joinable()) {
        // Ends the accept() it waits in.
        shutdown(listener_, SHUT_RDWR);
        answering_.join();
    }
    // Closed only after the join, so that the thread cannot call accept4 on a descriptor number
    // that has been reused.
    close(listener_);
}

namespace {

// Reads exactly `size` bytes; false at the end of the connection.
bool read_exactly(int fd, void *data, size_t size)
{
    auto *bytes = static_cast<std::uint8_t *>(data);
    // A stream may deliver fewer bytes than asked for, so this goes on until all have come. A size
    // of 0 succeeds without reading.
    for (size_t got = 0; got < size;) {
        const ssize_t count = read(fd, bytes + got, size - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        got += static_cast<size_t>(count);
    }
    return true;
}

// The X11 protocol's numbers, least significant byte first, as the
// tests' clients on x86 send them.
void put16(std::string &bytes, std::uint16_t value)
{
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8);
}

void put32(std::string &bytes, std::uint32_t value)
{
    put16(bytes, static_cast<std::uint16_t>(value & 0xffff));
    put16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// A successful connection: one screen of 320x240 with no depths, no pixmap
// formats and no vendor, which is all a client reading XSETTINGS looks at.
std::string connection_setup()
{
    std::string data;
    put32(data, 0);                                     // release
    // Base and mask share no bits: a client forms its own ids by adding bits of the mask to the
    // base.
    put32(data, 0x00200000);                            // resource id base
    put32(data, 0x001fffff);                            // resource id mask
    put32(data, 0);                                     // motion buffer size
    put16(data, 0);                                     // vendor's length
    put16(data, 0xffff);                                // longest request
    data += std::string{1, 0, 0, 0, 32, 32, 8, '\xff'}; // screens, formats, orders, keycodes
    put32(data, 0);
    put32(data, 0x100);    // root window
    put32(data, 0x20);     // colour map
    put32(data, 0xffffff); // white
    put32(data, 0);        // black
    put32(data, 0);        // input masks
    put16(data, 320);
    put16(data, 240);
    put16(data, 100);
    put16(data, 75);
    put16(data, 1); // installed maps
    put16(data, 1);
    put32(data, 0x21);                // root visual
    data += std::string{0, 0, 24, 0}; // backing stores, save unders, depth, depths
    // Braces make these two bytes, 1 for success and an unused 0; parentheses would mean a count
    // and a character. This prefix comes last because it holds the length of data in words: 72
    // bytes, so 18.
    std::string setup{1, 0};
    put16(setup, 11);
    put16(setup, 0);
    put16(setup, static_cast<std::uint16_t>(data.size() / 4));
    return setup + data;
}

// Gives the first 12 bytes of a reply. Replies are at least 32 bytes long, so the caller appends
// 20 more; extra_words counts only what follows those 32, in units of four bytes.
std::string reply(std::uint8_t detail, std::uint16_t sequence, std::uint32_t extra_words,
                  std::uint32_t first)
{
    std::string bytes{1, static_cast<char>(detail)};
    put16(bytes, sequence);
    put32(bytes, extra_words);
    put32(bytes, first);
    return bytes;
}

void serve_client(int client, const std::string &property)
{
    std::uint8_t setup[12];
    // Only a client that announces least significant byte first is served, since put16 and put32
    // write no other order.
    if (!read_exactly(client, setup, sizeof setup) || setup[0] != 'l') {
        return;
    }
    const auto padded = [](unsigned length) {
        return (length + 3) / 4 * 4;
    };
    // Name and data are padded separately: lengths of 18 and 16 make 20 + 16 = 36 bytes. They are
    // read to reach the first request, and not checked.
    std::string authorisation(padded(setup[6] | setup[7] << 8) + padded(setup[8] | setup[9] << 8),
                              '\0');
    if (!read_exactly(client, authorisation.data(), authorisation.size())) {
        return;
    }
    std::string answer = connection_setup();
    // Requests are numbered from 1, and each answer must carry its request's number. The answer
    // made in one round is written at the start of the next, the connection setup being the first.
    for (std::uint16_t sequence = 1;; ++sequence) {
        if (!answer.empty() && write(client, answer.data(), answer.size()) < 0) {
            return;
        }
        std::uint8_t header[4];
        if (!read_exactly(client, header, sizeof header)) {
            return;
        }
        // The length counts the header's own word, so 6 words leave 20 bytes to read. A length of
        // 0 ends the connection.
        const unsigned words = header[2] | header[3] << 8;
        std::string request(words > 0 ? words * 4 - 4 : 0, '\0');
        if (words == 0 || !read_exactly(client, request.data(), request.size())) {
            return;
        }
        switch (header[0]) {
        case 16: // InternAtom
            // The name asked for is not looked at: the first request would get atom 101, the
            // second 102.
            answer = reply(0, sequence, 0, 100U + sequence) + std::string(20, '\0');
            break;
        case 23: // GetSelectionOwner
            answer = reply(0, sequence, 0, 0x00400001) + std::string(20, '\0');
            break;
        case 20: { // GetProperty: the type asked for, and a length it does not send
            const std::string value =
                property + std::string(padded(property.size()) - property.size(), '\0');
            // The type sits at bytes 8 to 11 once the header is off, after the window and the
            // property. Going through uint8_t keeps a byte of 0x80 or more from being
            // sign-extended over the others.
            answer = reply(
                8, sequence, static_cast<std::uint32_t>(value.size() / 4),
                static_cast<std::uint8_t>(request[8]) | static_cast<std::uint8_t>(request[9]) << 8 |
                    static_cast<std::uint8_t>(request[10]) << 16 |
                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(request[11])) << 24);
            put32(answer, 0);       // bytes after
            // Only this field overstates. A property of 52 bytes still announces 13 extra words
            // above, so the client receives a whole reply whose value claims 1048576 bytes.
            put32(answer, 1 << 20); // the value's length
            answer += std::string(12, '\0') + value;
            break;
        }
        default: { // BadRequest
            answer = std::string{0, 1};
            // With the 28 zeros this makes the 32 bytes that every X error has.
            put16(answer, sequence);
            answer += std::string(28, '\0');
        }
        }
    }
}

} // namespace

LyingDisplay::LyingDisplay(std::string property)
    : property_(std::move(property)), socket_(free_display_socket())
{
    // Started in the body, when the property, the socket and stopping_ that serve() uses are all
    // initialised.
    server_thread_ = std::make_unique<std::thread>([this] { serve(); });
}

LyingDisplay::~LyingDisplay()
{
    stopping_ = true;
    // serve() notices the flag between clients, so a client still connected holds this up until it
    // leaves.
    server_thread_->join();
    close(socket_.listener);
}

void LyingDisplay::serve()
{
    while (!stopping_) {
        pollfd waiting{socket_.listener, POLLIN, 0};
        // Waiting at most 50 ms at a time lets the loop see stopping_ when nobody connects.
        if (poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = accept4(socket_.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            serve_client(client, property_);
            close(client);
        }
    }
}

// number_ is declared before proxy_, so the -1 is stored first and the lambda then replaces it
// while making the proxy's listener. Swapping the two members would put the -1 back over the real
// number.
DistantDisplay::DistantDisplay(const PrivateDisplay &display, std::chrono::milliseconds round_trip)
    : number_(-1), proxy_(
                       [&] {
                           const DisplaySocket taken = free_display_socket();
                           number_ = taken.number;
                           return taken.listener;
                       }(),
                       display.socket(), {round_trip})
{
}

} // namespace beepcheck::test
