/*
 * Combines what the OS says of both output streams with NO_COLOR to decide on width, colour and
 * redrawing.
 */
#include "cli/terminal.h"

#include "core/locations.h"

namespace quarn {

namespace {

// When the OS cannot tell a terminal's width.
constexpr std::size_t USUAL_COLUMNS = 80;

}  // namespace

Terminal process_terminal() {
    const bool colour_allowed = environment_value("NO_COLOR").empty();
    StreamFacts output = standard_stream_facts(StandardStream::output);
    StreamFacts error = standard_stream_facts(StandardStream::error);
    Terminal terminal;
    // Columns stay 0 off a terminal, so a terminal of unknown width must get a nonzero fallback.
    if (output.terminal) terminal.columns = output.columns > 0 ? output.columns : USUAL_COLUMNS;
    terminal.colour_output = colour_allowed && output.terminal && output.shows_escapes;
    terminal.colour_errors = colour_allowed && error.terminal && error.shows_escapes;
    // Leaves out colour_allowed: NO_COLOR stops colours, not redrawing in place.
    terminal.progress_line = error.terminal && error.shows_escapes;
    return terminal;
}

}  // namespace quarn
