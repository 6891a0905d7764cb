// The bird as the bird window holds it: a transparent, undecorated GTK window of
// (88 + size) x (58 + size) with one WebKitGTK view whose page places one bird
// element 40 px from the left and 36 px from the top. The page's files come
// from web/ on disk through a secure custom scheme, as in the program.
//
//   bird_window_probe --web DIR [--size N] [--state S] [--variant bird|empty|paused|hidden|floor]
//                     [--settle SECONDS] [--seconds SECONDS] [--also-pids PID,PID] [--fps N]
//
// After the settle time it measures, over the given seconds, the CPU time of
// this process and every process under it (WebKit's web and network processes
// included) and of the other processes named, the bird's frames drawn and the
// page's frame callbacks, and prints one line:
//   cpu-percent P other-cpu-percent Q draws-per-s D callbacks-per-s C max-pending M
// "paused" and "hidden" stop the bird after its first drawn frame; "empty" is
// the page without a bird; "floor" is a bare WebGL2 canvas of the bird's size
// cleared N times a second, what any animation here costs at least.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtk/gtk.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

// Defaults apply to options not given; web has none and is required. settle and seconds are
// durations in seconds, and fps matters to the floor variant alone.
struct Options {
    std::string web;
    int size { 112 };
    std::string state { "idle" };
    std::string variant { "bird" };
    double settle { 10 };
    double seconds { 20 };
    double fps { 12 };
    std::vector<long> others;
};

// Running totals at one moment, not rates. The CPU half is filled by sample_cpu at once, the page
// half later by the script callback in read_page.
struct Sample {
    double tree_ms { 0 };
    double other_ms { 0 };
    double draws { 0 };
    double callbacks { 0 };
};

// Counts the page's frame callbacks (and how many wait at once) and the rig's
// draws, from before any other script runs.
constexpr std::string_view probe_js = R"(
(() => {
  const counts = { callbacks: 0, draws: 0, maxPending: 0 };
  const live = new Set();
  const request = window.requestAnimationFrame.bind(window);
  const cancel = window.cancelAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    const id = request((time) => { live.delete(id); counts.callbacks += 1; callback(time); });
    live.add(id);
    counts.maxPending = Math.max(counts.maxPending, live.size);
    return id;
  };
  window.cancelAnimationFrame = (id) => { live.delete(id); cancel(id); };
  window.zelvoBench = () => JSON.stringify(counts);
  window.zelvoBenchReset = () => { counts.maxPending = live.size; };
  const query = new URLSearchParams(location.search);
  const variant = query.get('variant');
  // The floor of any animation here: a bare WebGL2 canvas of the bird's size,
  // cleared to a new colour at the given rate, paced as the bird paces its frames.
  if (variant === 'floor') {
    addEventListener('DOMContentLoaded', () => {
      const size = Number(query.get('size'));
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = size;
      canvas.style.cssText = `position: absolute; left: 40px; top: 36px; width: ${size}px; height: ${size}px`;
      document.body.append(canvas);
      const gl = canvas.getContext('webgl2', { alpha: true, premultipliedAlpha: true, antialias: false,
        preserveDrawingBuffer: true });
      let n = 0;
      const frame = () => {
        n += 1;
        counts.draws += 1;
        gl.clearColor((n % 7) / 14, 0.3, 0.5, 0.5);
        gl.clear(gl.COLOR_BUFFER_BIT);
        setTimeout(() => requestAnimationFrame(frame), Math.max(0, 1000 / Number(query.get('fps')) - 8));
      };
      requestAnimationFrame(frame);
    });
    return;
  }
  customElements.whenDefined('zelvo-mascot').then(() => {
    const rig = globalThis.ZelvoPainting.Rig.prototype;
    const draw = rig.draw;
    let stopped = false;
    rig.draw = function (...args) {
      counts.draws += 1;
      const result = draw.apply(this, args);
      if (!stopped && (variant === 'paused' || variant === 'hidden')) {
        stopped = true;
        const bird = document.getElementById('zelvo');
        setTimeout(() => variant === 'paused' ? bird.setPaused(true) : bird.setAttribute('hidden', ''), 0);
      }
      return result;
    };
  });
})();
)";

