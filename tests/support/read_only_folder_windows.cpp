#include "support/read_only_folder.h"

namespace quarn::test {

// A folder's read-only flag does not stop writes into it on Windows, and Wine keeps no access
// lists that would: never holding here.
ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
ReadOnlyFolder::~ReadOnlyFolder() = default;

}  // namespace quarn::test
