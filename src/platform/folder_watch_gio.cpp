// The folder watch on GIO's GFileMonitor, run in a main context and thread of its own, so that
// it works with or without the window's loop.
#include <gio/gio.h>

#include <future>
#include <thread>

#include "platform/folder_watch.h"

namespace quarn {

namespace {

// The owner's thread constructs and destroys the watch; run() and the signal handler stay on the
// watch's thread. `changed` must therefore not destroy the watch: the thread would be joining
// itself.
class GioFolderWatch final : public FolderWatch {
public:
    GioFolderWatch(const std::filesystem::path& folder, std::function<void()> changed)
        : changed_(std::move(changed)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        std::promise<bool> started;
        std::future<bool> ready = started.get_future();
        thread_ = std::thread([this, folder, &started] { run(folder, started); });
        if (!ready.get()) {
            // The destructor does not run for a constructor that throws, so the thread is joined
            // and the GLib objects are released by hand; destroying a joinable std::thread would
            // end the program.
            thread_.join();
            release();
            throw std::runtime_error("cannot watch " + folder.string());
        }
    }

    GioFolderWatch(const GioFolderWatch&) = delete;
    GioFolderWatch& operator=(const GioFolderWatch&) = delete;

    ~GioFolderWatch() override {
        // The watch's thread has owned the context since run() pushed it, so `quit` is queued
        // there rather than run here. Even if the loop has not started yet, the request waits for
        // it and is not lost.
        g_main_context_invoke(context_, quit, loop_);
        thread_.join();
        release();
    }

private:
    void run(const std::filesystem::path& folder, std::promise<bool>& started) {
        // Must come before the monitor is made: a monitor delivers its signals to the context that
        // is the thread's default at its creation.
        g_main_context_push_thread_default(context_);
        GFile* file = g_file_new_for_path(folder.c_str());
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (monitor) g_signal_connect(monitor, "changed", G_CALLBACK(on_changed), this);
        started.set_value(monitor != nullptr);
        if (monitor) {
            g_main_loop_run(loop_);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
        g_main_context_pop_thread_default(context_);
    }

    static void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
        // Only entries coming and going change the list; a file's contents changing does not.
        switch (event) {
            case G_FILE_MONITOR_EVENT_CREATED:
            case G_FILE_MONITOR_EVENT_DELETED:
            case G_FILE_MONITOR_EVENT_MOVED_IN:
            case G_FILE_MONITOR_EVENT_MOVED_OUT:
            case G_FILE_MONITOR_EVENT_RENAMED: break;
            default: return;
        }
        // An exception must not unwind through GLib's C frames; it is dropped and the watch goes
        // on.
        try {
            static_cast<GioFolderWatch*>(data)->changed_();
        } catch (...) {}
    }

    static gboolean quit(gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }

    // Called only after the join, as run() uses the context up to its last line.
    void release() {
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    std::function<void()> changed_;
    // Declared before `loop_`, whose initialiser reads it.
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;  // last: it uses the members above
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder(const std::filesystem::path& folder, std::function<void()> changed) {
    try {
        return std::make_unique<GioFolderWatch>(folder, std::move(changed));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace quarn
