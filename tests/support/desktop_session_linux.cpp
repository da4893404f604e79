#include "support/desktop_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/wait.h"

namespace quarn::test {

using namespace std::chrono_literals;

// ---- SpawnedProcess ----

SpawnedProcess::SpawnedProcess(const Options& options) {
    // Everything the child needs is built before the fork: only async-signal-safe calls follow it.
    std::vector<std::string> env_text;
    for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
    // These arrays only borrow pointers into options.argv and env_text, so neither may change
    // between here and the execve. Both end in a null pointer, as execve demands.
    std::vector<char*> argv, envp;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string output = options.output.empty() ? "/dev/null" : options.output.string();
    std::string cwd = options.cwd.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // dup2 of a descriptor onto itself changes nothing and would leave close-on-exec set, so a
        // descriptor that already is 3 has the flag cleared instead. In the other case the
        // duplicate starts without the flag and survives the execve.
        if (options.pass_as_fd3 == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else if (options.pass_as_fd3 >= 0) {
            ::dup2(options.pass_as_fd3, 3);
        } else {
            ::close(3);
        }
        // Opened before the chdir below, so a relative output path is resolved against the test's
        // own folder, not against cwd. O_APPEND keeps what an earlier process wrote to the same
        // file.
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        if (options.without_standard_streams) {
            ::close(1);
            ::close(2);
        } else {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // Nothing else of the test binary leaks into the child.
        for (int fd = 4; fd < 1024; ++fd) {
            if (fd != out || options.without_standard_streams) ::close(fd);
        }
        if (out > 3) ::close(out);
        // Exit code 126 tells a bad working folder apart from 127, which means the program could
        // not be executed. _exit skips the exit handlers and stream buffers copied from the test
        // binary. execve does not search PATH, so argv[0] has to be a path.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
}

// The group is killed even when the child itself has exited, to reach descendants that stayed in
// it. The blocking waitpid then leaves no zombie; it is skipped once wait_exit has reaped the
// child, because a process can be reaped only once.
SpawnedProcess::~SpawnedProcess() {
    kill_group();
    if (!exit_code_) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void SpawnedProcess::kill_group() {
    // A negative pid addresses the whole process group. Parent and child both call setpgid after
    // the fork, so the group exists whichever of them runs first.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

// Reaps the child at most once and keeps the result in exit_code_, from which later calls answer.
// The result is empty if the child is still running at the deadline.
std::optional<int> SpawnedProcess::wait_exit(std::chrono::milliseconds deadline) {
    wait_until(
        [&] {
            if (exit_code_) return true;
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs, which counts as not finished
            // yet.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // Death by a signal is reported the way shells do it: SIGKILL, signal 9, becomes 128 +
            // 9 = 137.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        deadline);
    return exit_code_;
}

// Not a pure query: if the child has just ended, this call reaps it and stores its exit code.
bool SpawnedProcess::running() { return !wait_exit(0ms); }

namespace {

// Reads one line that a child writes to the pipe it got as fd 3.
std::string read_line_from_child(int read_end, std::chrono::milliseconds deadline) {
    // On end of file or at the deadline the text gathered so far is returned, possibly empty, so a
    // caller cannot tell a cut-off line from a full one.
    std::string line;
    auto until = std::chrono::steady_clock::now() + deadline;
    ::fcntl(read_end, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < until) {
        char c;
        // One byte at a time, so that nothing after the newline is consumed. The pipe is
        // non-blocking, because a blocking read could outlast the deadline.
        ssize_t got = ::read(read_end, &c, 1);
        if (got == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (got == 0) {
            // End of file: no process holds the write end any more, usually because the child has
            // died. Waiting longer would be pointless.
            break;
        } else {
            // Normally the pipe is just empty. Other read errors take this path too and are
            // retried until the deadline.
            std::this_thread::sleep_for(5ms);
        }
    }
    return line;
}

// Nothing is inherited from the test's own environment, so a DISPLAY or bus address of the real
// desktop does not reach the servers started here.
std::map<std::string, std::string> plain_env() { return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}}; }

// Starts a server that announces itself with one line on fd 3 and stores that line in `line`. An
// empty line means that nothing was announced in time; the callers turn that into an exception.
std::unique_ptr<SpawnedProcess> start_reporting_child(std::vector<std::string> argv, std::string& line) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of other programs the test starts. This child gets the write
    // end all the same, through the fd 3 handling in SpawnedProcess.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    SpawnedProcess::Options options;
    options.argv = std::move(argv);
    options.env = plain_env();
    options.pass_as_fd3 = ends[1];
    // The parent's copy of the write end has to be closed straight after the start. While it
    // stayed open, a child that died early would never cause an end of file, and the read would
    // last the full ten seconds.
    auto child = std::make_unique<SpawnedProcess>(options);
    ::close(ends[1]);
    line = read_line_from_child(ends[0], 10s);
    ::close(ends[0]);
    return child;
}

}  // namespace

// ---- VirtualDisplay ----

VirtualDisplay::VirtualDisplay() {
    std::string number;
    // With -displayfd the server picks a free display number itself and writes it once it is
    // ready, so parallel test runs do not compete for a fixed number. A reported 7 becomes the
    // name ":7".
    server_ = start_reporting_child(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24"}, number);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
}

// ---- SessionBus ----

SessionBus::SessionBus(const std::filesystem::path& socket_folder) {
    // --nofork keeps the daemon as the direct child, so that its SpawnedProcess can kill and reap
    // it. The printed address is what clients need, since with dir= the daemon chooses the
    // socket's name within the folder.
    daemon_ = start_reporting_child({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--print-address=3", "--address=unix:dir=" + socket_folder.string()},
                                    address_);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

// Hands variables to the bus daemon, which gives them to services it starts by activation from
// then on. Programs that already run are not affected. Throws if the bus cannot be reached or
// rejects the call.
void SessionBus::update_activation_environment(const std::map<std::string, std::string>& variables) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GError* error = nullptr;
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, &error);
    if (!connection) {
        std::string reason = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot reach the session bus: " + reason);
    }
    // The builder lives on the stack and needs no clearing: g_variant_new takes its contents over
    // for "a{ss}", and the call in turn consumes the resulting floating variant.
    GVariantBuilder pairs;
    g_variant_builder_init(&pairs, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : variables) g_variant_builder_add(&pairs, "{ss}", name.c_str(), value.c_str());
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "UpdateActivationEnvironment", g_variant_new("(a{ss})", &pairs), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Released before the reply is checked, so that the failure path below does not leak the
    // connection.
    g_object_unref(connection);
    if (!reply) {
        std::string reason = error->message;
        g_error_free(error);
        throw std::runtime_error("the bus refused the environment: " + reason);
    }
    g_variant_unref(reply);
}

// ---- XWindows ----

XWindows::XWindows(const std::string& display) {
    // Windows come and go while they are looked at; a vanished one is simply skipped.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The handler above applies to the whole process, not just to this display. Xlib's default
    // handler would end the process at the first error, such as a query about a window that has
    // just closed.
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open display " + display);
}

XWindows::~XWindows() { XCloseDisplay(display_); }

namespace {

// Reads the UTF-8 title only. A property that is missing or has another type gives an empty
// string. The length is counted in 32-bit units, so 1024 allows for 4096 bytes.
std::string window_title(Display* display, Window window) {
    Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Tells whether the window asks the window manager to draw no decorations around it. A window
// without the property counts as decorated.
bool asks_for_no_frame(Display* display, Window window) {
    Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool undecorated = false;
    if (XGetWindowProperty(display, window, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib delivers 32-bit property items as C longs, which take eight bytes each on 64-bit
        // Linux, hence the cast to long. Flags 2 with decorations 0 gives true; flags 2 with
        // decorations 1, or flags 0, gives false. At least three items are needed before hints[2]
        // may be read.
        const auto* hints = reinterpret_cast<const long*>(data);
        // flags bit 1: the decorations field counts; decorations 0: none at all.
        undecorated = count >= 3 && (hints[0] & 2) && hints[2] == 0;
        XFree(data);
    }
    return undecorated;
}

}  // namespace

// Looks at the direct children of the root window only. A window that a window manager has placed
// inside a frame of its own is one level deeper and is not found here.
std::vector<XWindows::Info> XWindows::titled(const std::string& title) {
    std::vector<Info> found;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    // Waits until the server has handled what was sent earlier on this connection, so that the
    // listing reflects it.
    XSync(display_, False);
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        if (window_title(display_, children[i]) != title) continue;
        XWindowAttributes attributes;
        // The window may have closed since the tree was read; it is then left out.
        if (!XGetWindowAttributes(display_, children[i], &attributes)) continue;
        Info info;
        info.id = children[i];
        info.viewable = attributes.map_state == IsViewable;
        info.x = attributes.x;
        info.y = attributes.y;
        info.width = attributes.width;
        info.height = attributes.height;
        info.undecorated = asks_for_no_frame(display_, children[i]);
        // The size counts as fixed only if both limits are supplied and equal: minimum and maximum
        // 400x300 qualify, a minimum alone does not. Without size hints the field keeps its
        // default.
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints(display_, children[i], &hints, &supplied)) {
            info.fixed_size = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                              hints.min_width == hints.max_width && hints.min_height == hints.max_height;
        }
        found.push_back(info);
    }
    if (children) XFree(children);
    return found;
}

// Empty when no window has the title and also when several do, so a result always means one
// unambiguous window.
std::optional<XWindows::Info> XWindows::window(const std::string& title) {
    auto found = titled(title);
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

// Asks the program to close the window, as a window manager's close button does, instead of
// destroying it. The program may refuse or take its time; nothing is awaited here.
void XWindows::request_close(unsigned long id) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. It would sit in Xlib's buffer without the flush that follows.
    XSendEvent(display_, id, False, NoEventMask, &event);
    XFlush(display_);
}

// Reads from the root window, so the result is what the screen shows at that point, whichever
// window is on top. A failed read gives 0, which is the same value as black.
std::uint32_t XWindows::colour_at(int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    // Keeps the three 8-bit colour channels and drops whatever lies above them.
    return pixel & 0xffffff;
}

// Finds the rightmost column of a screen area that holds something clearly different from the
// background, for example where a text ends. The result is a screen coordinate: with x 100 and ink
// last seen in column 20 of the area it is 120. It is -1 for an empty area, a failed read or no
// ink.
int XWindows::last_inked_column(int x, int y, int width, int height, std::uint32_t background) {
    if (width <= 0 || height <= 0) return -1;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return -1;
    auto differs = [&](std::uint32_t pixel) {
        // The channel that differs most decides. Against a background of 0xffffff, 0xe0ffff
        // differs by 31 and is ignored, while 0xc0ffff differs by 63 and counts.
        int most = 0;
        for (int shift : {0, 8, 16}) {
            int a = static_cast<int>((pixel >> shift) & 0xff), b = static_cast<int>((background >> shift) & 0xff);
            most = std::max(most, std::abs(a - b));
        }
        return most > 40;  // anti-aliased edges of text are fainter; the text itself is not
    };
    int found = -1;
    // Going from right to left, the first hit is the answer; setting found also ends the outer
    // loop.
    for (int column = width - 1; column >= 0 && found < 0; --column) {
        for (int row = 0; row < height; ++row) {
            if (differs(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xffffff)) {
                found = x + column;
                break;
            }
        }
    }
    XDestroyImage(image);
    return found;
}

// Binds a character to a key that has no symbol yet, so that it can be typed although the layout
// lacks it. Existing keys keep their meaning. The change is made in the X server and thus holds
// for all its clients. Each call uses up one spare key.
void XWindows::add_key_for(char32_t character) {
    // Latin-1 keysyms are the code points themselves; the rest of Unicode is offset.
    KeySym wanted = character <= 0xff ? KeySym{character} : KeySym{0x01000000u | character};
    int first = 0, last = 0, per_key = 0;
    XDisplayKeycodes(display_, &first, &last);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per_key);
    if (!map) throw std::runtime_error("cannot read the keyboard map");
    // Zero can stand for "none found", because X keycodes start at 8.
    int spare = 0;
    for (int key = first; key <= last && !spare; ++key) {
        // The map is one flat array with per_key symbols for each key. If first is 8 and per_key
        // is 7, key 10 starts at index 14.
        const KeySym* symbols = map + static_cast<std::ptrdiff_t>(key - first) * per_key;
        if (std::all_of(symbols, symbols + per_key, [](KeySym symbol) { return symbol == NoSymbol; })) spare = key;
    }
    XFree(map);
    if (!spare) throw std::runtime_error("no spare key in the keyboard map");
    XChangeKeyboardMapping(display_, spare, 1, &wanted, 1);
    // Returns only after the server has processed the new mapping, so key events sent next already
    // find it.
    XSync(display_, False);
}

// ---- TrayHost ----

namespace {

// GIO checks incoming calls against this description, and only declared methods and properties
// with matching arguments reach the handlers in State. The two have to be changed together.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// An item "demo" lives at /org/ayatana/NotificationItem/demo, and its menu one level below at
// /Menu.
std::string item_path(const std::string& item_id) { return "/org/ayatana/NotificationItem/" + item_id; }

}  // namespace

// Shared between the test's thread and the watcher's thread. The static handlers run on the
// watcher's thread and receive the State as their data pointer, so it has to stay in place until
// that thread is joined.
struct TrayHost::State {
    std::mutex mutex;  // guards items and owned
    std::condition_variable changed;
    std::vector<std::string> items;  // bus names of the registered items
    bool owned = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* serving = nullptr;  // the watcher's connection, used on its thread
    GDBusConnection* calling = nullptr;  // the test's connection for synchronous calls
    std::thread thread;

    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            std::lock_guard lock(self->mutex);
            // The sender's bus name is kept and the call's argument ignored, since later calls are
            // addressed to that name. Entries are never removed, and an item that registers twice
            // appears twice.
            self->items.emplace_back(sender);
            self->changed.notify_all();
        }
        // Both methods get an empty reply; without one the caller would wait until its timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::string property = name;
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // The only declared property left is the list of registered items.
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex);
        for (const auto& item : self->items) g_variant_builder_add(&names, "s", item.c_str());
        return g_variant_builder_end(&names);
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mutex);
        self->owned = true;
        self->changed.notify_all();
    }
};

TrayHost::TrayHost(const std::string& bus_address) : state_(std::make_unique<State>()) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // A separate connection for the test's blocking calls, so that they never depend on the
    // watcher's loop.
    state_->calling = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
    if (!state_->calling) throw std::runtime_error("cannot reach the session bus");
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
    State* state = state_.get();
    state_->thread = std::thread([state, bus_address, flags] {
        // GIO delivers callbacks to the context that is the thread's default when an object is
        // registered or a name requested. This therefore has to precede both; otherwise the
        // handlers would wait for a default loop that the test may not run.
        g_main_context_push_thread_default(state->context);
        state->serving = g_dbus_connection_new_for_address_sync(bus_address.c_str(), flags, nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
        static const GDBusInterfaceVTable vtable = {State::on_method, State::on_property, nullptr, {}};
        g_dbus_connection_register_object(state->serving, "/StatusNotifierWatcher", node->interfaces[0], &vtable, state,
                                          nullptr, nullptr);
        // The name is requested only after the object is registered, so a program that sees the
        // name appear finds the object already there.
        guint owner =
            g_bus_own_name_on_connection(state->serving, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         State::on_name_acquired, nullptr, state, nullptr);
        g_main_loop_run(state->loop);
        // Reached once the destructor has stopped the loop. The clean-up is done on the thread
        // that did the set-up, before its context is popped.
        g_bus_unown_name(owner);
        g_dbus_node_info_unref(node);
        g_object_unref(state->serving);
        g_main_context_pop_thread_default(state->context);
    });
    // Programs started after this return find a watcher on the bus. The condition checks owned
    // itself, so a name acquired before the wait begins is not missed.
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, 10s, [&] { return state_->owned; }))
        throw std::runtime_error("the tray host did not get its bus name");
}

