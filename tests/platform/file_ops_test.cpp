#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::listing;
using test::read_file;
using test::write_file;

class AtomicReplaceTest : public test::SandboxTest {};

TEST_F(AtomicReplaceTest, PutsTheWholeNewFileInPlaceAndLeavesNothingBeside) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file yet
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a new file", "", "{\"theme\":\"dark\"}"},
        {"a longer old file", std::string(100'000, 'o'), "short"},
        {"a shorter old file", "old", std::string(3 * 1024 * 1024, 'n')},
        {"empty bytes", "old", ""},
    };
    for (const auto& c : cases) {
        fs::path folder = root() / c.name;
        fs::create_directories(folder);
        if (!c.before.empty()) write_file(folder / "config.json", c.before);
        atomic_replace_file(folder / "config.json", c.bytes);
        EXPECT_EQ(read_file(folder / "config.json"), c.bytes) << c.name;
        EXPECT_EQ(listing(folder), std::vector<std::string>{"config.json"}) << c.name;
    }
}

TEST_F(AtomicReplaceTest, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
    // A folder in the target's place cannot be replaced by a file.
    fs::create_directories(root() / "taken" / "config.json" / "inside");
    EXPECT_THROW(atomic_replace_file(root() / "taken" / "config.json", "new"), fs::filesystem_error);
    EXPECT_EQ(listing(root() / "taken"), std::vector<std::string>{"config.json"});
    EXPECT_TRUE(fs::is_directory(root() / "taken" / "config.json" / "inside"));

    // Nor can a file be made in a folder that does not exist.
    EXPECT_THROW(atomic_replace_file(root() / "missing" / "config.json", "new"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "missing"));
}

}  // namespace
}  // namespace quarn
