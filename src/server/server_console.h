#pragma once
// What a backup needs of a running dedicated server: a way to send it console commands and to
// hear the lines it prints. How the console is reached (the server as a child process, a pipe and
// a log file) is the business of whoever makes one.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The lines printed since a listener began, for that listener alone.
class LineBuffer {
public:
    void push(std::string line);
    // Every line pushed since the last call, oldest first.
    std::vector<std::string> take();

private:
    std::mutex mutex_;  // guards lines_
    std::vector<std::string> lines_;
};

class ServerConsole {
public:
    virtual ~ServerConsole() = default;
    // Sends one command line; false when the server can no longer be reached.
    virtual bool send(std::string_view command) = 0;
    // A buffer that receives every line the server prints from now on, until it is dropped.
    virtual std::shared_ptr<LineBuffer> listen() = 0;
};

// Hands each line to every listener still held; a console's reader calls deliver().
class LineFanOut {
public:
    std::shared_ptr<LineBuffer> listen();
    void deliver(const std::string& line);

private:
    std::mutex mutex_;  // guards listeners_
    std::vector<std::weak_ptr<LineBuffer>> listeners_;
};

}  // namespace quarn
