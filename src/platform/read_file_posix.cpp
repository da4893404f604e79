#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "platform/file_descriptor_posix.h"

namespace quarn {

namespace {

// Opened before it is examined, so what is read is what was checked. Not blocking: a pipe of that
// name would otherwise hold the reader up before it could be refused.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, int extra_flags,
                                             std::size_t max_bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
    struct stat facts {};
    if (!file.valid() || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    while (bytes.size() <= max_bytes) {
        std::size_t room = max_bytes - bytes.size();
        std::size_t wanted = room >= sizeof buffer ? sizeof buffer : room + 1;
        ssize_t got = ::read(file.get(), buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_regular_file(path, 0, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_regular_file(path, O_NOFOLLOW, max_bytes);
}

}  // namespace quarn
