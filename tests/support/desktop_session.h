#pragma once
// What end-to-end tests of the desktop program need: real child processes, a virtual X display
// of their own, a private session bus with a stand-in tray host, and a look at X windows.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace quarn::test {

// One child process in a process group of its own; killed with its group when dropped.
class SpawnedProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;  // the child's whole environment
        std::filesystem::path cwd;
        std::filesystem::path output;           // stdout and stderr go here (appended); /dev/null when empty
        bool without_standard_streams = false;  // start with stdout and stderr closed
        int pass_as_fd3 = -1;                   // a descriptor the child gets as fd 3
    };
    explicit SpawnedProcess(const Options& options);
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;
    ~SpawnedProcess();

    pid_t pid() const { return pid_; }
    // The exit code once the child has ended (a signal counts as 128 + its number); std::nullopt
    // while it still runs after `deadline`.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline);
    bool running();
    void kill_group();

private:
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// Xvfb on a display number it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay();
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<SpawnedProcess> server_;
    std::string name_;
};

// A private session bus, its socket in `socket_folder`: the daemon's default, /tmp, would keep
// the socket file of every daemon that was killed.
class SessionBus {
public:
    explicit SessionBus(const std::filesystem::path& socket_folder);
    const std::string& address() const { return address_; }
    // Sets variables for the services the bus starts on demand (such as the accessibility bus).
    void update_activation_environment(const std::map<std::string, std::string>& variables);

private:
    std::unique_ptr<SpawnedProcess> daemon_;
    std::string address_;
};

// Top-level X windows as a window manager would see them (no manager runs).
class XWindows {
public:
    explicit XWindows(const std::string& display);
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;
    ~XWindows();

    struct Info {
        unsigned long id = 0;
        bool viewable = false;
        int x = 0, y = 0, width = 0, height = 0;
        bool undecorated = false;  // asks the manager for no frame (Motif hints)
        bool fixed_size = false;   // minimum size equals maximum size
    };
    // Every top-level window with this exact title.
    std::vector<Info> titled(const std::string& title);
    // The one window with this title; std::nullopt when there is none.
    std::optional<Info> window(const std::string& title);
    // Asks the window to close as a manager's close button does (WM_DELETE_WINDOW).
    void request_close(unsigned long id);
    // The colour on screen at a point of the root window, as 0xRRGGBB.
    std::uint32_t colour_at(int x, int y);
    // The rightmost column of a rectangle of the screen holding a pixel that stands out from
    // `background` (text drawn there, say); -1 when none does.
    int last_inked_column(int x, int y, int width, int height, std::uint32_t background);
    // Gives a character a key of its own in the keyboard map, for the display's life. xdotool
    // types a character that has no key by binding a spare key for a moment, and a program that
    // reads the changed map late, under load, finds the key unbound again and drops the
    // character. Call it before the program starts.
    void add_key_for(char32_t character);

private:
    ::_XDisplay* display_ = nullptr;
};

// One item of a tray menu as exported over com.canonical.dbusmenu.
struct MenuEntry {
    int id = 0;
    std::string type;  // "standard" or "separator"
    std::string label;
    bool enabled = true;
    bool has_submenu = false;
    std::vector<MenuEntry> children;
};

// A stand-in tray host: owns org.kde.StatusNotifierWatcher on the bus, so indicators register
// with it, and reaches the registered item and its menu.
class TrayHost {
public:
    explicit TrayHost(const std::string& bus_address);
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    ~TrayHost();

    // The bus name of the first item that registered, once one has (within `deadline`).
    std::optional<std::string> wait_for_item(std::chrono::milliseconds deadline);
    // The item's properties (Id, Title, IconName, IconThemePath, Status) as text.
    std::map<std::string, std::string> item_properties(const std::string& owner, const std::string& item_id);
    std::vector<MenuEntry> menu(const std::string& owner, const std::string& item_id);
    void click(const std::string& owner, const std::string& item_id, int entry_id);
    void secondary_activate(const std::string& owner, const std::string& item_id);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Every process below `root`, itself included.
std::vector<pid_t> process_tree(pid_t root);
// The proportional set size of a process in kB, from /proc/PID/smaps_rollup; 0 when unreadable.
long pss_kb(pid_t pid);
std::string process_name(pid_t pid);

}  // namespace quarn::test
