/*
 * Opens /dev/null for writing and puts it in place of standard output or error when that
 * descriptor is closed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "shell/standard_streams.h"

namespace quarn {

namespace {

void point_at_null_device_if_missing(int stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) return;
    int null_device = ::open("/dev/null", O_WRONLY);
    // open takes the lowest free number, which may be `stream` itself; closing it would undo the
    // repair.
    if (null_device < 0 || null_device == stream) return;
    ::dup2(null_device, stream);
    ::close(null_device);
}

}  // namespace

void point_missing_standard_streams_at_null_device() {
    point_at_null_device_if_missing(STDOUT_FILENO);
    point_at_null_device_if_missing(STDERR_FILENO);
}

}  // namespace quarn
