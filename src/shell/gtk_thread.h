#pragma once
// The GTK thread: the main thread, inside the window loop. It alone touches widgets; every other
// thread hands it closures.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace quarn {

// Starts GTK on the calling thread, which becomes the GTK thread. Safe to call again; false when
// there is no display.
bool start_toolkit();

bool on_gtk_thread();

// Queues `task` for the GTK thread and returns at once. The task runs once the window loop runs,
// never on the calling thread.
void post_to_gtk_thread(std::function<void()> task);

// Runs `task` on the GTK thread and waits for its result (or its exception). On the GTK thread
// itself it runs at once.
template <class Task>
std::invoke_result_t<Task> call_on_gtk_thread(Task task) {
    using Result = std::invoke_result_t<Task>;
    if (on_gtk_thread()) return task();
    auto job = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> result = job->get_future();
    post_to_gtk_thread([job] { (*job)(); });
    return result.get();
}

// On the GTK thread: keeps the window loop turning until `done` holds or `limit` has passed, so
// that an answer which arrives through the loop can be awaited there without blocking it.
void iterate_gtk_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace quarn
