#pragma once
// How `quarn server backup` reaches a running `quarn server run`: a port on 127.0.0.1 and a token
// written to a file of the settings folder that only this user may read (it is made that way), and
// a lock beside it that the running copy holds, which also tells a restore that the server runs.
// A peer that does not send the token is answered nothing.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/loopback_socket.h"

namespace quarn {

// What a running server's file holds.
struct ControlAddress {
    std::uint16_t port = 0;
    std::string token;
    std::string world_folder;
    std::string world_name;
};

// The folder of these files in a settings folder.
std::filesystem::path control_folder(const std::filesystem::path& config_dir);

// The addresses of the servers that run now (their lock held), each from its file.
std::vector<ControlAddress> running_servers(const std::filesystem::path& config_dir);

// True when a server runs now that plays the world in `world_folder`.
bool server_plays(const std::filesystem::path& config_dir, const std::filesystem::path& world_folder);

class ControlListener {
public:
    // Answers each request with what `backup` gives ("succeeded", "failed", "busy").
    using Backup = std::function<std::string()>;

    // Takes the world's lock (std::runtime_error when another run holds it), listens on a port the
    // system chooses and writes the file.
    ControlListener(const std::filesystem::path& config_dir, const std::string& world_name,
                    const std::filesystem::path& world_folder, Backup backup);
    ControlListener(const ControlListener&) = delete;
    ControlListener& operator=(const ControlListener&) = delete;
    // Stops listening, removes the file and lets the lock go.
    ~ControlListener();

    std::uint16_t port() const { return port_; }

private:
    void serve();

    std::filesystem::path file_;
    std::optional<FileLock> lock_;
    LoopbackSocket listening_;
    std::uint16_t port_ = 0;
    std::string token_;
    Backup backup_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

// Asks the server at `address` for a backup now and waits, at most `limit`, for how it ended:
// "succeeded", "failed" or "busy"; nothing when it could not be reached or did not answer.
std::optional<std::string> request_backup(const ControlAddress& address, std::chrono::seconds limit);

}  // namespace quarn
