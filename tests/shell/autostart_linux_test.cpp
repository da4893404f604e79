/*
 * Checks the desktop entry that starts the program at log-on, from its text to its place on disk.
 * Two helpers read an entry through GLib as a launcher would, so the tests compare the path that
 * comes out and not the way it was escaped. The fixture tests then write, replace and remove the
 * entry below a sandbox's home folder.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include "shell/autostart.h"
#include "shell/autostart_xdg.h"
#include "support/sandbox.h"

namespace quarn {
namespace {

// The arguments a desktop's launcher gets from an entry's Exec key: key-file unescaping, field
// code expansion (%% to %), then shell-style word splitting, as GLib does it.
std::vector<std::string> launched_arguments(const std::string& entry_text) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> arguments;
    // A text GLib can't load leaves the list empty, so a broken entry ends in a failed comparison.
    if (g_key_file_load_from_data(file, entry_text.c_str(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
        char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string expanded;
        // `exec` is null when the key is missing, and the loop then adds nothing. Of two percent
        // signs the first is skipped: "100%%" gives "100%".
        for (const char* c = exec; c && *c; ++c) {
            if (c[0] == '%' && c[1] == '%') ++c;
            expanded += *c;
        }
        g_free(exec);
        gchar** argv = nullptr;
        // Splits and unquotes without running a shell, so "$HOME" is not expanded. It fails on an
        // empty text or an unclosed quote, and then there is no vector to free.
        if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a) arguments.emplace_back(*a);
            g_strfreev(argv);
        }
    }
    g_key_file_free(file);
    return arguments;
}

// A string key of the entry as GLib reads it.
std::string entry_value(const std::string& entry_text, const char* key) {
    GKeyFile* file = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_data(file, entry_text.c_str(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
        // Null for a missing key, which a std::string can't take, so the value then stays empty.
        char* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
        if (text) value = text;
        g_free(text);
    }
    g_key_file_free(file);
    return value;
}

TEST(AutostartEntry, ExecQuotesThePathSoTheLauncherGetsItBackExactlyAndTryExecNamesIt) {
    // The third path has something special for each layer: quotes, backticks, dollar and backslash
    // for the quoting, a percent sign for the field codes, tab and newline for the key file's
    // lines.
    for (std::string path : {"/usr/bin/quarn-backup-tavorin", "/home/ann/My Apps/quarn-backup-tavorin",
                             "/opt/a \"b\" `c` $HOME \\d 100% ü\t\n/quarn-backup-tavorin"}) {
        std::string text = autostart_entry_text(path);
        EXPECT_EQ(launched_arguments(text), (std::vector<std::string>{path, "--autostart"})) << text;
        // The session looks for this file before it starts anything.
        EXPECT_EQ(entry_value(text, "TryExec"), path) << text;
    }
    EXPECT_EQ(desktop_exec_argument("/usr/bin/x"), "\"/usr/bin/x\"");
}

class Autostart : public test::SandboxTest {};

TEST_F(Autostart, TheEntryGoesUnderTheXdgConfigFolderAndIsRewrittenAtEveryStart) {
    std::filesystem::path entry = home() / ".config" / "autostart" / "QUARN_Backup_Tavorin.desktop";
    EXPECT_EQ(autostart_entry_path(), entry);
    env("XDG_CONFIG_HOME", (root() / "xdg").string());
    EXPECT_EQ(autostart_entry_path(), root() / "xdg" / "autostart" / "QUARN_Backup_Tavorin.desktop");
    // The XDG base directory rules have a relative value ignored, so the folder under home counts
    // again.
    env("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(autostart_entry_path(), entry);

    register_autostart("/old/place/quarn-backup-tavorin");
    register_autostart("/new/place/quarn-backup-tavorin");
    EXPECT_EQ(launched_arguments(test::read_file(entry)),
              (std::vector<std::string>{"/new/place/quarn-backup-tavorin", "--autostart"}));
    EXPECT_NE(test::read_file(entry).find("Type=Application\n"), std::string::npos);
}

TEST_F(Autostart, RemovingTakesTheEntryAwayAndIsQuietWhereThereIsNone) {
    std::filesystem::path entry = home() / ".config" / "autostart" / "QUARN_Backup_Tavorin.desktop";
    register_autostart("/usr/bin/quarn-backup-tavorin");
    ASSERT_TRUE(std::filesystem::exists(entry));
    remove_autostart();
    EXPECT_FALSE(std::filesystem::exists(entry));
    remove_autostart();  // none there: must not throw
    follow_start_at_log_on(true);
    EXPECT_TRUE(std::filesystem::exists(entry));
    follow_start_at_log_on(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(Autostart, AFailureIsIgnored) {
    // A plain file stands where the folder has to be, so no entry can be made below it. The last
    // check shows that it was not replaced.
    test::write_file(home() / ".config" / "autostart", "a file in the way");
    register_autostart("/usr/bin/quarn-backup-tavorin");  // must not throw
    EXPECT_TRUE(std::filesystem::is_regular_file(home() / ".config" / "autostart"));
}

}  // namespace
}  // namespace quarn
