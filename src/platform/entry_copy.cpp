/*
 * Decides from facts already gathered, without touching a file, whether an earlier copy can stand
 * in for a new one.
 */
#include "platform/entry_copy.h"

namespace quarn {

// Permissions are compared as the copy would get them, not as the source has them.
bool may_share(const EntryFacts& source, const EntryFacts& earlier, FileAccess access) {
    return source.kind == EntryKind::file && earlier.kind == EntryKind::file && source.size == earlier.size &&
           source.stamp.modified == earlier.stamp.modified &&
           made_permissions(source.stamp.permissions, access) == earlier.stamp.permissions &&
           (source.links <= 1 || source.identity == earlier.identity);
}

}  // namespace quarn
