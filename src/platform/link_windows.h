#pragma once
// What the Windows steps agree on about links and the attributes a copy carries.
#include <windows.h>

namespace quarn {

// Read-only, hidden and the like: what a copy carries over. (A read-only folder stays writable on
// Windows, the flag only asks Explorer to treat it specially; Wine makes it the owner's write bit.)
constexpr DWORD CARRIED_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Symbolic links and junctions name another place; other reparse points (cloud files, dedup) are
// read through like plain files and folders. Wine shows a Linux link to a folder with no tag.
inline bool is_link(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

}  // namespace quarn
