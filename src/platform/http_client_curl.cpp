#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/http_client.h"

namespace quarn {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// Runs the transfer to its end, or until `stop` is asked: a stop wakes the wait on the sockets at
// once (curl_multi_wakeup may be called from any thread). False when stopped or the handle could
// not run.
bool perform_until_stopped(CURL* curl, const std::stop_token& stop) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return false;
    bool finished = false;
    {
        std::stop_callback wake(stop, [handle = multi.get()] { curl_multi_wakeup(handle); });
        int running = 1;
        while (!stop.stop_requested()) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
            if (running == 0) {
                finished = true;
                break;
            }
            // Time-outs stay curl's: the poll returns at the next moment curl has work to do.
            if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) break;
        }
    }
    curl_multi_remove_handle(multi.get(), curl);
    return finished;
}

// Aborts a transfer once no byte has moved in either direction for the allowed time. A total
// time-out would also cut off a slow gateway that keeps answering; this one bounds each wait.
class IdleTimer {
public:
    IdleTimer(CURL* handle, long seconds) : handle_(handle), limit_(std::chrono::seconds(seconds)) {}

    static int on_progress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        return static_cast<IdleTimer*>(self)->check(downloaded + uploaded) ? 0 : 1;
    }

private:
    bool check(curl_off_t moved) {
        auto now = std::chrono::steady_clock::now();
        // Connecting (TCP and TLS) has its own time-out; the idle clock starts once it is done.
        curl_off_t connected = 0;
        curl_easy_getinfo(handle_, CURLINFO_APPCONNECT_TIME_T, &connected);
        if (connected == 0 || moved != moved_) {
            moved_ = moved;
            last_activity_ = now;
            return true;
        }
        return now - last_activity_ < limit_;
    }

    CURL* handle_;
    std::chrono::steady_clock::duration limit_;
    curl_off_t moved_ = -1;
    std::chrono::steady_clock::time_point last_activity_ = std::chrono::steady_clock::now();
};

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

class CurlHttpClient final : public HttpClient {
public:
    std::optional<long> post_json(const HttpPost& request) override {
        std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
        if (!handle) return std::nullopt;
        CURL* curl = handle.get();
        // "Expect:" keeps curl from waiting for a 100 Continue that many servers never send.
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        if (!list) return std::nullopt;
        if (curl_slist* longer = curl_slist_append(list, "Expect:")) list = longer;
        std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);
        IdleTimer idle(curl, request.response_timeout_seconds);

        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Adds a root beside the system's: the default CA folder stays in use.
        if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &IdleTimer::on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &idle);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard_body);

        if (!perform_until_stopped(curl, request.stop)) return std::nullopt;
        // Only the status matters: once it has arrived, a body cut short changes nothing.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 0) return status;
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<HttpClient> make_system_http_client() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return std::make_shared<CurlHttpClient>();
}

}  // namespace quarn
