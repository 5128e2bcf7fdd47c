/* SPDX-License-Identifier: MIT */
/* What a GTK 3 program on the display it opens plays by: its settings
   gtk-sound-theme-name and gtk-enable-event-sounds, as GtkSettings gives
   them, on two lines, the theme's bytes made printable as support/
   printable.h makes them, the switch as "on" or "off"; with the backend it
   opened, on a line of its own before them, given --backend. It fails
   where GTK opens no display. */

#include <gtk/gtk.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    const gboolean tell_backend = argc > 1 && strcmp(argv[1], "--backend") == 0;
    if (!gtk_init_check(NULL, NULL)) {
        fputs("GTK opened no display\n", stderr);
        return 2;
    }
    gchar *theme = NULL;
    gboolean on = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-sound-theme-name", &theme,
                 "gtk-enable-event-sounds", &on, NULL);
    if (tell_backend) {
        printf("%s\n", G_OBJECT_TYPE_NAME(gdk_display_get_default()));
    }
    for (const char *c = theme != NULL ? theme : ""; *c != '\0'; ++c) {
        const unsigned char byte = (unsigned char)*c;
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            putchar(byte);
        } else {
            printf("\\x%02x", byte);
        }
    }
    printf("\n%s\n", on ? "on" : "off");
    g_free(theme);
    return 0;
}
