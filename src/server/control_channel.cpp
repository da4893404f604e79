/*
 * Lets another process ask a running server for a backup. ControlListener takes the world's lock,
 * opens a port, writes port and token to a ".json" file beside the lock, and then answers requests
 * one at a time on its own thread. The asking side finds the servers through running_servers,
 * which goes by the lock and not by the file alone, since a crash can leave a file behind.
 * request_backup then sends the token read from that file and waits for the one-line answer.
 */
#include "server/control_channel.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "core/json.h"
#include "platform/file_ops.h"
#include "platform/read_file.h"
#include "platform/utf8_path.h"
#include "snapshots/snapshot_names.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t REQUEST_LIMIT = 1024;
constexpr std::size_t FILE_LIMIT = 64 * 1024;
// Peers are served one after another, so this bounds how long a silent one can keep the others
// waiting.
constexpr auto REQUEST_TIMEOUT = std::chrono::milliseconds(2000);
constexpr std::string_view REQUEST = "backup ";

std::string new_token() {
    std::random_device random;
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string token;
    // Each digit carries 4 bits, so the 32 digits make a token of 128 bits.
    for (int i = 0; i < 32; ++i) token += DIGITS[random() % 16];
    return token;
}

// The same text, compared without telling by its time how much of it matched.
bool same_secret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) return false;
    unsigned char differ = 0;
    // Gathers the differing bits of every byte with no early return; differ stays 0 only when all
    // bytes match. Lengths are compared first, which keeps both indexes in range.
    for (std::size_t i = 0; i < secret.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return differ == 0;
}

std::optional<ControlAddress> read_address(const fs::path& file) {
    auto text = read_small_file(file, FILE_LIMIT);
    if (!text) return std::nullopt;
    // A file that is no JSON, lacks a field or has one of the wrong type counts as no address, so
    // one bad file does not hide the other servers.
    try {
        Json record = parse_json(*text);
        ControlAddress address;
        address.port = record.at("port").get<std::uint16_t>();
        address.token = record.at("token").get<std::string>();
        address.world_folder = record.at("world_folder").get<std::string>();
        address.world_name = record.at("world").get<std::string>();
        return address;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

fs::path control_folder(const fs::path& config_dir) { return config_dir / "server"; }

std::vector<ControlAddress> running_servers(const fs::path& config_dir) {
    std::vector<ControlAddress> running;
    std::error_code error;
    // With the error code given, a settings folder that has no such folder yet gives an empty list
    // instead of a throw.
    for (const auto& entry : fs::directory_iterator(control_folder(config_dir), error)) {
        if (entry.path().extension() != ".json") continue;
        fs::path lock = entry.path();
        lock.replace_extension(".lock");
        try {
            // A free lock means that the run which wrote the file is gone. A lock that cannot be
            // tested is passed over in the same way.
            if (!FileLock::is_locked(lock)) continue;
        } catch (const fs::filesystem_error&) {
            continue;
        }
        if (auto address = read_address(entry.path())) running.push_back(std::move(*address));
    }
    return running;
}

bool server_plays(const fs::path& config_dir, const fs::path& world_folder) {
    // Both sides are normalised as text only, so "worlds/./a" equals "worlds/a", while a symbolic
    // link is not followed.
    const fs::path wanted = world_folder.lexically_normal();
    for (const ControlAddress& address : running_servers(config_dir))
        if (path_from_utf8(address.world_folder).lexically_normal() == wanted) return true;
    return false;
}

ControlListener::ControlListener(const fs::path& config_dir, const std::string& world_name,
                                 const fs::path& world_folder, Backup backup)
    : backup_(std::move(backup)) {
    const fs::path folder = control_folder(config_dir);
    fs::create_directories(folder);
    const fs::path stem = folder / path_from_utf8(world_name_part(world_name));
    // Taken before the port and the file, so that a second run for the same world fails here and
    // leaves the first one's file untouched.
    lock_ = FileLock::try_lock(fs::path(stem).concat(".lock"));
    if (!lock_) throw std::runtime_error("another 'quarn server run' runs the server of '" + world_name + "'");
    if (std::error_code refused = listening_.listen_alone(0, 4))
        throw std::runtime_error("no port on 127.0.0.1 for 'quarn server backup': " + refused.message());
    // The port is known only once the socket listens, so the file that names it has to be written
    // after this.
    port_ = listening_.local_port();
    token_ = new_token();
    file_ = fs::path(stem).concat(".json");
    // Made for this user alone, as every new file of ours is, then put in place whole.
    atomic_replace_file(
        file_, Json{{"port", port_}, {"token", token_}, {"world", world_name}, {"world_folder", utf8_of(world_folder)}}
                   .dump());
    // Started last, because serve reads the token, the socket and the callback, which must all be
    // in place by then.
    thread_ = std::thread([this] { serve(); });
}

ControlListener::~ControlListener() {
    // Set before the wake-up connection, so that serve sees it as soon as accept returns.
    ending_ = true;
    try {
        // Wakes the accept that waits.
        LoopbackSocket wake;
        wake.connect(port_);
    } catch (const std::system_error&) {}
    // A backup that is being made for a request is waited for here, since serve looks at the flag
    // again only after it.
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    // The lock is still held here, as members are destroyed after this body. A new run therefore
    // cannot have written its own file under this name yet.
    fs::remove(file_, ignored);
}

void ControlListener::serve() {
    while (!ending_) {
        std::optional<LoopbackSocket> peer = listening_.accept();
        if (ending_) return;
        if (!peer) {
            // Keeps an accept that fails again and again from using a whole processor core.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::optional<std::string> request = peer->receive_once(REQUEST_LIMIT, REQUEST_TIMEOUT);
        if (!request) continue;
        std::string_view text = *request;
        while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
        // The prefix is tested first, which makes the substr valid. A refused peer gets no answer,
        // and its connection closes as `peer` goes out of scope.
        if (!text.starts_with(REQUEST) || !same_secret(text.substr(REQUEST.size()), token_)) continue;
        // The backup runs on this thread, so the next peer is accepted only when it has ended.
        peer->send_all(backup_() + "\n");
    }
}

std::optional<std::string> request_backup(const ControlAddress& address, std::chrono::seconds limit) {
    try {
        LoopbackSocket socket;
        if (!socket.connect(address.port) || !socket.send_all(std::string(REQUEST) + address.token + "\n"))
            return std::nullopt;
        // The answer comes only after the backup is over, so `limit` has to cover the whole backup
        // and not just the connection.
        std::optional<std::string> answer =
            socket.receive_once(REQUEST_LIMIT, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
        if (!answer) return std::nullopt;
        while (answer->ends_with('\n') || answer->ends_with('\r')) answer->pop_back();
        return answer;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace quarn
