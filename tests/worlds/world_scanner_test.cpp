/*
 * Lays out world folders under the sandbox's roots, scans them and checks which names come out and
 * which folder each name leads to. The first cases cover turning the bytes of a levelname.txt into
 * a display name; the scans then cover the order of roots, names that collide, and entries that
 * must be passed over without losing the worlds beside them. The last two go through Api, which
 * publishes each scan's result as a table that other threads may be reading.
 */
#include "worlds/world_scanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/api.h"
#include "support/environment.h"
#include "support/fakes.h"
#include "support/api_fixture.h"
#include "worlds/world_scanner_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::listing;
using test::Names;
using test::WorldScanner;
using test::write_file;

TEST(DisplayName, ReadsLevelNameAsTrimmedUtf8) {
    struct Case {
        std::string bytes, folder, expected;
    };
    // Both \r\n and a lone \r become \n, wide Unicode spaces are trimmed like plain ones, and
    // bytes that are not UTF-8 are dropped while the rest is kept. When nothing is left, up to six
    // code points of the folder name stand in: "AbCdEfGh" gives "AbCdEf", and "Ab" is used whole.
    const std::vector<Case> cases = {
        {"Survival", "k2XaQ", "Survival"},
        {"  My World \r\n", "f", "My World"},
        {"Line1\r\nLine2\rLine3\n", "f", "Line1\nLine2\nLine3"},
        {"\xc2\xa0\xe3\x80\x80Wide\xe2\x80\x83", "f", "Wide"},
        {"Caf\xc3\xa9\xff\xfe World", "f", "Caf\xc3\xa9 World"},
        {" \t\r\n \n", "AbCdEfGh", "Unnamed World (AbCdEf)"},
        {"", "Ab", "Unnamed World (Ab)"},
        {"\xff\xfe", "W\xc3\xb6rld123", "Unnamed World (W\xc3\xb6rld1)"},  // six code points, seven bytes
    };
    for (const auto& c : cases) EXPECT_EQ(display_name_from_level_name(c.bytes, c.folder), c.expected) << c.bytes;
}

TEST_F(WorldScanner, NoEnvironmentFindsNothing) {
    env("APPDATA", std::nullopt);
    env("LOCALAPPDATA", std::nullopt);
    env("XDG_DATA_HOME", std::nullopt);
    world(store_root(), "k2XaQ", "Survival");  // there, but no variable leads to it
    EXPECT_EQ(scan(), Names{});
    EXPECT_TRUE(scan_world_roots(world_roots()).empty());
}

TEST_F(WorldScanner, OnlyTheSecondRoot) {
    env("APPDATA", std::nullopt);
    world(store_root(), "k2XaQ", "Survival");
    EXPECT_EQ(scan(), Names{"Survival"});
}

TEST_F(WorldScanner, TellsDuplicatesApartByFolderName) {
    world(store_root(), "k2XaQ", "Survival");
    // The line break is trimmed away, so this name collides with the first.
    world(store_root(), "Pq7zR", "Survival\n");
    WorldTable table = scan_world_roots(world_roots());
    // The file system decides which folder is listed first, so the test asks for the order instead
    // of assuming it. If k2XaQ leads, the other world becomes "Survival (Pq7z)".
    Names order = listing(store_root());
    const std::string first = order[0], second = order[1];
    EXPECT_EQ(table.names(), (Names{"Survival", "Survival (" + second.substr(0, 4) + ")"}));
    EXPECT_EQ(table.find("Survival"), (store_root() / first).string());
}

TEST_F(WorldScanner, SameNameInTwoRootsSuffixesTheLaterRoot) {
    world(user_root("u"), "AAAAAA", "Creative");
    world(store_root(), "BBBBBB", "Creative");
    // The user root is scanned before the store root, so here the order is fixed and the plain
    // name goes to AAAAAA.
    EXPECT_EQ(scan(), (Names{"Creative", "Creative (BBBB)"}));
}

TEST_F(WorldScanner, CrashRecoveryFolderIsAWorldOfItsOwn) {
    world(store_root(), "k2XaQ", "Survival");
    world(store_root(), "k2XaQ_CRASH_RECOVERY", "Survival");
    WorldTable table = scan_world_roots(world_roots());
    // Both folder names start with "k2Xa", so the suffix is the same whichever is listed first;
    // only the folder behind the plain name varies.
    EXPECT_EQ(table.names(), (Names{"Survival", "Survival (k2Xa)"}));
    EXPECT_EQ(table.find("Survival"), (store_root() / listing(store_root())[0]).string());
}

