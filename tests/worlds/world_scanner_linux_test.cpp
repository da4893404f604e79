// Scanner cases built on the Linux launcher's world root or on POSIX permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/environment.h"
#include "support/sandbox.h"
#include "worlds/world_scanner.h"
#include "worlds/world_scanner_fixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::listing;
using test::Names;
using test::WorldScanner;
using test::write_file;

// With the variable unset, the launcher's root falls back to .local/share below the home folder.
TEST_F(WorldScanner, LauncherRootDefaultsToLocalShare) {
    env("XDG_DATA_HOME", std::nullopt);
    world(home() / ".local" / "share" / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds", "w", "Pocket");
    EXPECT_EQ(scan(), Names{"Pocket"});
}

// User roots come first, then the store root, then the launcher root. The stray file in the Users
// folder must be passed over without ending the walk.
TEST_F(WorldScanner, TakesRootsInOrderAndEachRootInListingOrder) {
    world(user_root("1111"), "u1", "User one");
    world(user_root("2222"), "u2", "User two");
    write_file(users() / "notes.txt", "an entry that is no folder");
    world(store_root(), "s1", "Store one");
    world(store_root(), "s2", "Store two");
    world(launcher_root(), "l1", "Launcher one");

    Names expected;
    // The order inside a folder is up to the file system, so the expected names are built from
    // listing() rather than written down. Sorting them would test a promise the scanner does not
    // make.
    for (const auto& user : listing(users())) {
        if (user == "1111") expected.push_back("User one");
        if (user == "2222") expected.push_back("User two");
    }
    for (const auto& folder : listing(store_root())) expected.push_back(folder == "s1" ? "Store one" : "Store two");
    expected.push_back("Launcher one");
    EXPECT_EQ(scan(), expected);

    WorldTable table = scan_world_roots(world_roots());
    EXPECT_EQ(table.find("Store two"), (store_root() / "s2").string());
    EXPECT_EQ(table.find("User one"), (user_root("1111") / "u1").string());
}

// After the release's roots: the Preview edition's users, the launcher's Flatpak, the folders added.
TEST_F(WorldScanner, ThePreviewEditionTheFlatpakLauncherAndTheAddedFoldersComeLast) {
    world(store_root(), "s1", "Survival");
    world(root() / "Roaming" / "Minecraft Bedrock Preview" / "Users" / "3333" / "games" / "com.mojang" /
              "minecraftWorlds",
          "p1", "Survival");
    world(home() / ".var" / "app" / "io.mrarm.mcpelauncher" / "data" / "mcpelauncher" / "games" / "com.mojang" /
              "minecraftWorlds",
          "f1", "Flat");
    world(root() / "mine", "m1", "Added");
    fs::path lone = world(root() / "elsewhere", "Lone", "Lone world");
    Names names = scan_world_roots(world_roots({root() / "mine", lone})).names();
    EXPECT_EQ(names, (Names{"Survival", "Survival (p1)", "Flat", "Added", "Lone world"}));
    // A world of its own is no place for a new one; a root is.
    EXPECT_TRUE(holds_world(lone));
    EXPECT_FALSE(holds_world(root() / "mine"));
}

TEST_F(WorldScanner, EveryDuplicateGetsANameOfItsOwn) {
    // A third world whose folder starts as the second's: the whole folder name tells it apart.
    world(user_root("u"), "k2XaQ", "Survival");
    world(store_root(), "Pq7zR", "Survival");
    world(launcher_root(), "Pq7zS", "Survival");
    WorldTable table = scan_world_roots(world_roots());
    EXPECT_EQ(table.names(), (Names{"Survival", "Survival (Pq7z)", "Survival (Pq7zS)"}));
    EXPECT_EQ(table.find("Survival"), (user_root("u") / "k2XaQ").string());
    EXPECT_EQ(table.find("Survival (Pq7z)"), (store_root() / "Pq7zR").string());
    EXPECT_EQ(table.find("Survival (Pq7zS)"), (launcher_root() / "Pq7zS").string());

    // Folders of one name in two roots, as restores as a new world make them in each.
    world(user_root("u"), "Farm 2", "Farm");
    world(store_root(), "Farm", "Farm");
    world(store_root(), "Farm 2", "Farm");
    world(launcher_root(), "Farm 2", "Farm");
    table = scan_world_roots(world_roots());
    // Which one gets which name follows the listing order; each gets one.
    std::set<std::string> farm_folders;
    for (const auto& [name, folder] : table.entries()) {
        if (name.starts_with("Farm")) farm_folders.insert(folder);
    }
    EXPECT_EQ(farm_folders.size(), 4u);
    EXPECT_EQ(table.find("Farm"), (user_root("u") / "Farm 2").string());
}

// The broken world sits between roots that hold good ones, so the expected list shows that neither
// its neighbour nor the root after it is lost.
TEST_F(WorldScanner, UnreadableLevelNameLeavesOnlyThatWorldOut) {
    world(user_root("u"), "before", "Before");
    fs::create_directories(store_root() / "broken" / "levelname.txt");  // a folder: cannot be read as a file
    world(store_root(), "fine", "Fine");
    world(launcher_root(), "after", "After");
    EXPECT_EQ(scan(), (Names{"Before", "Fine", "After"}));

    if (!test::permissions_bind_us()) return;  // root (or Windows) reads files whatever their mode
    fs::path locked = world(store_root(), "locked", "Locked") / "levelname.txt";
    // The mode is taken away after world() has written the file. "Locked" must then be missing
    // while the other names stay as before.
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(scan(), (Names{"Before", "Fine", "After"}));
}

TEST_F(WorldScanner, ALevelNameThatIsAPipeNeitherBlocksNorCounts) {
    world(store_root(), "fine", "Fine");
    fs::create_directories(store_root() / "pipe");
    // Opened for reading in the ordinary way, a pipe with no writer would hold the scan up for ever.
    ASSERT_EQ(::mkfifo((store_root() / "pipe" / "levelname.txt").c_str(), 0600), 0);
    // Getting here at all shows that the scan returned; the list shows that the pipe's folder
    // added no entry.
    EXPECT_EQ(scan(), Names{"Fine"});
}

TEST_F(WorldScanner, RootThatCannotBeListedIsSkipped) {
    world(user_root("u"), "a", "From users");
    // Creates a plain file at the root's own path, so listing it fails although the path exists.
    write_file(store_root(), "a file where the root should be");
    world(launcher_root(), "b", "From launcher");
    EXPECT_EQ(scan(), (Names{"From users", "From launcher"}));

    if (!test::permissions_bind_us()) return;  // root (or Windows) lists folders whatever their mode
    // The file has to go first, or world() could not create a folder at the same path. Permissions
    // are dropped last, once the world is inside.
    fs::remove(store_root());
    world(store_root(), "c", "Hidden");
    fs::permissions(store_root(), fs::perms::none);
    EXPECT_EQ(scan(), (Names{"From users", "From launcher"}));
}

}  // namespace
}  // namespace quarn
