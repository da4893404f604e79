#pragma once
// Whether the standard streams reach a person at a terminal: for colour and for fitting tables.
#include <cstddef>

namespace quarn {

struct Terminal {
    std::size_t columns = 0;     // standard output's width when it is a terminal; 0 when it is not
    bool colour_output = false;  // escapes may colour standard output
    bool colour_errors = false;  // and standard error
    bool progress_line = false;  // standard error can redraw a job's progress on one line
};

// The process's own streams. Colour needs a terminal that shows escapes and no NO_COLOR (set and
// not empty) in the environment.
Terminal process_terminal();

// What the OS says of one standard stream.
struct StreamFacts {
    bool terminal = false;
    std::size_t columns = 0;  // 0 when unknown
    bool shows_escapes = false;
};
enum class StandardStream { output, error };
StreamFacts standard_stream_facts(StandardStream stream);

}  // namespace quarn
