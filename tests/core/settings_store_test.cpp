/*
 * Checks the settings store against real files in a sandbox: the exact bytes it writes, what it
 * reads from missing, broken or oversized files, and how changes from several writers combine. A
 * change reads the stored record, alters it and writes it back under one lock, which works between
 * threads and between separate stores on the same file. Reading gives the defaults for a file that
 * cannot be used and leaves it where it is; the next write moves it aside first. Most tests
 * therefore put bytes in the file, make one call, and compare both the record and the file.
 */
#include "core/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/read_file.h"
#include "support/sandbox.h"
#include "support/settings_fixture.h"

namespace quarn {
namespace {

using test::read_file;
using test::SettingsStoreTest;
using test::write_file;

// Compared byte for byte, so the order of the keys, the four blanks of indentation, the CRLF line
// ends and the lack of a line end after the last brace all count.
constexpr const char* DEFAULT_FILE_BYTES =
    "{\r\n"
    "    \"channel_id\": \"\",\r\n"
    "    \"auto_pilot\": false,\r\n"
    "    \"theme\": \"dark\",\r\n"
    "    \"ignore_launches\": true,\r\n"
    "    \"smart_storage\": 5,\r\n"
    "    \"target_world\": \"\",\r\n"
    "    \"custom_path\": \"\",\r\n"
    "    \"analytics_playtime_sec\": 0,\r\n"
    "    \"analytics_saves\": 0\r\n"
    "}";

TEST_F(SettingsStoreTest, WritesTheRecordByteForByte) {
    auto settings = store();
    settings.save_raw_config(default_settings());
    EXPECT_EQ(read_file(config_file()), DEFAULT_FILE_BYTES);

    // Nested values keep the indentation rule; doubles print in their shortest form.
    settings.save_raw_config(Json{{"a", Json::array({1, 2})}, {"b", Json{{"c", 12.5}}}});
    EXPECT_EQ(
        read_file(config_file()),
        "{\r\n    \"a\": [\r\n        1,\r\n        2\r\n    ],\r\n    \"b\": {\r\n        \"c\": 12.5\r\n    }\r\n}");
}

TEST_F(SettingsStoreTest, ARecordTooLargeToWriteIsRefusedAndTheFileStays) {
    auto settings = store();
    settings.save_raw_config(default_settings());
    // Small when compact, but each level's indentation makes its file a hundred times larger.
    Json wide = Json::array();
    // Each of the 2,000 entries is 31 lists deep and takes 62 brackets and a comma when compact,
    // about 126,000 bytes in all. Indented, nearly every bracket gets a line of its own with four
    // blanks for each level. With the outer list and the record around them that makes 33 levels,
    // inside the limit of 64, so size alone is the reason for the refusal.
    for (int i = 0; i < 2000; ++i) {
        Json deep = Json::array();
        for (int level = 0; level < 30; ++level) deep = Json::array({deep});
        wide.push_back(deep);
    }
    Json record = default_settings();
    record["channel_id"] = wide;
    // Shows that the limit applies to the indented text that would be written, not to the compact
    // form.
    EXPECT_LT(record.dump().size(), MAX_SETTINGS_FILE_BYTES);
    EXPECT_THROW(settings_file_text(record), SettingsTooLarge);
    EXPECT_THROW(settings.save_raw_config(record), SettingsTooLarge);
    // The channel id alone is as long as the whole file may be, so the rest of the record takes
    // the text over the limit.
    EXPECT_THROW(settings.save_config(std::string(MAX_SETTINGS_FILE_BYTES, 'c'), false, "dark", true, 5, ""),
                 SettingsTooLarge);
    EXPECT_THROW(settings.update_or_throw([&](Json& stored) { stored["extra"] = wide; }), SettingsTooLarge);
    // A job's counter update ignores it, as it ignores a failed write.
    EXPECT_NO_THROW(settings.update([&](Json& stored) { stored["extra"] = wide; }));
    EXPECT_EQ(read_file(config_file()), DEFAULT_FILE_BYTES);

    // A file larger than any settings file reads as the defaults, unparsed.
    write_file(config_file(), "{\"theme\": \"light\", \"x\": \"" + std::string(MAX_SETTINGS_FILE_BYTES, 'x') + "\"}");
    // The text is valid JSON with the light theme, so dark and the other defaults can only come
    // from its size.
    EXPECT_EQ(settings.load_config(), default_settings());
    EXPECT_EQ(settings.get_saved_theme(), "dark");
}

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndCreatesNothing) {
    auto settings = store();
    EXPECT_EQ(settings.load_config(), default_settings());
    EXPECT_EQ(settings.get_saved_theme(), "dark");
    EXPECT_EQ(settings.get_active_backup_dir(), home() / "Documents" / "World_Backup");
    // Neither loading the settings nor asking for the backup folder creates a folder; the path is
    // only worked out.
    EXPECT_FALSE(std::filesystem::exists(root() / "Local"));
    EXPECT_FALSE(std::filesystem::exists(home() / "Documents"));
}

// A theme under `levels` objects and lists in all: {"x": [[...]], "theme": "light"}.
std::string nested(int levels) {
    // The object is the first level, so one list fewer is added: nested(3) gives {"x":[[]],
    // "theme": "light"}.
    return "{\"x\":" + std::string(static_cast<std::size_t>(levels - 1), '[') +
           std::string(static_cast<std::size_t>(levels - 1), ']') + ", \"theme\": \"light\"}";
}

TEST_F(SettingsStoreTest, UnreadableFilesReadAsDefaults) {
    struct Case {
        const char* what;
        std::string bytes;
        // When false, the record must equal the file's own JSON, with no defaults filled in.
        bool reads_as_defaults;
        std::string theme;  // what get_saved_theme gives for it
    };
    using namespace std::string_literals;
    // The s suffix keeps what follows a zero byte; a plain literal turned into a string would end
    // there. A single byte-order mark is skipped, but a second one makes the file unreadable.
    const std::vector<Case> cases = {
        {"bytes after a zero byte after the value", "{\"theme\": \"light\"}\0garbage"s, true, "dark"},
        {"a zero byte after the value", "{\"theme\": \"light\"}\0"s, true, "dark"},
        {"a zero byte inside a string", "{\"theme\": \"li\0ght\"}"s, true, "dark"},
        {"text after the value", "{\"theme\": \"light\"} {}", true, "dark"},
        {"blanks after the value", "{\"theme\": \"light\"} \r\n\t", false, "light"},
        {"nested 50,000 deep", nested(50'001), true, "dark"},
        {"nested one level too deep", nested(MAX_JSON_DEPTH + 1), true, "dark"},
        {"nested as deep as allowed", nested(MAX_JSON_DEPTH), false, "light"},
        {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"light\"}", false, "light"},
        {"byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF{\"theme\": \"light\"}", true, "dark"},
        {"invalid UTF-8 in a string", "{\"theme\": \"li\xFFght\"}", true, "dark"},
        {"invalid JSON", "{\"theme\": \"light\",", true, "dark"},
        {"empty file", "", true, "dark"},
        {"a list", "[1, 2]", true, "dark"},
        {"a string", "\"light\"", true, "dark"},
        {"an object with an odd theme", "{\"theme\": \"Dark\"}", false, "Dark"},
        {"a theme that is not text", "{\"theme\": 3}", false, "3"},
        {"no theme", "{\"channel_id\": \"x\"}", false, "dark"},
    };
    for (const auto& c : cases) {
        write_file(config_file(), c.bytes);
        auto settings = store();
        Json record = settings.load_config();
        if (c.reads_as_defaults) {
            EXPECT_EQ(record, default_settings()) << c.what;
        } else {
            // A file without a theme loads as just its channel_id, and dark then comes from
            // get_saved_theme. That call also gives a theme of 3 as the text 3.
            EXPECT_EQ(record, parse_json(c.bytes)) << c.what;
        }
        EXPECT_EQ(settings.get_saved_theme(), c.theme) << c.what;
    }
}

TEST_F(SettingsStoreTest, SaveConfigWritesOnlyWhatItIsGivenAndKeepsAnotherWritersChanges) {
    SettingsStore settings(locations());
    settings.save_config("chan", false, "dark", true, 5, "World");
    // Another program changes two settings; the page then saves the one the user changed.
    SettingsStore(locations()).update([](Json& record) {
        record["auto_pilot"] = true;
        record["theme"] = "light";
    });
    // A null argument leaves the stored value alone. Passing the values from the first save again
    // would undo the other writer's auto_pilot and theme.
    settings.save_config(nullptr, nullptr, nullptr, nullptr, 3, nullptr);
    Json expected = default_settings();
    expected["channel_id"] = "chan";
    expected["auto_pilot"] = true;
    expected["theme"] = "light";
    expected["smart_storage"] = 3;
    expected["target_world"] = "World";
    EXPECT_EQ(settings.load_config(), expected);
    // A value given is still held to its rule, and nothing is written then.
    EXPECT_THROW(settings.save_config(nullptr, nullptr, "blue", nullptr, nullptr, nullptr), std::invalid_argument);
    EXPECT_EQ(settings.load_config(), expected);
}

TEST_F(SettingsStoreTest, AChangeAfterAnUnreadableFileKeepsItAsideAndWritesDefaultsWithThatChange) {
    // The comma before the closing brace is all that makes this invalid JSON.
    const std::string unreadable = "{\"channel_id\": \"kept?\", \"smart_storage\": 2,}";
    write_file(config_file(), unreadable);
    std::vector<std::string> told;
    // The store calls this function with each line it has to tell, so the list must outlive the
    // store.
    SettingsStore settings(locations(), [&told](const std::string& line) { told.push_back(line); });
    EXPECT_EQ(settings.load_config(), default_settings());
    EXPECT_TRUE(told.empty()) << "reading alone moves nothing";
    settings.save_config("chan", true, "light", false, 3, "World");
    // Kept byte for byte beside the new one, and said once.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(config_file().parent_path())) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("config.json.bad-")) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    // The name ends in the time of the move, which differs from run to run, so only its length is
    // compared.
    EXPECT_EQ(kept[0].size(), std::string("config.json.bad-20270102-001800").size()) << kept[0];
    EXPECT_EQ(read_file(config_file().parent_path() / kept[0]), unreadable);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("could not be read, so it is kept as " + utf8_of(config_file().parent_path() / kept[0])),
              std::string::npos)
        << told[0];
    Json expected = default_settings();
    expected["channel_id"] = "chan";
    expected["auto_pilot"] = true;
    expected["theme"] = "light";
    expected["ignore_launches"] = false;
    expected["smart_storage"] = 3;
    expected["target_world"] = "World";
    EXPECT_EQ(settings.load_config(), expected);

    // Every write of each kind keeps an unreadable file aside, under a name of its own.
    for (int i = 0; i < 2; ++i) {
        // save_raw_config replaces the whole record and has no need of the old one, yet it too
        // must keep the unreadable file. The empty file below counts as unreadable as well.
        write_file(config_file(), "[\"a list\"]");
        settings.save_raw_config(default_settings());
        write_file(config_file(), "");
        settings.update([](Json& record) { record["x"] = 1; });
    }
    // One from the first save and two in each of the two rounds make five.
    EXPECT_EQ(told.size(), 5u);
    // Several moves can fall within the same second, so the time alone does not keep the names
    // apart. Had two met, fewer than seven files would be listed.
    EXPECT_EQ(test::listing(config_file().parent_path()).size(), 2u + 5u) << "config.json, its lock and five kept";
}

TEST_F(SettingsStoreTest, AByteOrderMarkReadsAsUtf8AndANewFileHasNone) {
    // As Notepad saves it.
    write_file(
        config_file(),
        "\xEF\xBB\xBF" + Json{{"custom_path", utf8_of(root())}, {"smart_storage", 2}, {"analytics_saves", 41}}.dump());
    std::vector<std::string> told;
    SettingsStore settings(locations(), [&told](const std::string& line) { told.push_back(line); });
    EXPECT_EQ(settings.get_active_backup_dir(), root());
    settings.update([](Json& record) { record["analytics_saves"] = 42; });
    EXPECT_EQ(settings.load_config(),
              (Json{{"custom_path", utf8_of(root())}, {"smart_storage", 2}, {"analytics_saves", 42}}));
    EXPECT_EQ(read_file(config_file()).substr(0, 1), "{");
    // Nothing told means that the file with the mark was taken as readable and not moved aside.
    EXPECT_TRUE(told.empty());
}

TEST_F(SettingsStoreTest, KeepsTheFilesOrderAndUnknownKeysAndAppendsNewOnes) {
    // The keys are out of alphabetical order at both levels, so a record that sorts its keys would
    // show.
    write_file(config_file(), "{\"zeta\": [1, {\"y\": 1, \"x\": 2}], \"theme\": \"light\", \"analytics_saves\": 7}");
    auto settings = store();
    EXPECT_EQ(settings.load_config().dump(), R"({"zeta":[1,{"y":1,"x":2}],"theme":"light","analytics_saves":7})");

    // theme is changed in its old place, and the keys the file lacks are added at the end in the
    // order of the arguments. Defaults that were not given, such as custom_path, are not added.
    settings.save_config("c", false, "dark", true, 4, "W");
    EXPECT_EQ(settings.load_config().dump(),
              R"({"zeta":[1,{"y":1,"x":2}],"theme":"dark","analytics_saves":7,"channel_id":"c","auto_pilot":false,)"
              R"("ignore_launches":true,"smart_storage":4,"target_world":"W"})");

    settings.update([](Json& record) { record["analytics_saves"] = record.value("analytics_saves", 0) + 1; });
    EXPECT_EQ(settings.load_config()["analytics_saves"], 8);
    EXPECT_EQ(settings.load_config().begin().key(), "zeta");
}

TEST_F(SettingsStoreTest, NonAsciiIsWrittenAsEscapesAndReadsBackUnchanged) {
    const std::string name = "Ch\xC3\xA2teau \xF0\x9F\x8C\x8D \xE4\xB8\x96\xE7\x95\x8C";  // Château 🌍 世界
    auto settings = store();
    settings.save_config("", false, "dark", true, 5, name);
    std::string bytes = read_file(config_file());
    EXPECT_NE(bytes.find(R"("target_world": "Ch\u00e2teau \ud83c\udf0d \u4e16\u754c")"), std::string::npos) << bytes;
    // Read as unsigned char, because where char is signed a byte from 0x80 up would be negative
    // and pass this check.
    for (unsigned char c : bytes) EXPECT_LT(c, 0x80);
    EXPECT_EQ(settings.load_config()["target_world"], name);
}

TEST_F(SettingsStoreTest, CustomPathIsUsedOnlyWhileSomethingExistsThere) {
    auto settings = store();
    std::filesystem::path chosen = root() / "chosen";
    settings.update([&](Json& record) { record["custom_path"] = utf8_of(chosen); });
    EXPECT_EQ(settings.get_active_backup_dir(), home() / "Documents" / "World_Backup") << "missing folder";
    std::filesystem::create_directories(chosen);
    // The path is checked again on each call, so the folder counts as soon as it exists, without
    // another save.
    EXPECT_EQ(settings.get_active_backup_dir(), chosen) << "folder back";
    std::filesystem::remove(chosen);
    write_file(chosen, "a file");
    EXPECT_EQ(settings.get_active_backup_dir(), chosen) << "a file counts too";
    // Falling back to the default folder has not changed the setting.
    EXPECT_EQ(settings.load_config()["custom_path"], utf8_of(chosen));
}

TEST_F(SettingsStoreTest, ASettingsFolderThatCannotBeMadeFailsTheCaller) {
    // A file takes the name that the settings folder needs, so the folder cannot be made and the
    // save has nowhere to write.
    write_file(root() / "Local" / "QUARN_Backup_Tavorin", "a file in the way");
    auto settings = store();
    EXPECT_THROW(settings.save_raw_config(default_settings()), std::filesystem::filesystem_error);
}

TEST_F(SettingsStoreTest, AFailedWriteOfTheFileReachesTheCallerThatAsks) {
    // The file's name is taken by a folder. (On Windows the replace is tried for two seconds, as for a held file.)
    std::filesystem::create_directories(config_file() / "inside");
    auto settings = store();
    // update ignores a failed write, so a caller that has to know of it uses this call instead.
    EXPECT_THROW(settings.update_or_throw([](Json& record) { record["theme"] = "light"; }),
                 std::filesystem::filesystem_error);
}

TEST_F(SettingsStoreTest, ConcurrentChangesLoseNothing) {
    auto settings = store();
    constexpr int threads = 8;
    constexpr int rounds = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while earlier threads run; it decides
        // which of three kinds of change the thread makes.
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                if (t % 3 == 0) {
                    // Gives neither of the two counters. Were this save to write back counters
                    // read before it had the lock, additions of the other threads would be lost.
                    settings.save_config("c" + std::to_string(t), false, "dark", true, 5, "");
                } else if (t % 3 == 1) {
                    settings.update([](Json& r) { r["analytics_saves"] = r.value("analytics_saves", 0) + 1; });
                } else {
                    settings.update(
                        [](Json& r) { r["analytics_playtime_sec"] = r.value("analytics_playtime_sec", 0.0) + 0.5; });
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    Json record = settings.load_config();
    constexpr int counting_threads = 3;  // t = 1, 4, 7
    constexpr int timing_threads = 2;    // t = 2, 5
    // So the counter must reach 3 * 40 = 120 and the play time 2 * 40 * 0.5 = 40. Halves add up
    // exactly in a double, so a difference means a lost change.
    EXPECT_EQ(record["analytics_saves"], counting_threads * rounds);
    EXPECT_DOUBLE_EQ(record["analytics_playtime_sec"].get<double>(), timing_threads * rounds * 0.5);
    EXPECT_EQ(record["theme"], "dark");
}

// Two stores on one file meet only at the settings lock's file, as two processes do.
TEST_F(SettingsStoreTest, TwoStoresOnOneFileLoseNoChange) {
    auto one = store();
    auto other = store();
    constexpr int rounds = 60;
    std::vector<std::thread> workers;
    // Two threads for each store, so changes meet inside one store as well as between the two. All
    // four together must count to 240.
    for (SettingsStore* settings : {&one, &other, &one, &other}) {
        workers.emplace_back([settings] {
            for (int i = 0; i < rounds; ++i) {
                settings->update([](Json& r) { r["analytics_saves"] = r.value("analytics_saves", 0) + 1; });
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(one.load_config()["analytics_saves"], 4 * rounds);
}

TEST_F(SettingsStoreTest, AWaitForTheSettingsLockEndsWhenItsStopTokenAsks) {
    auto one = store();
    auto other = store();
    // The first promise tells that the holder is inside its change and so has the lock; the second
    // keeps it there until both waiters have been stopped.
    std::promise<void> inside;
    std::promise<void> leave;
    std::thread holder([&] {
        one.update([&](Json& r) {
            r["theme"] = "light";
            // A promise can be set only once, so this relies on update calling the change a single
            // time.
            inside.set_value();
            leave.get_future().wait();
        });
    });
    // Without this wait a waiter could get the lock before the holder does, and its change would
    // be written.
    inside.get_future().wait();
    for (SettingsStore* waiter : {&one, &other}) {
        std::stop_source stop;
        std::future<void> waiting = std::async(
            std::launch::async, [&] { waiter->update([](Json& r) { r["theme"] = "stopped"; }, stop.get_token()); });
        // The timeout shows that the update is really waiting when the stop is asked for.
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        stop.request_stop();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_THROW(waiting.get(), LockWaitStopped);
    }
    // Must come before the join, since the holder does not return until it is set.
    leave.set_value();
    holder.join();
    // Not "stopped": an update whose wait was ended writes nothing.
    EXPECT_EQ(other.load_config()["theme"], "light");
}

TEST_F(SettingsStoreTest, AReaderNeverSeesAHalfWrittenFile) {
    auto settings = store();
    settings.save_raw_config(default_settings());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            // The length goes up and down, so that old and new text differ in size: 135 gives
            // 4,995 characters and 136 gives 32.
            settings.update([i](Json& r) { r["padding"] = std::string(static_cast<std::size_t>(i * 37 % 5000), 'x'); });
        }
        // Set after the last write, so the reader keeps going for as long as the file is being
        // replaced.
        stop = true;
    });
    int reads = 0;
    while (!stop) {
        // Read as the program reads it.
        std::optional<std::string> bytes = read_whole_file(config_file());
        // A read that fails counts as not whole, just like text that does not parse.
        bool whole = bytes && parse_settings_text(*bytes).has_value();
        EXPECT_TRUE(whole) << "read " << reads << ": " << (bytes ? std::to_string(bytes->size()) + " bytes" : "failed");
        if (!whole) break;
        ++reads;
    }
    writer.join();
    // Had the writer finished before the first read, the loop would have checked nothing.
    EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace quarn
