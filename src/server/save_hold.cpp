/*
 * Holds the server's saving while a copy is made and resumes it afterwards. copy_while_held opens
 * one buffer of console lines; wait_for_list polls it, feeds HoldConversation and sends the
 * commands that this asks for, until the file list is whole and settled. The copy then runs, and
 * resume_saving polls the same buffer for the answer to "save resume". An error from the first two
 * steps is kept until the resume has been tried.
 */
#include "server/save_hold.h"

#include <chrono>
#include <exception>
#include <optional>

#include "server/console_line.h"

namespace quarn {

namespace {

constexpr double RESUME_RESEND_SECONDS = 2;

double seconds_since(Clock& clock, std::chrono::system_clock::time_point start) {
    return std::chrono::duration<double>(clock.now() - start).count();
}

std::string seconds_text(double seconds) {
    // The fraction is cut off before the word is chosen, so 1.9 gives "1 second" and 0.5 gives "0
    // seconds".
    std::string text = std::to_string(static_cast<long long>(seconds));
    return text + (text == "1" ? " second" : " seconds");
}

// Follows the server's answers from "save hold" to the whole list.
class HoldConversation {
public:
    explicit HoldConversation(std::string folder_name) : reader_(std::move(folder_name)) {}

    // Takes one console line; `now` is how long the hold has lasted.
    void take(const std::string& line, double now) {
        std::string text = console_text(line);
        if (collecting_) {
            if (reader_.take(text)) {
                // Each line of the list starts the settling time anew, so a list printed in
                // several pieces is not taken too early.
                last_list_line_ = now;
                return;
            }
            done_ = true;  // the list was whole, and this line is something else
        }
        if (done_) return;
        // Either answer means that the hold is in force. From then on a "not completed" answer
        // only means that the files are not ready yet, and the query is repeated.
        if (text == SAVING_LINE || text.starts_with(ALREADY_RUNNING_LINE)) {
            held_ = true;
        } else if (text.starts_with(NOT_COMPLETED_LINE)) {
            // Before the hold took, a save of the server's own is still under way: ask to hold again.
            if (!held_) hold_again_ = true;
        } else if (text.starts_with(READY_LINE)) {
            // The ready line proves the hold even when no earlier answer was seen. What follows it
            // on the same line is already the start of the list.
            held_ = collecting_ = true;
            last_list_line_ = now;
            std::string_view rest = std::string_view(text).substr(READY_LINE.size());
            while (rest.starts_with(' ')) rest.remove_prefix(1);
            if (!rest.empty()) reader_.take(rest);
        }
    }

    // The whole list, once no line has carried it on for `settle` seconds (or another line came).
    std::optional<std::vector<HeldFile>> files(double now, double settle) const {
        // With a settle of 0.5, a list whose last line came at 3.0 is given from 3.5 on, or at
        // once when another line has ended it. A list that is still incomplete gives nothing even
        // then, and the wait goes on.
        if (!collecting_ || (!done_ && now - last_list_line_ < settle)) return std::nullopt;
        return reader_.files();
    }

    // What to send at the next interval.
    std::string_view next_command() {
        // The request is used up here, so one "save hold" goes out and the next interval is back
        // to "save query".
        if (hold_again_) {
            hold_again_ = false;
            return "save hold";
        }
        return "save query";
    }
    bool collecting() const { return collecting_; }

private:
    HeldFilesReader reader_;
    bool held_ = false;
    bool hold_again_ = false;
    bool collecting_ = false;
    bool done_ = false;
    double last_list_line_ = 0;
};

std::vector<HeldFile> wait_for_list(ServerConsole& console, LineBuffer& lines, Clock& clock, std::stop_token stop,
                                    const HoldTimings& timings, const std::string& folder_name) {
    HoldConversation conversation(folder_name);
    const auto start = clock.now();
    if (!console.send("save hold")) throw HoldFailed("The server is no longer running.");
    double next_send = timings.query_interval;
    for (;;) {
        double now = seconds_since(clock, start);
        // Lines are read before the limit is tested, so a list that is ready at the last look
        // still counts.
        for (const std::string& line : lines.take()) conversation.take(line, now);
        if (auto files = conversation.files(now, timings.settle)) return std::move(*files);
        if (now >= timings.query_limit) {
            throw HoldFailed("The server did not list the world's files within " + seconds_text(timings.query_limit) +
                             " of 'save hold'.");
        }
        // No query is sent once the list has begun, because its answer could land among the list's
        // lines and be joined to them.
        if (now >= next_send && !conversation.collecting()) {
            if (!console.send(conversation.next_command())) throw HoldFailed("The server is no longer running.");
            // Counted from now and not from the planned time, so a late look is not followed by a
            // burst of commands.
            next_send = now + timings.query_interval;
        }
        if (!clock.sleep_for(timings.poll, stop)) throw HoldFailed("The backup was stopped.");
    }
}

}  // namespace

bool resume_saving(ServerConsole& console, LineBuffer& lines, Clock& clock, std::stop_token stop,
                   const HoldTimings& timings) {
    const auto start = clock.now();
    // Sent before the stop is looked at: a program that is ending must still let the server save
    // again.
    if (!console.send("save resume")) return false;
    if (stop.stop_requested()) return false;
    double next_send = RESUME_RESEND_SECONDS;
    for (;;) {
        for (const std::string& line : lines.take())
            if (console_text(line).starts_with(RESUMED_LINE)) return true;
        double now = seconds_since(clock, start);
        // Tested before the resend. With the default limit of 10 the command goes out at about 0,
        // 2, 4, 6 and 8 seconds, and at 10 the wait ends without another.
        if (now >= timings.resume_limit) return false;
        if (now >= next_send) {
            if (!console.send("save resume")) return false;
            next_send = now + RESUME_RESEND_SECONDS;
        }
        if (!clock.sleep_for(timings.poll, stop)) return false;
    }
}

bool copy_while_held(ServerConsole& console, Clock& clock, std::stop_token stop, const HoldTimings& timings,
                     const std::string& folder_name, const std::function<void(const std::vector<HeldFile>&)>& copy) {
    // Listening starts before "save hold" is sent, so that an early answer is not missed.
    std::shared_ptr<LineBuffer> lines = console.listen();
    std::exception_ptr failure;
    try {
        copy(wait_for_list(console, *lines, clock, stop, timings, folder_name));
    } catch (...) {
        // Kept instead of thrown on, since leaving here would skip the resume and the server would
        // stay held. This covers a failed hold as well as anything that `copy` throws.
        failure = std::current_exception();
    }
    // Lines of the hold that came after the list are no answer to the resume.
    lines->take();
    bool resumed = resume_saving(console, *lines, clock, stop, timings);
    // The first failure wins over the outcome of the resume, so the caller learns of `resumed`
    // only when the copy was made.
    if (failure) std::rethrow_exception(failure);
    return resumed;
}

}  // namespace quarn
