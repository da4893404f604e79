#pragma once
// Work shared out over a few threads whose results are used one by one, in order.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarn {

// Runs produce(i) for every i in [0, count) on up to `threads` threads and calls consume(i, result) on the calling
// thread in the order of i. At most `window` results exist at once (being made or waiting to be consumed), which
// bounds the memory in use. A failure of produce(i) reaches the caller when i's turn comes; a failure (of either)
// stops all further work, and the function returns only after every thread it started has ended.
template <class Result, class Produce, class Consume>
void ordered_parallel(std::size_t count, std::size_t threads, std::size_t window, Produce produce, Consume consume) {
    if (count == 0) return;
    window = std::max<std::size_t>(window, 1);
    threads = std::clamp<std::size_t>(threads, 1, std::min(count, window));

    struct Slot {
        bool ready = false;
        std::optional<Result> value;
        std::exception_ptr failure;
    };
    struct Shared {
        std::mutex mutex;  // guards every field below
        std::condition_variable slot_ready;
        std::condition_variable room;
        std::vector<Slot> slots;  // result i waits in slots[i % window]
        std::size_t next = 0;     // the next index to hand to a thread
        std::size_t consumed = 0;
        bool stopping = false;
    } shared;
    shared.slots.resize(window);

    auto work = [&] {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(shared.mutex);
                shared.room.wait(lock, [&] {
                    return shared.stopping || shared.next >= count || shared.next < shared.consumed + window;
                });
                if (shared.stopping || shared.next >= count) return;
                index = shared.next++;
            }
            Slot made;
            try {
                made.value.emplace(produce(index));
            } catch (...) {
                made.failure = std::current_exception();
            }
            made.ready = true;
            bool awaited;
            {
                std::lock_guard lock(shared.mutex);
                shared.slots[index % window] = std::move(made);
                awaited = index == shared.consumed;
            }
            if (awaited) shared.slot_ready.notify_one();
        }
    };

    // Stops and joins the threads however the consuming loop ends.
    struct Crew {
        Shared& shared;
        std::vector<std::thread> members;
        ~Crew() {
            {
                std::lock_guard lock(shared.mutex);
                shared.stopping = true;
            }
            shared.room.notify_all();
            for (auto& member : members) member.join();
        }
    } crew{shared, {}};
    crew.members.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) crew.members.emplace_back(work);

    for (std::size_t index = 0; index < count; ++index) {
        Slot taken;
        {
            std::unique_lock lock(shared.mutex);
            Slot& slot = shared.slots[index % window];
            shared.slot_ready.wait(lock, [&] { return slot.ready; });
            taken = std::move(slot);
            slot = Slot{};
        }
        if (taken.failure) std::rethrow_exception(taken.failure);
        consume(index, *taken.value);
        taken = Slot{};
        {
            std::lock_guard lock(shared.mutex);
            shared.consumed = index + 1;
        }
        shared.room.notify_one();  // one slot came free, so one thread may go on
    }
}

}  // namespace quarn
