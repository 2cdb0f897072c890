/*
 * Checks that a settings store writes its typed values to a JSON file and reads them back
 * unchanged, and that it copes with missing, damaged or unwritable files. The tests share one
 * fixture, which gives them a fresh temporary folder, the path of the settings file, the path
 * where an unusable file is put aside, and a log whose lines are captured. A restart is imitated
 * by building a second store on the same path. What the store reports is judged through the
 * captured lines, so a test that expects silence also checks that none were logged.
 */
#include "vellumbra/engine/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "support/temp_folder.hpp"
#include "vellumbra/engine/files.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::HasSubstr;
using vellumbra::testing::TempFolder;

class SettingsTest : public ::testing::Test {
protected:
    // Reads a whole file as text. A failed read is recorded as a test failure and gives an empty
    // string, so the caller's comparison still runs instead of dereferencing a missing result.
    std::string ReadText(const std::filesystem::path& path) {
        auto bytes = ReadFile(path);
        EXPECT_TRUE(bytes) << bytes.ErrorMessage();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    TempFolder _folder;
    // Built from _folder, so it has to be declared after it: members are initialised in
    // declaration order.
    std::filesystem::path _file = _folder.Path() / "settings.json";
    std::filesystem::path _corrupt = _folder.Path() / "settings.json.corrupt";
    Log _log{"settings-test", false};
    // Attached to _log and therefore declared after it. Being destroyed first, it never outlives
    // the log it listens to.
    LogCapture _capture{_log};
};

TEST_F(SettingsTest, ValuesSurviveARestart) {
    // Values that a careless decimal round trip would change: fractions with no exact binary form,
    // a subnormal, both extremes, the infinities, which JSON numbers cannot express, and negative
    // zero.
    const float floats[] = {0.1f,
                            -1.0f / 3.0f,
                            1e-40f,  // subnormal
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::lowest(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -0.0f};
    {
        // The inner scope destroys this store before the next one opens the file, as a real
        // restart would.
        Settings settings(_file, _log);
        settings.SetString("name", "Ann");
        // Quotes and non-ASCII letters in the key, and a line break and a four-byte UTF-8
        // character in the value, need correct escaping and encoding in the JSON.
        settings.SetString("名前 with \"quotes\"", "line\nbreak \xF0\x9F\x99\x82");
        settings.SetInt("lowest", std::numeric_limits<int>::min());
        settings.SetInt("highest", std::numeric_limits<int>::max());
        for (std::size_t i = 0; i < std::size(floats); ++i) {
            settings.SetFloat("float" + std::to_string(i), floats[i]);
        }
        settings.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
        settings.SetString("name", "Bea");  // replaces
    }
    Settings restarted(_file, _log);
    EXPECT_EQ(restarted.GetString("name"), "Bea");
    EXPECT_EQ(restarted.GetString("名前 with \"quotes\""), "line\nbreak \xF0\x9F\x99\x82");
    EXPECT_EQ(restarted.GetInt("lowest"), std::numeric_limits<int>::min());
    EXPECT_EQ(restarted.GetInt("highest"), std::numeric_limits<int>::max());
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        // Compares bit patterns because == treats -0.0f and 0.0f as equal, which would hide a lost
        // sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(restarted.GetFloat("float" + std::to_string(i))),
                  std::bit_cast<std::uint32_t>(floats[i]))
            << floats[i];
    }
    // NaN is kept out of the array above: it differs from itself under ==, and only its being NaN
    // matters here, not its exact bits.
    EXPECT_TRUE(std::isnan(restarted.GetFloat("nan")));
    EXPECT_EQ(restarted.File(), _file);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(_capture.Lines().empty()) << _capture.Texts().front();
}

TEST_F(SettingsTest, GetsOfAMissingKeyOrAnotherTypeGiveTheFallback) {
    Settings settings(_file, _log);
    // The text looks like a number on purpose: GetInt must still give its fallback, because the
    // stored type decides and nothing is converted.
    settings.SetString("text", "12");
    settings.SetInt("count", 12);
    settings.SetFloat("ratio", 1.5f);

    EXPECT_TRUE(settings.HasKey("text"));
    EXPECT_FALSE(settings.HasKey("missing"));
    EXPECT_EQ(settings.GetString("missing", "none"), "none");
    EXPECT_EQ(settings.GetInt("missing", 7), 7);
    EXPECT_EQ(settings.GetFloat("missing", 2.5f), 2.5f);

    EXPECT_EQ(settings.GetInt("text", -1), -1);
    // Not even int to float is converted: the stored 12 yields the fallback -1, not 12.0. Likewise
    // the float 1.5 read as an int below is not cut to 1.
    EXPECT_EQ(settings.GetFloat("count", -1.0f), -1.0f);
    EXPECT_EQ(settings.GetString("ratio", "fallback"), "fallback");
    EXPECT_EQ(settings.GetInt("ratio", -1), -1);

    // A Set of another type replaces the type as well.
    settings.SetFloat("count", 0.5f);
    EXPECT_EQ(settings.GetInt("count", -1), -1);
    // The first store is still alive while this temporary one reads the file, so the value must
    // have been written by the Set itself and not by the destructor.
    EXPECT_EQ(Settings(_file, _log).GetFloat("count"), 0.5f);
}

