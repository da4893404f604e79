/*
 * Holds what the platforms share: the staged ending of a child, from asking to killing, and the
 * cutting of raw output into lines.
 */
#include "platform/child_program.h"

namespace quarn {

namespace {

constexpr double END_GRACE_SECONDS = 10;

}  // namespace

void ChildProgram::end_it() {
    if (wait_for_end(0)) return;
    ask_to_end();
    if (!wait_for_end(END_GRACE_SECONDS)) kill();
}

void OutputLines::take(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line = std::string_view(pending_).substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        output_(line);
    }
    // Keeps the unfinished tail: of "ab\ncd", "ab" goes out and "cd" waits for more bytes.
    pending_.erase(0, start);
}

void OutputLines::finish() {
    if (!pending_.empty()) output_(pending_);
    pending_.clear();
}

}  // namespace quarn
