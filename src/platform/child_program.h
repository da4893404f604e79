#pragma once
// A long-running program started as a child of this one that this one talks to: its standard
// input a pipe this one writes lines to, its standard output and error one pipe read line by line
// on a thread of its own. The child never takes the terminal's Ctrl-C itself (this program passes
// the stop on), and it is asked to end should this program die first (on Linux).
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ChildProgram {
public:
    // Each line of its output, without the line break; the last call is `ended` with nothing.
    using OutputLine = std::function<void(std::string_view line)>;

    // Starts `program` with `arguments` (not counting its own name) in `folder`. `output` runs on
    // the reader's thread. Throws ProgramMissing (program_run.h) when it cannot be started.
    ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, OutputLine output, std::function<void()> ended);
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    // Ends the child if it still runs (asked, then made to after a few seconds) and joins the reader.
    ~ChildProgram();

    // Writes `line` and a line break to its standard input; false once it no longer reads. Safe
    // from any thread.
    bool write_line(std::string_view line);
    // Asks it to end as the system asks a program (SIGTERM; on Windows, its input closed).
    void ask_to_end();
    // Waits at most `seconds` for its end; its exit code once it ended (-1 when killed by a signal).
    std::optional<int> wait_for_end(double seconds);
    // Ends it at once.
    void kill();

private:
    struct Native;
    // Asks it to end, waits a while, then makes it: the start of every destructor.
    void end_it();
    std::unique_ptr<Native> native_;
};

// Cuts what a program writes into lines, whatever pieces it comes in, each without its line break
// (and the CR before it).
class OutputLines {
public:
    explicit OutputLines(ChildProgram::OutputLine output) : output_(std::move(output)) {}
    void take(std::string_view bytes);
    // What is left after the last line break, when the output ended.
    void finish();

private:
    ChildProgram::OutputLine output_;
    std::string pending_;
};

}  // namespace quarn
