#include "support/file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>

namespace quarn::test {

// The write then fails with EFBIG; the signal that would also end the process is ignored.
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    previous_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::signal(SIGXFSZ, SIG_IGN);
    limiting_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!limiting_) return;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
}

}  // namespace quarn::test
