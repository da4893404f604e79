// The folder watch on ReadDirectoryChangesW, overlapped, on a thread of its own that an event ends.
#include <windows.h>

#include <thread>

#include "platform/folder_watch.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

constexpr DWORD LISTING_CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

class WindowsFolderWatch final : public FolderWatch {
public:
    // Owns `folder` from here on, whatever happens.
    WindowsFolderWatch(HANDLE folder, std::function<void()> changed)
        : folder_(folder),
          changed_(std::move(changed)),
          arrived_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          ending_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!arrived_.valid() || !ending_.valid()) throw std::runtime_error("cannot make the watch's events");
        // Armed before the constructor returns: a change made right after it is heard.
        if (!arm()) throw std::runtime_error("cannot watch the folder");
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            end_read();  // the system must not write into a buffer that is gone
            throw;
        }
    }

    WindowsFolderWatch(const WindowsFolderWatch&) = delete;
    WindowsFolderWatch& operator=(const WindowsFolderWatch&) = delete;

    ~WindowsFolderWatch() override {
        ::SetEvent(ending_.get());
        thread_.join();
    }

private:
    // Asks for the next batch of changes; the system records them from this call on.
    bool arm() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = arrived_.get();
        ::ResetEvent(arrived_.get());
        return ::ReadDirectoryChangesW(folder_.get(), buffer_, sizeof buffer_, FALSE, LISTING_CHANGES, nullptr,
                                       &overlapped_, nullptr) != 0;
    }

    // Cancels the read under way and waits until the system has let go of it.
    void end_read() {
        ::CancelIoEx(folder_.get(), &overlapped_);
        DWORD ignored = 0;
        ::GetOverlappedResult(folder_.get(), &overlapped_, &ignored, TRUE);
    }

    void run() {
        for (;;) {
            HANDLE waits[] = {arrived_.get(), ending_.get()};
            DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0) {
                end_read();
                return;
            }
            DWORD bytes = 0;
            if (!::GetOverlappedResult(folder_.get(), &overlapped_, &bytes, FALSE)) return;
            bool armed = arm();
            // No bytes: more changed than the buffer held; that is a change all the same.
            try {
                changed_();
            } catch (...) {}
            if (!armed) return;
        }
    }

    UniqueHandle folder_;
    std::function<void()> changed_;
    UniqueHandle arrived_;
    UniqueHandle ending_;
    OVERLAPPED overlapped_{};                // the read under way; touched by the constructor, then the thread
    alignas(DWORD) char buffer_[16 * 1024];  // where the system writes the changes
    std::thread thread_;                     // last: it uses the members above
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder, std::function<void()> changed) {
    try {
        UniqueHandle handle(::CreateFileW(system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!handle.valid()) return nullptr;
        return std::make_unique<WindowsFolderWatch>(handle.release(), std::move(changed));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quarn
