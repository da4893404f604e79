#include "support/file_size_limit.h"

namespace quarn::test {

// Windows has no per-process limit on file sizes.
FileSizeLimit::FileSizeLimit(std::uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace quarn::test
