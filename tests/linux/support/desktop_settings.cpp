// SPDX-License-Identifier: MIT

#include "desktop_settings.h"

#include "process.h"
#include "support/scratch_dir.h"

#include <signal.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace beepcheck::test {
namespace {

// Turns a non-zero exit status into an exception carrying the program's standard error, so a setup
// step that fails stops the test there.
void run_checked(const Invocation &invocation)
{
    const Outcome outcome = run(invocation);
    if (outcome.exit_status != 0) {
        throw std::runtime_error(invocation.program + " failed: " + outcome.standard_error);
    }
}

// A D-Bus session bus of its own, with the folders given: the services it
// starts on demand, such as dconf's, work in them.
class SessionBus {
public:
    SessionBus(const ScratchDir &scratch, const std::vector<std::string> &folders)
        : socket_((scratch.folder("bus") / "socket").string())
    {
        // A socket left by an earlier bus in the same scratch folder would keep the daemon from
        // binding and would end the wait below at once. Removing a path that does not exist is no
        // error.
        std::filesystem::remove(socket_);
        // --nofork keeps the daemon in the process started here, so that SIGTERM reaches the
        // daemon itself.
        Invocation bus{DBUS_DAEMON_PROGRAM,
                       {"--session", "--nofork", "--address=unix:path=" + socket_},
                       folders};
        daemon_ = std::make_unique<BackgroundProcess>(bus, "/dev/null", SIGTERM);
        wait_until([this] { return std::filesystem::exists(socket_); }, *daemon_,
                   "the session bus never started");
    }

    std::string address() const { return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_; }