TEST_F(SettingsTest, MissingFileIsAnEmptyStoreWithoutALogLine) {
    Settings settings(_file, _log);
    EXPECT_FALSE(settings.HasKey("name"));
    EXPECT_TRUE(_capture.Lines().empty());
    // Opening and querying a store must not create the file.
    EXPECT_FALSE(FileExists(_file));
}

TEST_F(SettingsTest, DeletesPersist) {
    {
        Settings settings(_file, _log);
        settings.SetString("keep", "yes");
        settings.SetInt("drop", 1);
        settings.DeleteKey("drop");
        // Deleting a key that was never set is allowed and, as the last check of this test shows,
        // logs nothing.
        settings.DeleteKey("never-set");
        EXPECT_FALSE(settings.HasKey("drop"));
    }
    {
        Settings settings(_file, _log);
        EXPECT_FALSE(settings.HasKey("drop"));
        EXPECT_EQ(settings.GetString("keep"), "yes");
        settings.DeleteAll();
        EXPECT_FALSE(settings.HasKey("keep"));
    }
    EXPECT_FALSE(Settings(_file, _log).HasKey("keep"));
    EXPECT_TRUE(_capture.Lines().empty());
}

TEST_F(SettingsTest, UnusableFileIsSetAsideWithOneErrorAndTheStoreStillWorks) {
    // A well-formed file from which the damaged cases are cut. It holds the key "name", so a store
    // that accepted part of a broken file would show that key.
    const std::string valid =
        R"({"format":"vellumbra-settings","version":1,"values":{"name":{"type":"string","value":"Ann"}}})";
    struct Case {
        std::string Name;
        std::string Content;
        std::string Reason;  // part of the error line
    };
    // The truncated case drops the last three characters, which are the three closing braces, so
    // the input ends right after the value "Ann". The cut at half length keeps 46 of 93 characters
    // and stops inside the key "values". The binary case passes its length of 10 because it
    // contains zero bytes, which would end a plain C string. In the UTF-8 case 0xC3 announces a
    // two-byte character, but 0x28 is no continuation byte. The too large case is one byte over
    // the limit.
    const Case cases[] = {
        {"empty", "", "(the file is empty)"},
        {"truncated", valid.substr(0, valid.size() - 3), "unexpected end of input"},
        {"cut inside a string", valid.substr(0, valid.size() / 2), "missing closing quote"},
        {"not json", "name=Ann", "syntax error"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "invalid literal"},
        {"invalid utf-8",
         R"({"format":"vellumbra-settings","version":1,"values":{"a":{"type":"string","value":")"
         "\xC3\x28"
         R"("}}})",
         "ill-formed UTF-8"},
        {"array", "[1,2,3]", "the top level is not an object"},
        {"other format", R"({"format":"something-else","version":1,"values":{}})",
         "it is not a settings file"},
        {"no format", R"({"version":1,"values":{}})", "it is not a settings file"},
        {"newer version", R"({"format":"vellumbra-settings","version":2,"values":{}})",
         "version 2 is not supported"},
        {"version as text", R"({"format":"vellumbra-settings","version":"1","values":{}})",
         "\"version\" is missing or not an integer"},
        {"values as array", R"({"format":"vellumbra-settings","version":1,"values":[]})",
         "\"values\" is missing or not an object"},
        {"too large", std::string(Settings::MAX_FILE_BYTES + 1, ' '),
         "it is 4194305 bytes, more than the limit of 4194304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Forgets the lines of the previous case, so that the count below covers this file alone.
        _capture.Clear();
        ASSERT_TRUE(WriteFileAtomic(_file, c.Content));
        {
            Settings settings(_file, _log);
            EXPECT_FALSE(settings.HasKey("name"));
            auto lines = _capture.Lines();
            // An ASSERT, because the checks after it index lines[0].
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].Level, LogLevel::Error);
            EXPECT_THAT(lines[0].Text, HasSubstr(fmt::format("'{}'", _file.string())));
            EXPECT_THAT(lines[0].Text, HasSubstr(c.Reason));
            EXPECT_THAT(lines[0].Text,
                        HasSubstr(fmt::format("kept them as '{}'", _corrupt.string())));
            // The bad file is kept as it was, replacing an older one.
            EXPECT_FALSE(FileExists(_file));
            EXPECT_EQ(ReadText(_corrupt), c.Content);

            // The store starts out empty but usable: this write creates a new file at the original
            // path, which the set-aside file has left free.
            settings.SetString("name", "Bea");
            EXPECT_EQ(settings.GetString("name"), "Bea");
        }
        _capture.Clear();
        // Opening the new file logs nothing, so the damage is reported once and not again at each
        // start.
        EXPECT_EQ(Settings(_file, _log).GetString("name"), "Bea");
        EXPECT_TRUE(_capture.Lines().empty());
    }
}

