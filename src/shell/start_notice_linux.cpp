/*
 * Prints start-up notices on the caller's thread.
 */
#include <cstdio>

#include "shell/start_notice.h"

namespace quarn {

// Passed as an argument, `text` may contain percent signs.
void show_start_notice(const std::string& text) { std::fprintf(stderr, "quarn-backup-tavorin: %s\n", text.c_str()); }

}  // namespace quarn
