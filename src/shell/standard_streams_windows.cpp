#include <windows.h>

#include <cstdio>

#include "shell/standard_streams.h"

namespace quarn {

namespace {

// Both layers: the system's standard handle and the C runtime's stream, which a program started
// without a console has neither of.
void point_at_null_device_if_missing(DWORD which, FILE* stream) {
    HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null_device);
    }
    if (_fileno(stream) < 0) (void)std::freopen("NUL", "w", stream);
}

}  // namespace

void point_missing_standard_streams_at_null_device() {
    point_at_null_device_if_missing(STD_OUTPUT_HANDLE, stdout);
    point_at_null_device_if_missing(STD_ERROR_HANDLE, stderr);
}

}  // namespace quarn
