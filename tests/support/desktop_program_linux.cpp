#include "support/desktop_program.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/settings_store.h"
#include "shell/app_identity.h"
#include "support/loopback.h"
#include "support/wait.h"

namespace quarn::test {

namespace {

// Bytes past the value's own four are zero: shifting a 32-bit value by 32 bits or more is undefined.
void append_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i, value >>= 8) out += static_cast<char>(value & 0xff);
}

std::filesystem::path probe_page() { return std::filesystem::path(QUARN_SOURCE_DIR) / "tests/shell/pages/probe.html"; }

}  // namespace

std::string icon_file_bytes(int size, unsigned char red, unsigned char green, unsigned char blue) {
    const auto side = static_cast<std::uint32_t>(size);
    // The mask has one bit per pixel, each row padded to a multiple of 32 bits: 32 pixels take 4
    // bytes, 33 take 8.
    const std::uint32_t mask_row = ((side + 31) / 32) * 4;
    // Header, colour rows and mask rows. For size 32: 40 + 4096 + 128 = 4264 bytes.
    const std::uint32_t image_bytes = 40 + side * side * 4 + mask_row * side;
    std::string out;
    append_le(out, 0, 2);  // reserved
    append_le(out, 1, 2);  // an icon
    append_le(out, 1, 2);  // one image
    // Width and height have one byte each, and the format reads 0 as 256, which is what 256 % 256
    // gives.
    out += static_cast<char>(size % 256);
    out += static_cast<char>(size % 256);
    append_le(out, 0, 2);   // no palette, reserved
    append_le(out, 1, 2);   // planes
    append_le(out, 32, 2);  // bits per pixel
    append_le(out, image_bytes, 4);
    // 6 bytes of file header plus 16 for the single directory entry.
    append_le(out, 22, 4);  // where the image starts
    append_le(out, 40, 4);  // BITMAPINFOHEADER
    append_le(out, side, 4);
    // An icon's bitmap header counts both layers, so a 32-pixel image states a height of 64.
    append_le(out, side * 2, 4);  // colour rows plus mask rows
    append_le(out, 1, 2);
    append_le(out, 32, 2);
    append_le(out, 0, 4);
    append_le(out, side * side * 4, 4);
    append_le(out, 0, 16);
    for (std::uint32_t i = 0; i < side * side; ++i) {
        // Pixels are stored blue, green, red, alpha. As all have the same colour, the bottom-up
        // row order of bitmaps does not matter here.
        out += static_cast<char>(blue);
        out += static_cast<char>(green);
        out += static_cast<char>(red);
        out += static_cast<char>(0xff);
    }
    // Zero mask bits leave every pixel opaque, in agreement with the alpha of 0xff.
    out.append(mask_row * side, '\0');
    return out;
}

void DesktopProgramTest::SetUp() {
    SandboxTest::SetUp();
    // Serves as XDG_RUNTIME_DIR, which must be accessible to its owner alone, hence the mode 0700.
    // The session bus keeps its socket here, so the folder has to exist before the bus starts.
    std::filesystem::create_directories(root() / "run");
    ::chmod((root() / "run").c_str(), 0700);
    display_ = std::make_unique<VirtualDisplay>();
    bus_ = std::make_unique<SessionBus>(root() / "run");
    windows_ = std::make_unique<XWindows>(display_->name());
    // Chosen once per test, so that several programs started in it get the same port by default.
    port_ = free_loopback_port();
    write_file(resources() / "index.html", read_file(probe_page()));
    write_file(resources() / "logo.ico", icon_file_bytes(32, 0x33, 0x66, 0xcc));

    // A browser and file manager that write down what they were asked to open.
    std::filesystem::path opener = root() / "open-uri.sh";
    write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root() / "opened.txt").string() + "'\n");
    ::chmod(opener.c_str(), 0755);
    // This folder and the one of mimeapps.list below have to match XDG_DATA_HOME and
    // XDG_CONFIG_HOME in program_environment, or the desktop entry is not found.
    write_file(home() / ".local/share/applications/quarn-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + opener.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;\n");
    write_file(home() / ".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=quarn-test-opener.desktop\n"
               "x-scheme-handler/https=quarn-test-opener.desktop\ninode/directory=quarn-test-opener.desktop\n");
}

void DesktopProgramTest::TearDown() {
    // The logs lie in the sandbox, so they are printed before SandboxTest::TearDown.
    if (HasFailure()) {
        std::cerr << "---- program output ----\n"
                  << read_file(log_file()) << "---- tools ----\n"
                  << read_file(root() / "tools.log") << "------------------------\n";
    }
    // Users go before what they use: the tray host before its bus, the X connection before its
    // display.
    tray_host_.reset();
    windows_.reset();
    bus_.reset();
    display_.reset();
    SandboxTest::TearDown();
}

TrayHost& DesktopProgramTest::tray_host() {
    if (!tray_host_) tray_host_ = std::make_unique<TrayHost>(bus_->address());
    return *tray_host_;
}

