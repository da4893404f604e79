#pragma once
// A sandbox for running the real desktop program: its own home, settings, X display, session bus
// and wake-up port, a resource folder with a probe page, and a stand-in for the user's browser
// and file manager that only writes down what it was asked to open.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/accessible_tree.h"
#include "support/desktop_session.h"
#include "support/sandbox.h"

namespace quarn::test {

// A 32-bit .ico holding one square image of one colour.
std::string icon_file_bytes(int size, unsigned char red, unsigned char green, unsigned char blue);

class DesktopProgramTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Start {
        std::vector<std::string> arguments;
        std::filesystem::path program;  // the build tree's program unless set
        std::filesystem::path cwd;      // the resource folder unless set
        bool without_standard_streams = false;
        bool accessible = false;                         // with the accessibility bridge, for accessible_tree()
        std::map<std::string, std::string> environment;  // over the standard one (program_environment)
    };
    std::unique_ptr<SpawnedProcess> start_program(const Start& how);
    std::unique_ptr<SpawnedProcess> start_program(std::vector<std::string> arguments = {});

    // The environment the program starts with: this sandbox's home, folders, display and bus.
    std::map<std::string, std::string> program_environment() const;

    // Installs the build into a prefix of this sandbox, the probe page as its index.html.
    std::filesystem::path install_program();

    // The settings folder and what config.json holds (std::nullopt when missing or unreadable).
    std::filesystem::path settings_folder() const;
    std::optional<Json> settings();
    void write_settings(const Json& record);
    // Waits until the settings satisfy `holds`.
    std::optional<Json> wait_for_settings(const std::function<bool(const Json&)>& holds,
                                          std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits until the probe page has reported its load.
    std::optional<Json> wait_for_page_load(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // The dashboard window, once it exists and `viewable` is as asked.
    std::optional<XWindows::Info> wait_for_window(bool viewable,
                                                  std::chrono::milliseconds deadline = std::chrono::seconds(20));
    std::optional<XWindows::Info> dashboard();

    // The program's accessible tree, as a screen reader on this session reads it (start the
    // program with `accessible`); std::nullopt until the program has registered.
    std::optional<Accessible> accessible_tree();

    // Runs a tool such as xdotool on this session's display; its exit code.
    int run_tool(std::vector<std::string> argv);

    // The URIs handed to the browser or the file manager so far.
    std::vector<std::string> opened_uris() const;

    std::filesystem::path resources() const { return root() / "resources"; }
    std::filesystem::path log_file() const { return root() / "program.log"; }
    const std::string& display() const { return display_->name(); }
    const std::string& bus() const { return bus_->address(); }
    std::uint16_t port() const { return port_; }
    XWindows& x() { return *windows_; }
    // A tray host on this session's bus; start it before the program.
    TrayHost& tray_host();

private:
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<XWindows> windows_;
    std::unique_ptr<TrayHost> tray_host_;
    std::uint16_t port_ = 0;
};

}  // namespace quarn::test
