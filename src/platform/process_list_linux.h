#pragma once
// The process walk over a /proc-shaped folder; the root is a parameter so tests can hand in their own.
#include <filesystem>

#include "platform/process_list.h"

namespace quarn {

// Visits every numeric entry of `proc_root` as a process. Its image name is the last component of
// its first command-line argument, or its "comm" when that is unreadable or empty (kernel
// threads, zombies). Throws std::filesystem::filesystem_error when `proc_root` cannot be listed.
void visit_image_names_under(const std::filesystem::path& proc_root, const ImageNameVisitor& visit);

}  // namespace quarn