// Builds the document for one variant. The probe script's tag stands before the component's, so
// its requestAnimationFrame wrapper is in place when the component loads. The empty and floor
// variants leave out both the element and its script; paused and hidden get the same markup as
// bird, since the probe script stops those after the first draw. The policy admits scripts by
// 'self' alone, which is why the probe is a served file and not inline.
std::string page_html(Options const& o)
{
    bool bare = o.variant == "empty" || o.variant == "floor";
    std::string bird = bare ? std::string()
                            : "<zelvo-mascot id=\"zelvo\" crop=\"mascot\" size=\"" + std::to_string(o.size)
            + "\" colorway=\"blue\" state=\"" + o.state + "\" count=\"0\" interactive></zelvo-mascot>";
    std::string script = bare ? std::string() : "<script src=\"/zelvo/zelvo-mascot.js\"></script>";
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self'; "
           "style-src 'self' 'unsafe-inline'; img-src 'self'; base-uri 'none'; form-action 'none'\">"
           "<title>Zelvo</title><style>html, body { margin: 0; background: transparent; overflow: hidden; "
           "user-select: none; } #zelvo { position: absolute; left: 40px; top: 36px; }</style>"
           "<script src=\"/bench/probe.js\"></script>"
        + script + "</head><body>" + bird + "</body></html>";
}

char const* mime_of(std::string_view path)
{
    if (path.ends_with(".js"))
        return "text/javascript";
    if (path.ends_with(".webp"))
        return "image/webp";
    if (path.ends_with(".html"))
        return "text/html";
    return "application/octet-stream";
}

struct Server {
    Options const* options;
    std::string page;
};