std::map<std::string, std::string> DesktopProgramTest::program_environment() const {
    // This is the child's whole environment, with nothing inherited from the test runner.
    // LOCALAPPDATA has to agree with settings_folder(), where the tests look for config.json.
    return {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", home().string()},
        {"LOCALAPPDATA", (root() / "LocalAppData").string()},
        {"APPDATA", (root() / "AppData").string()},
        {"XDG_CONFIG_HOME", (home() / ".config").string()},
        {"XDG_DATA_HOME", (home() / ".local/share").string()},
        {"XDG_CACHE_HOME", (home() / ".cache").string()},
        {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
        {"XDG_RUNTIME_DIR", (root() / "run").string()},
        {"DISPLAY", display_->name()},
        {"GDK_BACKEND", "x11"},
        {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
        {"NO_AT_BRIDGE", "1"},
        {"LANG", "C.UTF-8"},
        {"QUARN_WAKEUP_PORT", std::to_string(port_)},
    };
}

std::unique_ptr<SpawnedProcess> DesktopProgramTest::start_program(std::vector<std::string> arguments) {
    Start how;
    how.arguments = std::move(arguments);
    return start_program(how);
}

std::unique_ptr<SpawnedProcess> DesktopProgramTest::start_program(const Start& how) {
    SpawnedProcess::Options options;
    options.argv.push_back(how.program.empty() ? std::string(QUARN_PROGRAM_PATH) : how.program.string());
    for (const auto& argument : how.arguments) options.argv.push_back(argument);
    options.cwd = how.cwd.empty() ? resources() : how.cwd;
    // Output is appended, so several starts in one test share this log.
    options.output = log_file();
    options.without_standard_streams = how.without_standard_streams;
    options.env = program_environment();
    // Applied after the standard set, so a test's value wins over the default of the same name.
    for (const auto& [name, value] : how.environment) options.env[name] = value;
    // Comes after the overrides, so the bridge is on even if a test passed NO_AT_BRIDGE itself.
    // The bus must know the variables before the program starts, since it launches the
    // accessibility services on demand.
    if (how.accessible) {
        options.env.erase("NO_AT_BRIDGE");
        // The accessibility bus that the session bus starts keeps its socket in this sandbox.
        bus_->update_activation_environment(
            {{"DISPLAY", display_->name()}, {"HOME", home().string()}, {"XDG_RUNTIME_DIR", (root() / "run").string()}});
    }
    return std::make_unique<SpawnedProcess>(options);
}

std::filesystem::path DesktopProgramTest::install_program() {
    std::filesystem::path prefix = root() / "prefix";
    SpawnedProcess::Options options;
    options.argv = {"/usr/bin/cmake", "--install", QUARN_BINARY_DIR, "--prefix", prefix.string()};
    options.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", home().string()}};
    options.output = root() / "install.log";
    SpawnedProcess install(options);
    // An install still running at the deadline gives std::nullopt, which also differs from 0 and
    // so throws.
    if (install.wait_exit(std::chrono::seconds(60)) != 0)
        throw std::runtime_error("cmake --install failed: " + read_file(root() / "install.log"));
    std::filesystem::path shipped = prefix / "share" / "quarn-backup-tavorin";
    // Replaces the installed page and icon. The icon has red and blue swapped against the one in
    // resources(), so the two can be told apart.
    write_file(shipped / "index.html", read_file(probe_page()));
    write_file(shipped / "logo.ico", icon_file_bytes(32, 0xcc, 0x66, 0x33));
    return prefix / "bin" / "quarn-backup-tavorin";
}

std::filesystem::path DesktopProgramTest::settings_folder() const {
    return root() / "LocalAppData" / "QUARN_Backup_Tavorin";
}

std::optional<Json> DesktopProgramTest::settings() {
    std::filesystem::path file = settings_folder() / "config.json";
    if (!std::filesystem::exists(file)) return std::nullopt;
    return parse_settings_text(read_file(file));
}

void DesktopProgramTest::write_settings(const Json& record) {
    write_file(settings_folder() / "config.json", settings_file_text(record));
}

std::optional<Json> DesktopProgramTest::wait_for_settings(const std::function<bool(const Json&)>& holds,
                                                          std::chrono::milliseconds deadline) {
    std::optional<Json> last;
    wait_until(
        [&] {
            last = settings();
            return last && holds(*last);
        },
        deadline);
    // Judges the last record read rather than the outcome of the wait. `holds` therefore runs
    // again on a record it already accepted and must not count calls or change anything.
    if (last && holds(*last)) return last;
    return std::nullopt;
}

std::optional<Json> DesktopProgramTest::wait_for_page_load(std::chrono::milliseconds deadline) {
    return wait_for_settings([](const Json& record) { return record.contains("loaded"); }, deadline);
}

std::optional<XWindows::Info> DesktopProgramTest::dashboard() { return windows_->window("QUARN Backup Tavorin 2.0"); }

std::optional<XWindows::Info> DesktopProgramTest::wait_for_window(bool viewable, std::chrono::milliseconds deadline) {
    std::optional<XWindows::Info> found;
    wait_until(
        [&] {
            // Looked up afresh on each poll, because the window may appear, vanish or change its
            // state in between.
            found = dashboard();
            return found && found->viewable == viewable;
        },
        deadline);
    if (found && found->viewable == viewable) return found;
    return std::nullopt;
}

std::optional<Accessible> DesktopProgramTest::accessible_tree() {
    return read_accessible_tree(APP_ID, {{"DISPLAY", display_->name()}, {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}},
                                root() / "accessible.json");
}

int DesktopProgramTest::run_tool(std::vector<std::string> argv) {
    SpawnedProcess::Options options;
    options.argv = std::move(argv);
    options.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"DISPLAY", display_->name()}, {"LANG", "C.UTF-8"}};
    options.output = root() / "tools.log";
    SpawnedProcess tool(options);
    // -1 means the tool was still running after 20 seconds; it is then killed with its group as
    // `tool` goes out of scope.
    return tool.wait_exit(std::chrono::seconds(20)).value_or(-1);
}

std::vector<std::string> DesktopProgramTest::opened_uris() const {
    std::vector<std::string> uris;
    std::istringstream lines(read_file(root() / "opened.txt"));
    // The opener script writes one URI per line, in the order of the requests.
    for (std::string line; std::getline(lines, line);) uris.push_back(line);
    return uris;
}

}  // namespace quarn::test