TEST_F(WorldScanner, PassesOverWhatIsNoWorld) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    world(store_root(), "real", "Real");
    fs::create_directories(store_root() / "no level name");
    // A level.dat alone does not make a folder a world; the scan needs a levelname.txt.
    write_file(store_root() / "no level name" / "level.dat", "x");
    write_file(store_root() / "plain file", "x");
    fs::create_directories(store_root() / "dangling");
    fs::create_symlink(root() / "nowhere", store_root() / "dangling" / "levelname.txt");
    fs::create_symlink(root() / "nowhere", store_root() / "dangling folder link");
    EXPECT_EQ(scan(), Names{"Real"});
}

TEST_F(WorldScanner, ALevelNameLargerThanAnyWorldNeedsLeavesThatWorldOut) {
    struct Case {
        const char* what;
        std::uintmax_t size;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"four KiB", 4096, true},
        {"one byte more", 4097, false},
        {"one GiB", std::uintmax_t{1} << 30, false},  // sparse where the file system allows: cheap to make
    };
    for (const Case& c : cases) {
        // Each case starts with an empty root, or the big file of the case before would be counted
        // again.
        fs::remove_all(store_root());
        world(store_root(), "fine", "Fine");
        fs::path big = world(store_root(), "big", "") / "levelname.txt";
        write_file(big, std::string(4096, 'a'));
        // Growing the file adds zero bytes after the 4096 letters. A scan that read just the first
        // 4096 bytes would still list the name, which the last check would catch.
        fs::resize_file(big, c.size);
        WorldTable table = scan_world_roots(world_roots());
        EXPECT_EQ(table.names().size(), c.listed ? 2u : 1u) << c.what;
        EXPECT_TRUE(table.contains("Fine")) << c.what;
        EXPECT_EQ(table.contains(std::string(4096, 'a')), c.listed) << c.what;
    }
}

TEST_F(WorldScanner, ALevelNameThatIsALinkLeavesThatWorldOut) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    write_file(root() / "secret", "a secret that must not become a world name");
    world(store_root(), "fine", "Fine");
    fs::create_directories(store_root() / "outside");
    fs::create_symlink(root() / "secret", store_root() / "outside" / "levelname.txt");
    fs::create_directories(store_root() / "inside");
    // Refused even though the target lies in the same root and is readable. Followed, it would
    // show up as a second "Fine" with a suffix.
    fs::create_symlink(store_root() / "fine" / "levelname.txt", store_root() / "inside" / "levelname.txt");
    EXPECT_EQ(scan(), Names{"Fine"});
}

TEST_F(WorldScanner, LinkedWorldFolderIsFollowed) {
    if (!test::links_can_be_made()) GTEST_SKIP() << "this system makes no symbolic links for us";
    world(root() / "elsewhere", "w", "Linked");
    fs::create_directories(store_root());
    fs::create_directory_symlink(root() / "elsewhere" / "w", store_root() / "w");
    // The table holds the path through the link, not the target's. Links are followed for the
    // world folder but not for its levelname.txt.
    EXPECT_EQ(scan_world_roots(world_roots()).find("Linked"), (store_root() / "w").string());
}

TEST_F(WorldScanner, UsersFolderThatCannotBeListedEndsOnlyThatStep) {
    // With a file in its place, listing the users fails; the scan must still go on to the store
    // root.
    write_file(users(), "a file where the Users folder should be");
    world(store_root(), "s", "Store");
    EXPECT_EQ(scan(), Names{"Store"});
}

TEST_F(WorldScanner, EachScanStartsFromNothing) {
    world(store_root(), "a", "Alpha");
    fs::path beta = world(store_root(), "b", "Beta");
    Api api(test::test_services(std::make_shared<test::FakeClock>()));
    EXPECT_EQ(api.scan_worlds().size(), 2u);
    fs::remove_all(beta);
    EXPECT_EQ(api.scan_worlds(), Names{"Alpha"});
    // The returned names and the published table must agree, so a deleted world cannot linger in
    // either.
    EXPECT_EQ(api.worlds_data()->names(), Names{"Alpha"});
    EXPECT_FALSE(api.worlds_data()->contains("Beta"));
}

// One thread keeps reading the published table while this one scans 20 times over 50 worlds.
TEST_F(WorldScanner, ReadersSeeThePreviousTableOrTheNewOneWhole) {
    for (int i = 0; i < 50; ++i) world(store_root(), "w" + std::to_string(i), "World " + std::to_string(i));
    Api api(test::test_services(std::make_shared<test::FakeClock>()));
    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (!done) {
            auto size = api.worlds_data()->entries().size();
            // 0 is the table before the first scan and 50 a complete one; a size between them
            // would be a table still being filled.
            if (size != 0 && size != 50) ++partial;
        }
    });
    for (int i = 0; i < 20; ++i) api.scan_worlds();
    // Must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(api.worlds_data()->entries().size(), 50u);
}

}  // namespace
}  // namespace quarn