// g_bytes_new copies the body, so callers may pass a temporary such as text.str(), although WebKit
// reads the stream after this function has returned. The two unrefs drop this function's own
// references.
void finish(WebKitURISchemeRequest* request, std::string const& body, char const* mime)
{
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), mime);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Answers from one of three sources: the page built in memory, the probe script compiled in, or a
// file under the web folder. Each branch must end the request, with a body or an error, or the
// page would go on waiting for the resource.
void serve(WebKitURISchemeRequest* request, gpointer data)
{
    auto* server = static_cast<Server*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    // The path comes without the query string, so page.html?variant=floor&size=112 matches here
    // too; the probe script reads those values from location.search.
    if (path == "/bench/page.html")
        return finish(request, server->page, "text/html");
    if (path == "/bench/probe.js")
        return finish(request, std::string(probe_js), "text/javascript");
    // Only plain paths under web/.
    if (path.find("..") != std::string::npos || path.empty() || path[0] != '/') {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::ifstream file(server->options->web + path, std::ios::binary);
    if (!file) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::stringstream text;
    text << file.rdbuf();
    finish(request, text.str(), mime_of(path));
}

// The CPU in milliseconds of each process and of its children that have ended
// (utime + stime + cutime + cstime), and each one's parent: a tree's sum then
// keeps the time of a child that ended between two samples.
void read_processes(std::map<long, long>& parent, std::map<long, double>& cpu_ms)
{
    // The kernel counts in clock ticks; at 100 ticks a second, for instance, one tick is 10 ms.
    double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* proc = opendir("/proc");
    if (!proc)
        return;
    while (dirent* entry = readdir(proc)) {
        // Process folders have numeric names; others, such as self or meminfo, turn into 0 and are
        // skipped.
        long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        // A process can exit between the listing and this read; it is then left out of both maps.
        if (!std::getline(stat, line))
            continue;
        // The second field is the command name in parentheses, which may itself contain spaces and
        // parentheses, so the fields are counted from the last closing one.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping the parenthesis and the space makes f[0] the state and f[1] the parent's id;
        // f[11] to f[14] are then utime, stime, cutime and cstime, so 15 fields are enough.
        std::istringstream fields(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string s; fields >> s && f.size() < 15;)
            f.push_back(s);
        if (f.size() < 15)
            continue;
        parent[pid] = std::strtol(f[1].c_str(), nullptr, 10);
        double ticks = 0;
        for (int i = 11; i < 15; ++i)
            ticks += std::strtod(f[i].c_str(), nullptr);
        cpu_ms[pid] = ticks * tick_ms;
    }
    closedir(proc);
}

void sample_cpu(Options const& o, Sample& s)
{
    std::map<long, long> parent;
    std::map<long, double> cpu;
    read_processes(parent, cpu);
    long self = getpid();
    s.tree_ms = 0;
    s.other_ms = 0;
    for (auto const& [pid, ms] : cpu) {
        // Climbs from the process through its parents until it meets this one; this process itself
        // matches at once. The climb ends without a match at pid 1 or at a parent absent from the
        // map, where 0 stops the loop. With this process as 500, a web process 620 whose parent is
        // 500 is added on the second step.
        for (long p = pid; p > 1; p = parent.contains(p) ? parent[p] : 0) {
            if (p == self) {
                s.tree_ms += ms;
                break;
            }
        }
        // Separate from the climb, so a listed process that also belongs to the tree is counted in
        // both sums.
        if (std::find(o.others.begin(), o.others.end(), pid) != o.others.end())
            s.other_ms += ms;
    }
}

// State of the single measurement, shared by the timers and the script callbacks, which both run
// on the main loop's thread and need no lock. ended_us doubles as the phase mark: zero until the
// measured period is over.
struct Run {
    Options options;
    WebKitWebView* view { nullptr };
    Sample start;
    Sample end;
    gint64 started_us { 0 };
    gint64 ended_us { 0 };
    double max_pending { 0 };
};

// Finds one number in the flat object that JSON.stringify writes, which has no space after the
// colon. The 3 covers two quotes and the colon: in {"callbacks":240,"draws":120} the key draws
// puts strtod at 120, where it stops at the brace. An absent key, as in {}, gives 0.
double number_after(std::string const& json, std::string const& key)
{
    auto at = json.find("\"" + key + "\":");
    return at == std::string::npos ? 0 : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Asks the page for its counters; the answer arrives later through the main loop, so nothing is
// stored yet on return. It is called once at each end of the measured period, and the callback of
// the second call prints the result and quits. run must stay alive until then.
void read_page(Run* run)
{
    webkit_web_view_evaluate_javascript(
        run->view, "window.zelvoBench ? window.zelvoBench() : '{}'", -1, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* run = static_cast<Run*>(data);
            JSCValue* value
                = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
            std::string json;
            if (value) {
                char* text = jsc_value_to_string(value);
                json = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            bool last = run->ended_us != 0;
            Sample& s = last ? run->end : run->start;
            s.draws = number_after(json, "draws");
            s.callbacks = number_after(json, "callbacks");
            // draws and callbacks go on counting and are subtracted later, but a maximum can't be
            // subtracted. The page therefore restarts it from the number now waiting, which keeps
            // the burst of loading out of max-pending.
            if (!last) {
                webkit_web_view_evaluate_javascript(run->view,
                    "window.zelvoBenchReset && window.zelvoBenchReset()", -1, nullptr, nullptr, nullptr,
                    nullptr, nullptr);
                return;
            }
            run->max_pending = number_after(json, "maxPending");
            double seconds = static_cast<double>(run->ended_us - run->started_us) / 1e6;
            // Milliseconds of CPU per second of wall time, divided by 10, are percent of one core:
            // 500 ms over 20 s is 25 ms a second, or 2.50. Several busy cores can push it above
            // 100.
            std::printf("cpu-percent %.2f other-cpu-percent %.2f draws-per-s %.2f callbacks-per-s %.2f "
                        "max-pending %.0f\n",
                (run->end.tree_ms - run->start.tree_ms) / seconds / 10.0,
                (run->end.other_ms - run->start.other_ms) / seconds / 10.0,
                (run->end.draws - run->start.draws) / seconds,
                (run->end.callbacks - run->start.callbacks) / seconds, run->max_pending);
            std::fflush(stdout);
            gtk_main_quit();
        },
        run);
}

// Reads options in pairs of name and value and fails on an unknown name or when --web is missing
// or empty. Later pairs overwrite earlier ones, except --also-pids, which adds to the list.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--web")
            o.web = value;
        else if (key == "--size")
            o.size = std::max(16, std::atoi(value.c_str()));
        else if (key == "--state")
            o.state = value;
        else if (key == "--variant")
            o.variant = value;
        else if (key == "--settle")
            o.settle = std::strtod(value.c_str(), nullptr);
        else if (key == "--fps")
            o.fps = std::strtod(value.c_str(), nullptr);
        else if (key == "--seconds")
            o.seconds = std::strtod(value.c_str(), nullptr);
        else if (key == "--also-pids") {
            // Entries that don't start with a positive number are dropped: 812,x,-4 leaves 812.
            std::istringstream list(value);
            for (std::string pid; std::getline(list, pid, ',');)
                if (long n = std::strtol(pid.c_str(), nullptr, 10); n > 0)
                    o.others.push_back(n);
        } else
            return false;
    }
    return !o.web.empty();
}

} // namespace