TEST_F(SettingsTest, BadEntriesAreDroppedOneWarningEachAndTheRestKept) {
    // 2147483648 is one more than the largest 32-bit int, and 1e300 is far beyond the largest
    // float, about 3.4e38. The float written as 2, without a fraction, is valid.
    ASSERT_TRUE(WriteFileAtomic(_file, R"({"format":"vellumbra-settings","version":1,"values":{
        "good string": {"type":"string","value":"Ann"},
        "good int": {"type":"int","value":-42},
        "good float": {"type":"float","value":2},
        "int as text": {"type":"int","value":"42"},
        "int with fraction": {"type":"int","value":1.5},
        "int too large": {"type":"int","value":2147483648},
        "float too large": {"type":"float","value":1e300},
        "float as bool": {"type":"float","value":true},
        "string as number": {"type":"string","value":3},
        "unknown type": {"type":"colour","value":"red"},
        "no type": {"value":"x"},
        "no value": {"type":"string"},
        "not an object": 5,
        "": {"type":"string","value":"empty key"}
    }})"));
    Settings settings(_file, _log);
    EXPECT_EQ(settings.GetString("good string"), "Ann");
    EXPECT_EQ(settings.GetInt("good int"), -42);
    EXPECT_EQ(settings.GetFloat("good float"), 2.0f);

    const std::pair<const char*, const char*> dropped[] = {
        {"int as text", "the value is not an int"},
        {"int with fraction", "the value is not an int"},
        {"int too large", "the value is not an int"},
        {"float too large", "the value is not a float"},
        {"float as bool", "the value is not a float"},
        {"string as number", "the value is not a string"},
        {"unknown type", "unknown type \"colour\""},
        {"no type", "no \"type\""},
        {"no value", "no \"value\""},
        {"not an object", "the entry is not an object"},
        {"", "the key is empty"},
    };
    for (const auto& [key, reason] : dropped) {
        EXPECT_FALSE(settings.HasKey(key)) << key;
        EXPECT_TRUE(_capture.ContainsAt(
            LogLevel::Warning,
            fmt::format("Stored setting '{}' in '{}' dropped: {}", key, _file.string(), reason)))
            << key;
    }
    // Eleven of the fourteen entries are bad. The exact count rules out second warnings for an
    // entry and warnings about the three good ones.
    EXPECT_EQ(_capture.Lines().size(), std::size(dropped));
    // Bad entries alone do not make the file unusable, so it is not set aside.
    EXPECT_FALSE(FileExists(_corrupt));
}

TEST_F(SettingsTest, FailedWriteLogsAnErrorAndKeepsTheValueInMemory) {
    // A plain file where the data folder should be: nothing can be written.
    ASSERT_TRUE(WriteFileAtomic(_folder.Path() / "blocked", "x"));
    const auto file = _folder.Path() / "blocked" / "settings.json";
    Settings settings(file, _log);
    // A path that cannot exist is treated like a missing file when opened; the trouble shows only
    // at the first write.
    EXPECT_TRUE(_capture.Lines().empty());

    settings.SetInt("score", 3);
    EXPECT_EQ(settings.GetInt("score"), 3);
    auto lines = _capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, LogLevel::Error);
    EXPECT_THAT(lines[0].Text, HasSubstr("after setting 'score'"));
    EXPECT_THAT(lines[0].Text, HasSubstr(file.string()));
    EXPECT_THAT(lines[0].Text, HasSubstr("the change is kept in memory only"));
}

}  // namespace
}  // namespace vellumbra::engine
