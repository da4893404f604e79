/*
 * Points the environment variables behind world_roots() at folders below the sandbox, so a scan
 * finds the worlds a test has built. A test lays out folders with world() under one of the root
 * helpers, then calls scan() or scan_world_roots() itself. The helpers for the roots just compute
 * paths and create nothing.
 */
#pragma once
// A sandbox with the game's world roots below it, for the scanner's tests.
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "worlds/world_scanner.h"

namespace quarn::test {

using Names = std::vector<std::string>;

class WorldScanner : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        env("APPDATA", (root() / "Roaming").string());
        env("LOCALAPPDATA", (root() / "Local").string());
        env("XDG_DATA_HOME", (root() / "data").string());
    }

    std::filesystem::path users() const { return root() / "Roaming" / "Minecraft Bedrock" / "Users"; }
    // Every folder below users() counts as a separate root, so two user names give two roots.
    std::filesystem::path user_root(const std::string& user) const {
        return users() / user / "games" / "com.mojang" / "minecraftWorlds";
    }
    std::filesystem::path store_root() const {
        return root() / "Local" / "Packages" / "Microsoft.MinecraftUWP_8wekyb3d8bbwe" / "LocalState" / "games" /
               "com.mojang" / "minecraftWorlds";
    }
    std::filesystem::path launcher_root() const {
        return root() / "data" / "mcpelauncher" / "games" / "com.mojang" / "minecraftWorlds";
    }

    // Returns the world's folder, the same path that the table's find() gives for the world's
    // name.
    static std::filesystem::path world(const std::filesystem::path& world_root, const std::string& folder,
                                       const std::string& level_name) {
        write_file(world_root / folder / "levelname.txt", level_name);
        write_file(world_root / folder / "level.dat", "data");
        return world_root / folder;
    }

    // The roots are worked out anew on each call, so a test can change a variable after SetUp()
    // and still have it count.
    Names scan() { return scan_world_roots(world_roots()).names(); }
};

}  // namespace quarn::test