int main(int argc, char** argv)
{
    // Static because the timer callbacks below have no captures, as GLib's C function pointers
    // require, yet need to reach it.
    static Run run;
    if (!parse(argc, argv, run.options)) {
        std::fprintf(stderr,
            "usage: bird_window_probe --web DIR [--size N] [--state S] "
            "[--variant bird|empty|paused|hidden|floor] [--settle S] [--seconds S] [--also-pids P,P] [--fps "
            "N]\n");
        return 2;
    }
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    static Server server { &run.options, page_html(run.options) };
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "zelvo", serve, &server, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "zelvo");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    // For the default size of 112 this gives 200 x 170: 40 px left of the bird and 48 right of it,
    // 36 above and 22 below.
    int width = 88 + run.options.size;
    int height = 58 + run.options.size;
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    // Clears the window to full transparency. The SOURCE operator replaces pixels, whereas the
    // default OVER with alpha 0 would leave them as they were. Returning FALSE lets GTK go on and
    // draw the view.
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return FALSE;
    }),
        nullptr);

    run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GdkRGBA clear { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(run.view, &clear);
    gtk_widget_set_size_request(GTK_WIDGET(run.view), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    std::string url = "zelvo://localhost/bench/page.html?variant=" + run.options.variant
        + "&size=" + std::to_string(run.options.size) + "&fps=" + std::to_string(run.options.fps);
    webkit_web_view_load_uri(run.view, url.c_str());
    gtk_widget_show_all(window);

    // The settle time runs from here and so includes loading the page. The second timer is created
    // inside the first callback, so the measured period starts after settling whatever the two
    // lengths are. Both return G_SOURCE_REMOVE and thus fire once.
    g_timeout_add(
        static_cast<guint>(run.options.settle * 1000),
        +[](gpointer) -> gboolean {
            run.started_us = g_get_monotonic_time();
            sample_cpu(run.options, run.start);
            read_page(&run);
            g_timeout_add(
                static_cast<guint>(run.options.seconds * 1000),
                +[](gpointer) -> gboolean {
                    // Set before read_page, whose callback takes a nonzero value as the sign to
                    // print and quit.
                    run.ended_us = g_get_monotonic_time();
                    sample_cpu(run.options, run.end);
                    read_page(&run);
                    return G_SOURCE_REMOVE;
                },
                nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
