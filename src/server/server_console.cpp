/*
 * Gives every listener its own buffer of printed lines, which deliver fills and the listener
 * empties with take. The fan-out holds only weak pointers, so dropping a buffer ends the
 * listening.
 */
#include "server/server_console.h"

#include <algorithm>

namespace quarn {

void LineBuffer::push(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> LineBuffer::take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
}

std::shared_ptr<LineBuffer> LineFanOut::listen() {
    auto buffer = std::make_shared<LineBuffer>();
    std::lock_guard lock(mutex_);
    listeners_.push_back(buffer);
    return buffer;
}

void LineFanOut::deliver(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [](const std::weak_ptr<LineBuffer>& listener) { return listener.expired(); });
    // Locked again because an owner may drop its buffer after the sweep above.
    for (const auto& listener : listeners_)
        if (auto buffer = listener.lock()) buffer->push(line);
}

}  // namespace quarn
