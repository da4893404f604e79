#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A link named as a leftover stays, and so does what it points at. (Wine shows a Linux link to a
// file as the file itself, so only Linux can tell.) The names: replace_leftovers_test.cpp.
TEST(ReplaceLeftoversLinuxTest, ALinkNamedAsALeftoverStays) {
    test::TempDir dir;
    test::write_file(dir.path() / "pointed-at", "x");
    fs::create_symlink("pointed-at", dir.path() / ".config.json.Link12");

    remove_replace_leftovers(dir.path() / "config.json");

    EXPECT_TRUE(fs::is_symlink(dir.path() / ".config.json.Link12"));
    EXPECT_TRUE(fs::exists(dir.path() / "pointed-at"));
}

}  // namespace
}  // namespace quarn
