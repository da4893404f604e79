#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "cli/terminal.h"

namespace quarn {

StreamFacts standard_stream_facts(StandardStream stream) {
    const int descriptor = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
    StreamFacts facts;
    facts.terminal = ::isatty(descriptor) == 1;
    if (!facts.terminal) return facts;
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0) facts.columns = size.ws_col;
    // Every terminal that POSIX systems run today shows ANSI escapes, save one that says it is dumb.
    const char* kind = ::getenv("TERM");
    facts.shows_escapes = !(kind && std::string_view(kind) == "dumb");
    return facts;
}

}  // namespace quarn
