#pragma once
// A Windows command line made of separate arguments.
#include <string>

namespace quarn {

// One argument as the C runtime's reading of a command line gives it back unchanged: quoted, with
// backslashes doubled only where they precede a quote.
std::wstring quoted_argument(const std::wstring& argument);

}  // namespace quarn
