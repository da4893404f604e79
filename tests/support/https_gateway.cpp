/*
 * Runs a scripted HTTPS server as a separate process and talks to it through files in a test
 * folder. The script reports its port in one file and appends what it sees, one JSON record per
 * line, to a log; the accessors parse that log afresh on each call. A lifeline file must exist
 * before the script starts, and its removal tells the script to end. Certificates come from a
 * separate short run of the same script.
 */
#include "support/https_gateway.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace quarn::test {

namespace {

constexpr auto START_DEADLINE = std::chrono::seconds(20);  // Python and openssl on a loaded machine

std::string from_hex(const std::string& hex) {
    std::string bytes;
    // Each pair of digits makes one byte: "4869" becomes "Hi". An odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The script writes its files whole (by a rename): once one is there, it is complete.
bool wait_for_file(const std::filesystem::path& file) {
    // A steady clock keeps the deadline right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + START_DEADLINE;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

TestCertificate make_certificate(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& alt_names) {
    std::filesystem::create_directories(folder);
    TestCertificate made{folder / (name + ".crt"), folder / (name + ".key")};
    // A certificate left from an earlier run would end the wait below at once.
    std::filesystem::remove(made.cert);
    // The run must stay in scope until the wait is over, since its destructor may kill the
    // process.
    GatewayScript script({"--make-certificate", name, "--alt", alt_names, "--cert",
                          GatewayScript::script_path(made.cert), "--key", GatewayScript::script_path(made.key)});
    if (!wait_for_file(made.cert)) throw std::runtime_error("openssl could not make a certificate");
    return made;
}

HttpsGateway::HttpsGateway(const std::filesystem::path& folder, const TestCertificate& certificate, Options options)
    : log_(folder / "gateway-log.jsonl"), lifeline_(folder / "gateway-lifeline") {
    std::filesystem::create_directories(folder);
    // Creating the log empty also discards the records of an earlier run in the same folder.
    std::ofstream(log_).flush();
    std::ofstream(lifeline_).flush();
    const std::filesystem::path port_file = folder / "gateway-port";
    // A stale port file would be taken for the new server's answer.
    std::filesystem::remove(port_file);
    script_ = std::make_unique<GatewayScript>(std::vector<std::string>{
        "--cert", GatewayScript::script_path(certificate.cert), "--key", GatewayScript::script_path(certificate.key),
        "--log", GatewayScript::script_path(log_), "--status", options.statuses, "--mode", options.mode, "--port-file",
        GatewayScript::script_path(port_file), "--lifeline", GatewayScript::script_path(lifeline_)});
    if (!wait_for_file(port_file)) {
        // A throwing constructor skips the destructor, so the lifeline is removed here.
        std::filesystem::remove(lifeline_);
        throw std::runtime_error("the test gateway did not start");
    }
    std::ifstream(port_file) >> port_;
}

HttpsGateway::~HttpsGateway() {
    std::error_code ignored;
    // The lifeline goes before script_ is destroyed, and the error code overload keeps an
    // exception from leaving the destructor.
    std::filesystem::remove(lifeline_, ignored);
}

std::string HttpsGateway::url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/api/notify"; }

std::vector<Json> HttpsGateway::events() const {
    std::vector<Json> found;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions lets a line still being written be skipped; a later call
        // reads it complete.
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
    // The comparison adds 1 or 0: three records with two requests among them give 1.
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
