// The file operations whose safe form differs per OS, each through a table of cases that runs on
// Linux and under Wine.
#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/utf8_path.h"
#include "support/environment.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Tree;
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

// The tree with every entry at `from` (itself or below it) moved to `to`.
Tree moved(const Tree& tree, const std::string& from, const std::string& to) {
    Tree result;
    for (const auto& [relative, bytes] : tree) {
        // A tree names a folder with a closing slash and what it holds by longer names, so a move
        // from "w" must catch "w/" and "w/db/1.ldb" as well as a plain "w". Asking for the slash
        // keeps a neighbour such as "world/" out.
        bool inside = relative == from || relative == from + "/" || relative.starts_with(from + "/");
        // Only the leading `from` is cut off: with "w" to "v", "w/db/1.ldb" keeps "/db/1.ldb" and
        // becomes "v/db/1.ldb".
        result[inside ? to + relative.substr(from.size()) : relative] = bytes;
    }
    return result;
}

class FileOps : public test::SandboxTest {
protected:
    // One level below the sandbox root, so a test can keep other files beside it, and a listing of
    // this folder shows only what the case put there.
    fs::path folder() const { return root() / "f"; }
    // The names in the tables are UTF-8. Building a path straight from such a string would read it
    // in the code page on Windows and garble "Größe" or "世界".
    fs::path at(const std::string& relative) const { return folder() / path_from_utf8(relative); }
};

