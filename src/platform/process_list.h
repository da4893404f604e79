#pragma once
// The running processes of the machine, seen only by their image names.
#include <functional>
#include <string>
#include <string_view>

namespace quarn {

// Called once per process with its image name; returns true to stop the walk.
using ImageNameVisitor = std::function<bool(const std::string& image_name)>;

// The image name that a program path gives: its last component, split on "/" and on "\" (so a
// Windows program run through a compatibility layer is named as on Windows).
std::string image_name_from_program(std::string_view program);

// Walks the machine's processes once, in enumeration order, until `visit` returns true. A process
// that ends meanwhile or cannot be read is skipped. Throws std::system_error when the processes
// cannot be listed at all.
void visit_running_image_names(const ImageNameVisitor& visit);

}  // namespace quarn
