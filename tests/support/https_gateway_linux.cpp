#include "support/https_gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quarn::test {

namespace {

// Starts a program with stdout going to `stdout_fd` (or the null device) and stderr to the null device.
pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

TestCertificate make_certificate(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& alt_names) {
    std::filesystem::create_directories(folder);
    TestCertificate made{folder / (name + ".crt"), folder / (name + ".key")};
    pid_t pid = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + alt_names,
                       "-keyout", made.key.string(), "-out", made.cert.string()},
                      -1);
    if (wait_exit(pid) != 0) throw std::runtime_error("openssl could not make a certificate");
    return made;
}

int unused_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

HttpsGateway::HttpsGateway(const std::filesystem::path& folder, const TestCertificate& certificate, Options options)
    : log_(folder / "gateway-log.jsonl") {
    std::filesystem::create_directories(folder);
    std::ofstream(log_).flush();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    try {
        pid_ = spawn({"/usr/bin/python3", QUARN_SOURCE_DIR "/tests/support/https_gateway.py", "--cert",
                      certificate.cert.string(), "--key", certificate.key.string(), "--log", log_.string(),
                      "--status", options.statuses, "--mode", options.mode},
                     pipe_fds[1]);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[1]);
    std::string line;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 10'000) > 0) {
        char buffer[64];
        ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    if (line.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        wait_exit(pid_);
        throw std::runtime_error("the test gateway did not start");
    }
    port_ = std::stoi(line);
}

HttpsGateway::~HttpsGateway() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait_exit(pid_);
    }
}

std::string HttpsGateway::url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/notify"; }

std::vector<Json> HttpsGateway::events() const {
    std::vector<Json> found;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        Json event = Json::parse(line, nullptr, false);
        if (!event.is_discarded()) found.push_back(std::move(event));
    }
    return found;
}

std::vector<HttpsGateway::Request> HttpsGateway::requests() const {
    std::vector<Request> found;
    for (const auto& event : events()) {
        if (event.value("event", "") != "request") continue;
        found.push_back({event["method"], event["path"], event["headers"], from_hex(event["body_hex"])});
    }
    return found;
}

int HttpsGateway::connections_without_request() const {
    int count = 0;
    for (const auto& event : events()) count += event.value("event", "") != "request";
    return count;
}

bool HttpsGateway::wait_for_events(std::size_t count, std::chrono::milliseconds deadline) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (events().size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace quarn::test
