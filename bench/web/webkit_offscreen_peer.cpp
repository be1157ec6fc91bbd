// The reference for the web page benchmark: the least a program does to show a page with
// WebKitGTK offscreen. It loads URL COUNT times in one web view (the same offscreen window,
// software drawing, the same size and zoom as ours) and prints, one line per load, the
// milliseconds from the load's start to the finished page's frame copied out (the last frame
// painted since the commit when the load finishes, or the first one after). With COUNT "-" it
// loads once for each line read on its input, and ends at the input's end.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::chrono::steady_clock::time_point g_start;
bool g_finished = false;
GtkWidget* g_window = nullptr;
WebKitWebView* g_web = nullptr;
const char* g_url = nullptr;
int g_left = 0;
double g_stay = 0;
bool g_stepped = false;

void startLoad() {
    g_finished = false;
    g_start = std::chrono::steady_clock::now();
    webkit_web_view_load_uri(g_web, g_url);
}

int g_damages = 0;

bool g_paintedSinceCommit = false;

// The finished page is on screen: copy it out, as a host drawing it elsewhere must.
void frameReady() {
    g_finished = false;
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(g_window));
    int w = gtk_widget_get_allocated_width(g_window), h = gtk_widget_get_allocated_height(g_window);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(image);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
    std::printf("%.3f\n", ms);
    std::fflush(stdout);
    if (g_stepped) return;  // the next load waits for its line
    if (--g_left > 0) {
        startLoad();
    } else if (g_stay > 0) {
        // Then the page stays on screen: how often it still reports damage.
        g_damages = 0;
        g_timeout_add(
            static_cast<guint>(g_stay * 1000),
            [](gpointer) -> gboolean {
                std::fprintf(stderr, "damage reports while static: %d\n", g_damages);
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    } else {
        gtk_main_quit();
    }
}

gboolean onDamage(GtkWidget*, GdkEvent*, gpointer) {
    ++g_damages;
    g_paintedSinceCommit = true;
    if (g_finished) frameReady();
    return FALSE;
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) g_paintedSinceCommit = false;
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_finished = true;
    // The page painted since its commit: that frame is the finished page. Otherwise wait for one.
    if (g_paintedSinceCommit)
        frameReady();
    else
        gtk_widget_queue_draw(GTK_WIDGET(g_web));
}

// A line on the input: one more load. Its end: the program ends.
gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    g_free(line);
    if (status == G_IO_STATUS_NORMAL) {
        startLoad();
        return G_SOURCE_CONTINUE;
    }
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s URL COUNT WIDTH_PX HEIGHT_PX [ZOOM [STAY_SECONDS]]\n", argv[0]);
        return 2;
    }
    setenv("GTK_OVERLAY_SCROLLING", "0", 0);  // as our web view: no scrollbar fades
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    g_url = argv[1];
    g_stepped = std::string_view(argv[2]) == "-";
    g_left = g_stepped ? 0 : std::atoi(argv[2]);
    g_window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(g_window), std::atoi(argv[3]), std::atoi(argv[4]));
    g_web = WEBKIT_WEB_VIEW(webkit_web_view_new());
    auto* settings = webkit_web_view_get_settings(g_web);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_javascript(settings, TRUE);
    if (argc > 5) webkit_web_view_set_zoom_level(g_web, std::atof(argv[5]));
    if (argc > 6) g_stay = std::atof(argv[6]);
    gtk_container_add(GTK_CONTAINER(g_window), GTK_WIDGET(g_web));
    g_signal_connect(g_window, "damage-event", G_CALLBACK(onDamage), nullptr);
    g_signal_connect(g_web, "load-changed", G_CALLBACK(onLoad), nullptr);
    gtk_widget_show_all(g_window);
    if (g_stepped) {
        GIOChannel* input = g_io_channel_unix_new(0);
        g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &onInput, nullptr);
        g_io_channel_unref(input);
    } else {
        startLoad();
    }
    gtk_main();
    return 0;
}