TrayHost::~TrayHost() {
    // The quit runs as a callback inside the loop. The loop is sure to be running by now, since
    // the constructor returns only after on_name_acquired was dispatched by it.
    g_main_context_invoke(
        state_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state_->loop);
    // The thread uses the loop, the context and the State to its very end, so it has to be joined
    // before they are released.
    state_->thread.join();
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
    g_object_unref(state_->calling);
}

// Gives the bus name of the item that registered first, at once if there already is one. Repeated
// calls give the same name, even when more items have registered since.
std::optional<std::string> TrayHost::wait_for_item(std::chrono::milliseconds deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, deadline, [&] { return !state_->items.empty(); })) return std::nullopt;
    return state_->items.front();
}

// Fetches all properties in one call but keeps only strings and object paths; icons in pixel form,
// flags and numbers are left out. A failed call gives an empty map.
std::map<std::string, std::string> TrayHost::item_properties(const std::string& owner, const std::string& item_id) {
    std::map<std::string, std::string> properties;
    GVariant* reply = g_dbus_connection_call_sync(
        state_->calling, owner.c_str(), item_path(item_id).c_str(), "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return properties;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{sv})", &iter);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // The loop function releases the previous value on each round, and name is only borrowed from
    // the reply, so anything kept has to be copied, as the map does.
    while (g_variant_iter_loop(iter, "{&sv}", &name, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            properties[name] = g_variant_get_string(value, nullptr);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return properties;
}

namespace {

// Turns one layout node of id, properties and children into a MenuEntry and calls itself for the
// children, so the whole tree is copied and the reply can be released afterwards.
MenuEntry read_entry(GVariant* layout) {
    MenuEntry entry;
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
    entry.id = id;
    // A menu sends only properties that differ from their defaults, so an absent type means
    // "standard" and an absent enabled means true.
    entry.type = "standard";
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const gchar* text = nullptr;
    if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
    if (g_variant_dict_lookup(&dict, "type", "&s", &text)) entry.type = text;
    if (g_variant_dict_lookup(&dict, "children-display", "&s", &text))
        entry.has_submenu = std::string(text) == "submenu";
    gboolean enabled = TRUE;
    if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) entry.enabled = enabled;
    g_variant_dict_clear(&dict);
    gsize count = g_variant_n_children(children);
    for (gsize i = 0; i < count; ++i) {
        // Each child is wrapped in a variant of its own. Both the wrapper and its content come
        // with a reference that has to be given back.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        entry.children.push_back(read_entry(child));
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return entry;
}

}  // namespace

// Reads the complete menu tree and returns its top-level entries. A failed call gives an empty
// list, just like a menu without entries.
std::vector<MenuEntry> TrayHost::menu(const std::string& owner, const std::string& item_id) {
    GVariantBuilder wanted;
    g_variant_builder_init(&wanted, G_VARIANT_TYPE("as"));
    // Parent 0 is the root, depth -1 means all levels, and the empty name list asks for every
    // property.
    GVariant* reply =
        g_dbus_connection_call_sync(state_->calling, owner.c_str(), (item_path(item_id) + "/Menu").c_str(),
                                    "com.canonical.dbusmenu", "GetLayout", g_variant_new("(iias)", 0, -1, &wanted),
                                    G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return {};
    // Child 0 of the reply is the layout's revision number; the tree itself is child 1.
    GVariant* root = g_variant_get_child_value(reply, 1);
    MenuEntry top = read_entry(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return top.children;
}

// Sends the event a tray would send for a chosen entry; entry_id is the id that menu() reported.
// It waits up to five seconds for the answer, and a failed call passes silently.
void TrayHost::click(const std::string& owner, const std::string& item_id, int entry_id) {
    GVariant* reply = g_dbus_connection_call_sync(
        state_->calling, owner.c_str(), (item_path(item_id) + "/Menu").c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// Goes to the item itself, not to its menu, with 0,0 as the pointer position. Failures are silent
// here as well.
void TrayHost::secondary_activate(const std::string& owner, const std::string& item_id) {
    GVariant* reply = g_dbus_connection_call_sync(
        state_->calling, owner.c_str(), item_path(item_id).c_str(), "org.kde.StatusNotifierItem", "SecondaryActivate",
        g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// ---- processes ----

namespace {

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself contain spaces and parentheses, so the last one is the
    // reliable mark. From "42 (a) b) S 7" the rest is "S 7" and the parent 7. A process that has
    // ended gives no text and thus 0.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // After "pid (comm) " come the state and then the parent's id.
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

}  // namespace

// Returns root followed by its descendants, nearer generations first. The list of pids is taken
// once at the start, so processes born later are missed.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) all.push_back(std::stoi(name));
    }
    std::vector<pid_t> tree = {root};
    // The list grows while it is walked, which is how grandchildren are reached: with 11 a child
    // of 10 and 12 a child of 11, root 10 yields 10, 11, 12. An index is used because push_back
    // may move the elements.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (pid_t pid : all) {
            if (parent_of(pid) == tree[i]) tree.push_back(pid);
        }
    }
    return tree;
}

// The process's proportional share of memory: pages shared by several processes are divided among
// them, so the values of a process tree can be added up. Gives 0 if the file cannot be read.
long pss_kb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        // Skips the rest of the line, with key merely as a buffer, so that the next word read is
        // the first one of a line.
        std::getline(rollup, key);
    }
    return 0;
}

// The kernel cuts this name to 15 characters, so a longer program name has to be compared in its
// shortened form. Empty for a process that is gone.
std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace quarn::test