    // Returns once the name has an owner on the bus.
    void wait_for_name(const std::string &name, const BackgroundProcess &owner) const
    {
        // The question goes to the bus itself, not to the name: a message to the name could make
        // the bus start a service for it.
        const Invocation ask{DBUS_SEND_PROGRAM,
                             {"--session", "--dest=org.freedesktop.DBus", "--print-reply",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:" + name},
                             {address()}};
        // The exit status is not looked at. A call that fails prints no "true", so it counts as
        // not yet and is made again.
        wait_until([&] { return run(ask).standard_output.find("true") != std::string::npos; },
                   owner, name + " never came on the bus");
    }

private:
    std::string socket_;
    std::unique_ptr<BackgroundProcess> daemon_;
};

// Gives the same folders on each call with the same arguments, so a bus, its services and their
// clients agree on where settings are. HOME and the runtime folder are scratch ones; settings land
// in `config_home`.
std::vector<std::string> user_folders(const std::filesystem::path &config_home,
                                      const ScratchDir &scratch)
{
    return {"HOME=" + scratch.folder("settings-home").string(),
            "XDG_CONFIG_HOME=" + config_home.string(),
            "XDG_RUNTIME_DIR=" + scratch.folder("settings-run").string()};
}

} // namespace

std::vector<std::string> install_schemas(const std::filesystem::path &folder,
                                         const std::vector<std::string> &schemas,
                                         const std::string &distribution_theme,
                                         const std::string &overrides)
{
    std::filesystem::create_directories(folder);
    for (const std::string &schema : schemas) {
        const std::string file = schema + ".gschema.xml";
        // Overwriting allows a second call with the same folder. A schema that the system does not
        // have makes copy_file throw.
        std::filesystem::copy_file(std::filesystem::path(SYSTEM_SCHEMA_FOLDER) / file,
                                   folder / file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Override files are applied in the order of their names, so for a key set in both,
    // 20_beepcheck wins over 10_distribution. The theme goes between the quotes unescaped and must
    // not contain an apostrophe itself.
    if (!distribution_theme.empty()) {
        write_file(folder / "10_distribution.gschema.override",
                   std::string("[") + gnome_sound_schema + "]\ntheme-name='" + distribution_theme +
                       "'\n");
    }
    if (!overrides.empty()) {
        write_file(folder / "20_beepcheck.gschema.override", overrides);
    }
    // GSettings reads only the compiled file, not the XML or the overrides, so this has to come
    // after all of them are written.
    run_checked({GLIB_COMPILE_SCHEMAS_PROGRAM, {folder.string()}, {}});
    // GSETTINGS_SCHEMA_DIR comes before the system's folders, which a test's
    // XDG_DATA_DIRS leaves out.
    return {"GSETTINGS_SCHEMA_DIR=" + folder.string()};
}

std::vector<std::string> dconf_user_database_only(const ScratchDir &scratch)
{
    const std::filesystem::path profile = scratch.folder("dconf") / "profile";
    // With this single line the profile has no system database, so no defaults or locks of the
    // machine's administrator apply.
    write_file(profile, "user-db:user\n");
    return {"GSETTINGS_BACKEND=dconf", "DCONF_PROFILE=" + profile.string()};
}

// Returns only what a reader needs to select the backend. The folders, the schemas and the bus
// address stay with the writing commands, so the caller has to give its program the same
// `config_home` and schemas itself. No bus is needed to read dconf, whose database is a file that
// readers open directly.
std::vector<std::string> write_gsettings(GSettingsBackend backend, const std::string &schema,
                                         const GSettingsKeys &keys,
                                         const std::vector<std::string> &schemas,
                                         const std::filesystem::path &config_home,
                                         const ScratchDir &scratch)
{
    std::vector<std::string> reading = backend == GSettingsBackend::keyfile
                                           ? std::vector<std::string>{"GSETTINGS_BACKEND=keyfile"}
                                           : dconf_user_database_only(scratch);
    std::vector<std::string> writing = user_folders(config_home, scratch);
    writing.insert(writing.end(), schemas.begin(), schemas.end());
    writing.insert(writing.end(), reading.begin(), reading.end());
    // Stays null for the keyfile backend, which writes its file without a service. For dconf it is
    // declared outside the block so that the bus lives through the whole loop below.
    std::unique_ptr<SessionBus> bus;
    if (backend == GSettingsBackend::dconf) {
        // dconf's writes are made by a service that the bus starts and that inherits the bus's
        // environment. Without these folders it would write to the real user's database, whatever
        // gsettings itself was given.
        bus = std::make_unique<SessionBus>(scratch, user_folders(config_home, scratch));
        writing.push_back(bus->address());
    }
    // Values are in GVariant's text form, such as true or 'freedesktop' with its quotes. The first
    // key that fails throws, and those before it stay set.
    for (const auto &[key, value] : keys) {
        run_checked({GSETTINGS_PROGRAM, {"set", schema, key, value}, writing});
    }
    return reading;
}

void write_xfconf(const std::vector<XfconfProperty> &properties,
                  const std::filesystem::path &config_home, const std::string &system_config_dirs,
                  const ScratchDir &scratch)
{
    std::vector<std::string> folders = user_folders(config_home, scratch);
    // xfconfd looks for the system's channel defaults in these folders. The variable is added
    // before the bus and the daemon are started, as both get `folders` as it is at that moment.
    folders.push_back("XDG_CONFIG_DIRS=" + system_config_dirs);
    const SessionBus bus(scratch, folders);
    folders.push_back(bus.address());
    // Started here rather than by the bus, so that its end, which writes
    // the channel's file, is the test's to wait for.
    BackgroundProcess xfconfd({XFCONFD_PROGRAM, {}, folders}, "/dev/null", SIGTERM);
    // A query sent before the name is owned could make the bus start another xfconfd, which this
    // function would neither watch nor stop.
    bus.wait_for_name("org.xfce.Xfconf", xfconfd);
    for (const XfconfProperty &property : properties) {
        // --create lets a property be set that the channel does not have yet, and it needs --type
        // to know what to make.
        run_checked({XFCONF_QUERY_PROGRAM,
                     {"--channel", "xsettings", "--property", property.name, "--create", "--type",
                      property.type, "--set", property.value},
                     folders});
    }
    // xfconf-query may exit before xfconfd has taken what it sent, and
    // xfconfd writes the channel's file as it ends: it is ended only once
    // it gives every value back.
    for (const XfconfProperty &property : properties) {
        const Invocation ask{
            XFCONF_QUERY_PROGRAM, {"--channel", "xsettings", "--property", property.name}, folders};
        // The comparison is exact, so a value has to be spelled as xfconf-query prints it, with a
        // bool as "true" or "false". A property listed twice with different values would never
        // match its first one.
        wait_until([&] { return run(ask).standard_output == property.value + "\n"; }, xfconfd,
                   "xfconfd never gave back " + property.name + " as " + property.value);
    }
    // Stopped while `bus` is still running. If something above throws instead, the daemon is still
    // destroyed before the bus, being declared after it.
    xfconfd.stop();
}

} // namespace beepcheck::test
