/*
 * Runs the game probe against real child processes and hand-built process folders. Two plain tests
 * cover cutting an image name out of a program path and matching it exactly. The fixture tests
 * feed visit_image_names_under() a folder laid out like /proc, and is_game_running() then judges
 * the names it hands over. Children must stay alive while they are probed, since the folder holds
 * links to their live /proc entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/api.h"
#include "support/child_process.h"
#include "support/sandbox.h"
#include "watch/game_probe.h"
#include "platform/process_list_linux.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// The cut falls after whichever separator comes last, so the mixed path
// Z:/games\bedrock/Minecraft.Windows.exe still yields the bare file name. A trailing separator
// leaves an empty name, which is_game_image_name() refuses.
TEST(ImageNameFromProgram, TakesTheLastComponentOfEitherSeparator) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/sleep", "sleep"},
        {"C:\\Program Files\\WindowsApps\\Minecraft.Windows.exe", "Minecraft.Windows.exe"},
        {"Z:/games\\bedrock/Minecraft.Windows.exe", "Minecraft.Windows.exe"},
        {"Minecraft.Windows.exe", "Minecraft.Windows.exe"},
        {"folder/", ""},
        {"", ""},
    };
    for (const auto& [program, expected] : cases) EXPECT_EQ(image_name_from_program(program), expected) << program;
}

TEST(GameImageName, IsExactAndCaseSensitive) {
    EXPECT_TRUE(is_game_image_name("Minecraft.Windows.exe"));
    EXPECT_TRUE(is_game_image_name("mcpelauncher-client"));
    // Near misses include another case, a missing extension, the 15-byte form that comm would
    // hold, a trailing space and the empty name. None may pass, so the match can be neither a
    // prefix test nor one that trims or folds case.
    for (const char* other : {"minecraft.windows.exe", "MINECRAFT.WINDOWS.EXE", "Minecraft.Windows", "Minecraft.Windo",
                              "Minecraft.Windows.exe ", "mcpelauncher-ui", ""}) {
        EXPECT_FALSE(is_game_image_name(other)) << other;
    }
}

// The probe over a /proc of our own: links to the real entries of chosen processes only, so
// processes that other tests run at the same time cannot change the answer.
class ProbeTest : public test::SandboxTest {
protected:
    // The counter gives each call a folder of its own (proc-1, proc-2 and so on). A test may thus
    // ask twice for the same child; in a shared folder the second link for that pid would already
    // exist and creating it would throw.
    fs::path only_these(const std::vector<const test::ChildProcess*>& children) {
        fs::path proc = root() / ("proc-" + std::to_string(++roots_made_));
        fs::create_directories(proc);
        for (const auto* child : children) {
            std::string pid = std::to_string(child->pid());
            fs::create_directory_symlink(fs::path("/proc") / pid, proc / pid);
        }
        return proc;
    }
    // is_game_running() takes the process list as a function, so the same decision code runs here
    // over proc_root in place of the machine's list.
    static bool probe(const fs::path& proc_root) {
        return is_game_running([&](const ImageNameVisitor& visit) { visit_image_names_under(proc_root, visit); });
    }
    // The visitor's return value says whether to stop. Returning false asks for the next name, so
    // this collects the whole list where probe() would end at a match.
    static std::vector<std::string> names_under(const fs::path& proc_root) {
        std::vector<std::string> names;
        visit_image_names_under(proc_root, [&](const std::string& name) {
            names.push_back(name);
            return false;
        });
        return names;
    }

private:
    int roots_made_ = 0;
};

TEST_F(ProbeTest, FindsTheGameUnderItsFullNameThoughCommIsCut) {
    auto game = test::start_process_named(root() / "bin", "Minecraft.Windows.exe");
    // The kernel keeps only 15 bytes of the name in comm.
    EXPECT_EQ(test::read_file(fs::path("/proc") / std::to_string(game.pid()) / "comm"), "Minecraft.Windo\n");
    EXPECT_TRUE(probe(only_these({&game})));
    EXPECT_EQ(names_under(only_these({&game})), std::vector<std::string>{"Minecraft.Windows.exe"});
    // The machine's own process list, as the program uses it.
    EXPECT_TRUE(is_game_running());
    EXPECT_TRUE(ApiServices::system().game_probe());
}

TEST_F(ProbeTest, NamesThatOnlyResembleTheGameAreNotTheGame) {
    auto lower = test::start_process_named(root() / "a", "minecraft.windows.exe");
    // This child's full name equals the cut comm of a real game. A probe that went by comm while a
    // command line was there would wrongly accept it.
    auto truncated = test::start_process_named(root() / "b", "Minecraft.Windo");
    auto longer = test::start_process_named(root() / "c", "Minecraft.Windows.exe.bak");
    fs::path proc = only_these({&lower, &truncated, &longer});
    EXPECT_FALSE(probe(proc));
    auto names = names_under(proc);
    // Folder listing order is unspecified, hence the sort. Byte order puts capitals before small
    // letters, and a prefix before the longer name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Minecraft.Windo", "Minecraft.Windows.exe.bak", "minecraft.windows.exe"}));
}

// The name comes from the first argument, not from the executable: the Windows path is cut at its
// last backslash, which leaves Minecraft.Windows.exe although /bin/sleep is what runs.
TEST_F(ProbeTest, FindsTheGameRunThroughACompatibilityLayerAndTheLinuxLauncher) {
    // The program file is plain sleep: only the first argument carries the game's name.
    test::ChildProcess wine_style("/bin/sleep", {"C:\\Games\\Bedrock\\Minecraft.Windows.exe", "600"});
    EXPECT_TRUE(probe(only_these({&wine_style})));
    auto launcher = test::start_process_named(root() / "launcher", "mcpelauncher-client");
    EXPECT_TRUE(probe(only_these({&launcher})));
}

TEST_F(ProbeTest, SkipsEntriesThatCannotBeReadAndUsesCommWhenTheCommandLineIsEmpty) {
    fs::path proc = root() / "fake-proc";
    // The length is given because a plain literal would end at the first zero byte: 13 for the
    // path, 1, 2 for -l, and 1 make 17. The name must stop at that first zero, giving bash.
    test::write_file(proc / "100" / "cmdline", std::string("/usr/bin/bash\0-l\0", 17));
    fs::create_directories(proc / "101");                       // vanished: nothing readable
    fs::create_directory_symlink(proc / "gone", proc / "102");  // vanished: dangling link
    test::write_file(proc / "103", "a file, not a process folder");
    // It holds the game's exact name, so the false answer below also shows that entries with
    // non-numeric names are passed over.
    test::write_file(proc / "self" / "cmdline", "Minecraft.Windows.exe");  // not a process id
    test::write_file(proc / "104" / "cmdline", "");                        // kernel thread or zombie
    // The newline that ends comm has to be dropped, as the expected name is kworker/0:1 without
    // it.
    test::write_file(proc / "104" / "comm", "kworker/0:1\n");
    EXPECT_FALSE(probe(proc));
    auto names = names_under(proc);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bash", "kworker/0:1"}));

    // A command line of one zero byte has a size but an empty first argument, so it too must fall
    // back to comm. The game's name stands only there for this process, which makes the true
    // answer proof of the fallback.
    test::write_file(proc / "105" / "cmdline", std::string("\0", 1));
    test::write_file(proc / "105" / "comm", "Minecraft.Windows.exe\n");
    EXPECT_TRUE(probe(proc));
}

TEST_F(ProbeTest, StopsAtTheFirstGameProcess) {
    fs::path proc = root() / "fake-proc";
    // The name's 21 characters plus the closing zero make 22. With three matches, the count does
    // not depend on which entry is listed first.
    for (const char* pid : {"1", "2", "3"})
        test::write_file(proc / pid / "cmdline", std::string("Minecraft.Windows.exe\0", 22));
    int visited = 0;
    // The wrapper counts the names and passes on the answer of visit. If the walk ignored that
    // answer, it would count 3.
    EXPECT_TRUE(is_game_running([&](const ImageNameVisitor& visit) {
        visit_image_names_under(proc, [&](const std::string& name) {
            ++visited;
            return visit(name);
        });
    }));
    EXPECT_EQ(visited, 1);
}

// A root that is missing or is no folder throws instead of giving false, so a caller can tell "not
// running" from "could not look". Unreadable entries inside a readable root are merely skipped.
TEST_F(ProbeTest, AProcessListThatCannotBeReadReachesTheCaller) {
    EXPECT_THROW(probe(root() / "no-proc-here"), std::system_error);
    test::write_file(root() / "not-a-folder", "");
    EXPECT_THROW(probe(root() / "not-a-folder"), std::system_error);
}

}  // namespace
}  // namespace quarn
