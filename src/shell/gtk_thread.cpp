#include "shell/gtk_thread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace quarn {

namespace {

std::once_flag toolkit_once;
std::atomic<bool> toolkit_started{false};
std::thread::id gtk_thread_id;  // written once inside toolkit_once, before toolkit_started is set

using Task = std::function<void()>;

gboolean run_posted(gpointer data) {
    try {
        (*static_cast<Task*>(data))();
    } catch (...) {
        // Nothing may unwind through the toolkit's frames.
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { std::unique_ptr<Task> owned(static_cast<Task*>(data)); }

}  // namespace

bool start_toolkit() {
    std::call_once(toolkit_once, [] {
        if (!gtk_init_check(nullptr, nullptr)) return;
        // GTK's start capitalises the program name into the window class; the desktop entry
        // matches windows by the name exactly as the application identity set it.
        gdk_set_program_class(g_get_prgname());
        gtk_thread_id = std::this_thread::get_id();
        toolkit_started = true;
    });
    return toolkit_started;
}

bool on_gtk_thread() { return toolkit_started && std::this_thread::get_id() == gtk_thread_id; }

void post_to_gtk_thread(std::function<void()> task) {
    // An idle source on the default context: unlike g_main_context_invoke it never runs the task
    // on the calling thread, even while the window loop has not started yet.
    auto owned = std::make_unique<Task>(std::move(task));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, owned.release(), free_posted);
}

void iterate_gtk_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The timer wakes the blocking iteration when nothing else arrives.
    bool timed_out = false;
    const guint timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timer);
}

}  // namespace quarn
