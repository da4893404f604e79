/*
 * Fills a folder with near misses of a temporary's name beside true ones, runs the clean-up for
 * config.json once, and checks which entries are left. A folder that cannot be listed must raise
 * an error instead of passing for one without leftovers.
 */
#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "platform/utf8_path.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The writer names a temporary ".config.json." and six letters or digits; only those go, and only
// when they are plain files.
TEST(ReplaceLeftoversTest, RemovesOnlyPlainFilesNamedAsTheWriterNamesThem) {
    test::TempDir dir;
    fs::path target = dir.path() / "config.json";
    struct Case {
        std::string name;
        bool removed;
    };
    // The near misses have five or seven characters, a dash, a letter outside ASCII, another
    // file's name or no leading dot. "AbC1é" is six bytes long in UTF-8, so counting bytes alone
    // would wrongly accept it.
    const std::vector<Case> files = {{".config.json.AbC123", true},  {".config.json.zzzzzz", true},
                                     {".config.json.AbC12", false},  {".config.json.AbC1234", false},
                                     {".config.json.AbC12-", false}, {".config.json.AbC1é", false},
                                     {".other.json.AbC123", false},  {"config.json.AbC123", false},
                                     {"config.json", false},         {"config.json.lock", false}};
    for (const Case& c : files) test::write_file(dir.path() / path_from_utf8(c.name), "x");
    // "Folder" is six letters, so the name fits and only being a folder saves it.
    test::write_file(dir.path() / ".config.json.Folder" / "inside", "x");

    remove_replace_leftovers(target);

    for (const Case& c : files) EXPECT_EQ(fs::exists(dir.path() / path_from_utf8(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(dir.path() / ".config.json.Folder" / "inside"));
}

TEST(ReplaceLeftoversTest, AFolderThatCannotBeListedIsAnError) {
    test::TempDir dir;
    EXPECT_THROW(remove_replace_leftovers(dir.path() / "missing" / "config.json"), fs::filesystem_error);
}

}  // namespace
}  // namespace quarn
