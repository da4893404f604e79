// The folder watch on ReadDirectoryChangesW, overlapped, on a thread of its own that an event ends.
#include <windows.h>

#include <thread>

#include "platform/folder_watch.h"
#include "platform/handle_windows.h"
#include "platform/long_path_windows.h"

namespace quarn {

namespace {

constexpr DWORD listing_changes = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

class WindowsFolderWatch final : public FolderWatch {
public:
    WindowsFolderWatch(UniqueHandle folder, std::function<void()> changed)
        : folder_(std::move(folder)),
          changed_(std::move(changed)),
          arrived_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          ending_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!arrived_.valid() || !ending_.valid()) throw std::runtime_error("cannot make the watch's events");
        thread_ = std::thread([this] { run(); });
    }

    WindowsFolderWatch(const WindowsFolderWatch&) = delete;
    WindowsFolderWatch& operator=(const WindowsFolderWatch&) = delete;

    ~WindowsFolderWatch() override {
        ::SetEvent(ending_.get());
        thread_.join();
    }

private:
    void run() {
        alignas(DWORD) static thread_local char buffer[16 * 1024];
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = arrived_.get();
            ::ResetEvent(arrived_.get());
            if (!::ReadDirectoryChangesW(folder_.get(), buffer, sizeof buffer, FALSE, listing_changes, nullptr,
                                         &overlapped, nullptr)) {
                return;
            }
            HANDLE waits[] = {arrived_.get(), ending_.get()};
            DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0) {
                ::CancelIoEx(folder_.get(), &overlapped);
                DWORD ignored = 0;
                ::GetOverlappedResult(folder_.get(), &overlapped, &ignored, TRUE);
                return;
            }
            DWORD bytes = 0;
            if (!::GetOverlappedResult(folder_.get(), &overlapped, &bytes, FALSE)) return;
            // No bytes: more changed than the buffer held; that is a change all the same.
            try {
                changed_();
            } catch (...) {
            }
        }
    }

    UniqueHandle folder_;
    std::function<void()> changed_;
    UniqueHandle arrived_;
    UniqueHandle ending_;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder, std::function<void()> changed) {
    try {
        UniqueHandle handle(::CreateFileW(system_path(folder).c_str(), FILE_LIST_DIRECTORY,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!handle.valid()) return nullptr;
        return std::make_unique<WindowsFolderWatch>(std::move(handle), std::move(changed));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quarn
