/*
 * Checks the clean-up of config.json's leftovers against the Windows form of a temporary's name:
 * one pass over a folder of matching and nearly matching entries, then a look at what is left. A
 * folder that cannot be listed must throw.
 */
#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The writer names a temporary ".config.json." + up to nine digits + ".tmp"; only those go, and
// only when they are plain files.
TEST(ReplaceLeftoversTest, RemovesOnlyPlainFilesNamedAsTheWriterNamesThem) {
    test::TempDir dir;
    fs::path target = dir.path() / "config.json";
    struct Case {
        std::string name;
        bool removed;
    };
    // Both ends of the digit count are tried: one and nine digits go, none and ten stay. "12a" and
    // ".tmpx" show that the whole name has to match, not just its start.
    const std::vector<Case> files = {
        {".config.json.123456789.tmp", true}, {".config.json.0.tmp", true},       {".config.json.1234567890.tmp", false},
        {".config.json..tmp", false},         {".config.json.12a.tmp", false},    {".config.json.12.tmpx", false},
        {".other.json.123.tmp", false},       {"config.json.123.tmp", false},     {"config.json", false},
        {"config.json.lock", false}};
    for (const Case& c : files) test::write_file(dir.path() / c.name, "x");
    // The name fits the pattern, so only its being a folder keeps it and the file inside.
    test::write_file(dir.path() / ".config.json.5.tmp" / "inside", "x");

    remove_replace_leftovers(target);

    for (const Case& c : files) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir.path() / ".config.json.5.tmp" / "inside"));
}

TEST(ReplaceLeftoversTest, AFolderThatCannotBeListedIsAnError) {
    test::TempDir dir;
    EXPECT_THROW(remove_replace_leftovers(dir.path() / "missing" / "config.json"), fs::filesystem_error);
}

}  // namespace
}  // namespace quarn