// Each refusal is checked twice over: by the reported error, and by the tree, which must be
// exactly as it was before the call.
TEST_F(FileOps, RenameNoReplaceMovesOnlyToAFreeName) {
    struct Case {
        std::string name;
        Tree before;
        std::string from, to;
        std::errc refusal;  // errc{} when the rename happens
        // Marks the case whose result depends on the system: where a change of letter case alone
        // has no effect, the new name cannot be expected in the listing.
        bool case_only = false;
    };
    const std::vector<Case> cases = {
        {"a file to a free name", {{"a.txt", "A"}}, "a.txt", "b.txt", {}},
        {"a folder with what it holds", {{"w/", ""}, {"w/db/", ""}, {"w/db/1.ldb", "L"}}, "w", "v", {}},
        {"names outside ASCII", {{"Größe Welt/", ""}, {"Größe Welt/level.dat", "L"}}, "Größe Welt", "世界 ✓", {}},
        {"only the letter case changes", {{"World/", ""}}, "World", "world", {}, true},
        {"onto a file", {{"a.txt", "A"}, {"b.txt", "B"}}, "a.txt", "b.txt", std::errc::file_exists},
        {"a file onto a folder", {{"a.txt", "A"}, {"d/", ""}}, "a.txt", "d", std::errc::file_exists},
        // A plain rename would put the folder in the empty one's place.
        {"a folder onto an empty folder", {{"w/", ""}, {"w/f", "x"}, {"v/", ""}}, "w", "v", std::errc::file_exists},
        {"a folder onto a file", {{"w/", ""}, {"b.txt", "B"}}, "w", "b.txt", std::errc::file_exists},
        {"onto its own name", {{"a.txt", "A"}}, "a.txt", "a.txt", std::errc::file_exists},
        {"a missing source", {{"b/", ""}}, "a.txt", "c.txt", std::errc::no_such_file_or_directory},
        {"into a missing folder", {{"a.txt", "A"}}, "a.txt", "missing/a.txt", std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        test::make_tree(folder(), c.before);
        std::error_code error = std::make_error_code(std::errc::io_error);  // cleared on success

        bool renamed = rename_no_replace(at(c.from), at(c.to), error);

        // `errc{}` has the value zero and stands for no refusal, so the expected return value
        // follows from the same field as the expected error.
        EXPECT_EQ(renamed, c.refusal == std::errc{});
        if (renamed) {
            EXPECT_FALSE(error) << error.message();
            // Skips just the comparison of names; that the call reported success without an error
            // has been checked by now.
            if (c.case_only && !test::case_only_renames_take_effect()) continue;
            EXPECT_EQ(test::tree_of(folder()), moved(c.before, c.from, c.to));
        } else {
            // Comparing with a `std::errc` goes by meaning, not by number, so a native Windows
            // code and a Linux errno can both satisfy the same table.
            EXPECT_TRUE(error == c.refusal) << error.message();
            EXPECT_EQ(test::tree_of(folder()), c.before);
        }
    }
}

TEST_F(FileOps, RemoveTreeTakesEverythingBelowButNothingALinkPointsAt) {
    const Tree outside = {{"keep/", ""}, {"keep/level.dat", "mine"}, {"keep/db/", ""}, {"keep/db/1.ldb", "L"}};
    test::make_tree(root() / "outside", outside);
    test::make_tree(folder(),
                    {{"s/", ""}, {"s/db/", ""}, {"s/db/2.ldb", "L"}, {"s/Größe.txt", "g"}, {"s/ro.txt", "r"}});
    // On Windows, taking the write permission away sets the read-only attribute, which makes a
    // plain delete fail. On Linux the folder's permissions decide, so there this file is no
    // obstacle.
    fs::permissions(at("s/ro.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Making links can need a privilege on Windows. Without it the test still covers nested
    // folders, the non-ASCII name and the read-only file.
    if (test::links_can_be_made()) {
        fs::create_directory_symlink(root() / "outside" / "keep", at("s/db/linked folder"));
        fs::create_symlink(root() / "outside" / "keep" / "level.dat", at("s/linked file"));
    }
    std::error_code error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(remove_tree(at("s"), error)) << error.message();
    EXPECT_FALSE(error);
    EXPECT_FALSE(fs::exists(at("s")));
    // Had the removal followed the folder link, "keep/db/1.ldb" and the rest would be gone;
    // comparing the whole tree also shows a changed file.
    EXPECT_EQ(test::tree_of(root() / "outside"), outside);
    // Nothing of that name: nothing to do.
    EXPECT_TRUE(remove_tree(at("s"), error));
    EXPECT_NO_THROW(remove_tree(at("missing/below")));
}

TEST_F(FileOps, AtomicReplaceFilePutsTheWholeNewFileInPlaceOrLeavesTheOldAndNothingBeside) {
    std::string large(3 * 1024 * 1024, '\0');
    // The first term repeats every 256 bytes, so alone it would make all 4096-byte blocks alike.
    // The second adds one per block: byte 0 is 0 and byte 4096 is 1, so a neighbouring block lost,
    // repeated or swapped shows up.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    struct Case {
        std::string name;
        Tree before;
        std::string target;
        std::string bytes;
        bool replaces;
    };
    // The text-mode case passes its length of 8 because a string built from the bare literal would
    // end at the zero byte after "b".
    const std::vector<Case> cases = {
        {"a new file", {}, "config.json", "{}", true},
        {"a longer file with fewer bytes", {{"config.json", std::string(100'000, 'o')}}, "config.json", "short", true},
        {"a short file with more bytes than one write", {{"config.json", "old"}}, "config.json", large, true},
        {"no bytes at all", {{"config.json", "old"}}, "config.json", "", true},
        {"bytes that text mode would change",
         {{"config.json", "old"}},
         "config.json",
         std::string("a\r\nb\0c\n\x1a", 8),
         true},
        {"a name outside ASCII", {{"Größe ✓.json", "old"}}, "Größe ✓.json", "new", true},
        {"a file beside others, which stay",
         {{"other.txt", "keep"}, {"config.json", "old"}},
         "config.json",
         "new",
         true},
        {"an empty folder in the way", {{"config.json/", ""}}, "config.json", "new", false},
        {"a folder with a folder in it in the way",
         {{"config.json/", ""}, {"config.json/inside/", ""}},
         "config.json",
         "new",
         false},
        {"a missing folder", {{"other.txt", "keep"}}, "missing/config.json", "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        test::make_tree(folder(), c.before);

        bool threw = false;
        try {
            atomic_replace_file(at(c.target), c.bytes);
        } catch (const fs::filesystem_error&) {
            threw = true;
        }

        EXPECT_EQ(threw, !c.replaces);
        // Starting from the tree before the call covers both outcomes: a success changes or adds
        // the one target, a failure changes nothing, not even by making the "missing" folder.
        Tree expected = c.before;
        if (c.replaces) expected[c.target] = c.bytes;
        EXPECT_EQ(test::tree_of(folder()), expected) << "no temporary file may stay behind";
    }
}

TEST_F(FileOps, ModificationTimeReadsWhatWasSetToTheTenthOfAMicrosecond) {
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    struct Case {
        std::string name;
        std::string entry;  // a folder when it ends in "/"
        Moment moment;      // in whole 100 ns, the finest step both systems keep
    };
    // The moment before 1970 adds its half second to a negative count, giving -14182939.5 s, so
    // rounding toward zero instead of down would show. The one past 2038 exceeds 2147483647, the
    // largest signed 32-bit second.
    const std::vector<Case> cases = {
        {"a file, with a fraction", "level.dat", Moment(seconds(1'600'000'000) + nanoseconds(123'456'700))},
        {"a folder, with a fraction", "db/", Moment(seconds(1'600'000'000) + nanoseconds(987'654'300))},
        {"a whole second", "level.dat", Moment(seconds(1'700'000'000))},
        {"before 1970", "level.dat", Moment(seconds(-14'182'940) + nanoseconds(500'000'000))},
        {"past 2038", "level.dat", Moment(seconds(4'102'444'800) + nanoseconds(100))},
        {"a name outside ASCII", "Größe ✓/", Moment(seconds(1'600'000'000) + nanoseconds(1'000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        test::make_tree(folder(), {{c.entry, "x"}});
        // "db/" becomes "db", since a path that ends in a slash has an empty last component.
        fs::path entry = at(c.entry.ends_with("/") ? c.entry.substr(0, c.entry.size() - 1) : c.entry);
        // This has to follow the making of the entry, because writing a file or adding to a folder
        // renews its time.
        test::set_modification_time(entry, c.moment);

        EXPECT_EQ(modification_time(entry), c.moment);
    }
}

TEST_F(FileOps, ModificationTimeOfANewFileIsNowAndOfAMissingOneFails) {
    // The clocks agree: a file written just now reads as now, not an epoch away.
    auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
    test::write_file(at("new.txt"), "x");
    Moment written = modification_time(at("new.txt"));
    // The minute on either side allows for file times that are coarser than the system clock and
    // may read slightly earlier than it.
    EXPECT_GT(written, before);
    EXPECT_LT(written, std::chrono::system_clock::now() + std::chrono::minutes(1));

    try {
        modification_time(at("missing.txt"));
        FAIL() << "no error";
    } catch (const fs::filesystem_error& failure) {
        // The exception must carry the path asked for, so that whoever reports it can name the
        // file.
        EXPECT_EQ(failure.path1(), at("missing.txt"));
        EXPECT_TRUE(failure.code() == std::errc::no_such_file_or_directory) << failure.code().message();
    }
}

TEST(HeldFileError, PermissionRefusedIsNeverAHoldThatWaitingCures) {
    // These are generic codes, so the test settles how the portable meanings are judged, not the
    // native Windows numbers.
    for (std::errc refused :
         {std::errc::permission_denied, std::errc::operation_not_permitted, std::errc::no_space_on_device,
          std::errc::no_such_file_or_directory, std::errc::read_only_file_system}) {
        EXPECT_FALSE(is_held_file_error(std::make_error_code(refused))) << std::make_error_code(refused).message();
    }
}

}  // namespace
}  // namespace quarn
