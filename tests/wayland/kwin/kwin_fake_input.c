// Drives KWin's fake-input protocol from lines on stdin, so the test can move the pointer, press
// buttons and keys as a user would, through the compositor's own seat:
//   move X Y            pointer to X,Y in desktop coordinates
//   button CODE 0|1     a button (evdev code, 272 is the left one) released or pressed
//   key CODE 0|1        a key (evdev code) released or pressed
//   sync                answers "ok" once the compositor has handled everything before it
// KWin grants the interface only after `authenticate` (and only with permission checks off, as the
// test session runs it).
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static struct org_kde_kwin_fake_input *fake_input;

static void on_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                      uint32_t version)
{
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void on_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_fake_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "kwin_fake_input: the compositor offers no org_kde_kwin_fake_input v4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "burrowkin tests", "end-to-end desktop test");
    wl_display_roundtrip(display);
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        double x, y;
        unsigned code, state;
        if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_double(x),
                                                            wl_fixed_from_double(y));
        } else if (sscanf(line, "button %u %u", &code, &state) == 2) {
            org_kde_kwin_fake_input_button(fake_input, code, state);
        } else if (sscanf(line, "key %u %u", &code, &state) == 2) {
            org_kde_kwin_fake_input_keyboard_key(fake_input, code, state);
        } else if (strncmp(line, "sync", 4) == 0) {
            if (wl_display_roundtrip(display) < 0)
                return 1;
            printf("ok\n");
            fflush(stdout);
            continue;
        } else {
            fprintf(stderr, "kwin_fake_input: cannot read \"%s\"\n", line);
            continue;
        }
        if (wl_display_flush(display) < 0)
            return 1;
    }
    wl_display_disconnect(display);
    return 0;
}
