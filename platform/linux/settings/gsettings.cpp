// SPDX-License-Identifier: MIT
//
// GSettings, through GIO: the stores of MATE, Cinnamon and GNOME, keys
// theme-name and event-sounds, as the desktops' own programs read them, in
// whichever backend the desktop uses (dconf), their defaults included: a
// distribution's default is a choice (Ubuntu sets its Yaru theme that way).
// GNOME's store is the one of any other desktop too, so its values count
// only where they differ from the XDG defaults; GTK's Wayland backend, which
// reads GNOME's keys over settings.ini, takes them as they are.

#include "gio_library.h"
#include "settings_readers.h"
#include "sound_settings.h"

#include <gio/gio.h>
#include <glib.h>

namespace beepcheck::platform {
namespace {

// The key's value where the schema has it with the type given; GSettings
// aborts on a key the schema lacks or of another type.
GVariant *value_of(const Gio &gio, GSettings *settings, GSettingsSchema *schema, const char *key,
                   const GVariantType *type)
{
    if (!gio.schema_has_key(schema, key)) {
        return nullptr;
    }
    GVariant *value = gio.settings_get_value(settings, key);
    if (!g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        return nullptr;
    }
    return value;
}

// The schema's keys theme-name and event-sounds. The schema is looked up
// first: GSettings aborts on a schema that is not installed, and a system
// without a desktop's schemas is normal.
Choice from_schema(const char *schema_id)
{
    Choice choice;
    const Gio *gio = load_gio();
    GSettingsSchemaSource *source = gio != nullptr ? gio->schema_source_get_default() : nullptr;
    GSettingsSchema *schema =
        source != nullptr ? gio->schema_source_lookup(source, schema_id, TRUE) : nullptr;
    if (schema == nullptr) {
        return choice;
    }
    GSettings *settings = gio->settings_new_full(schema, nullptr, nullptr);
    if (GVariant *theme = value_of(*gio, settings, schema, "theme-name", G_VARIANT_TYPE_STRING)) {
        choice.theme.reset(g_variant_dup_string(theme, nullptr));
        g_variant_unref(theme);
    }
    if (GVariant *on = value_of(*gio, settings, schema, "event-sounds", G_VARIANT_TYPE_BOOLEAN)) {
        choice.event_sounds = g_variant_get_boolean(on) != FALSE;
        g_variant_unref(on);
    }
    gio->object_unref(settings);
    gio->schema_unref(schema);
    return choice;
}

constexpr const char *gnome_schema = "org.gnome.desktop.sound";

} // namespace

Choice from_mate_gsettings()
{
    return from_schema("org.mate.sound");
}

Choice from_cinnamon_gsettings()
{
    return from_schema("org.cinnamon.desktop.sound");
}

Choice from_gnome_gsettings()
{
    Choice gnome = from_schema(gnome_schema);
    if (gnome.theme && g_strcmp0(gnome.theme.get(), xdg_default_theme) == 0) {
        gnome.theme.reset();
    }
    if (gnome.event_sounds.value_or(false)) {
        gnome.event_sounds.reset();
    }
    return gnome;
}

Choice from_gnome_gsettings_as_gtk_reads_them()
{
    return from_schema(gnome_schema);
}

} // namespace beepcheck::platform
