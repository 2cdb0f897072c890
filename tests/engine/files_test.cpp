/*
 * Tests the file helpers against real temporary folders: atomic writes, size-limited reads, error
 * messages, existence checks and the choice of the default data folder. The write tests read the
 * content back or list the folder to catch leftover temporaries. The last test changes environment
 * variables through a scoped helper that puts the old values back, so later tests in the same
 * process are not affected.
 */
#include "vellumbra/engine/files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "support/temp_folder.hpp"

namespace vellumbra::engine {
namespace {

using ::testing::HasSubstr;
using vellumbra::testing::TempFolder;

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted to make comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::filesystem::path& path) {
    auto bytes = ReadFile(path);
    // The failure is recorded but does not stop the test; the caller then gets an empty string,
    // which on its own looks like an empty file.
    EXPECT_TRUE(bytes) << bytes.ErrorMessage();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(FilesTest, AtomicWritesReplaceContentAndLeaveNoTemporary) {
    TempFolder folder;
    const auto file = folder.Path() / "settings.json";
    // Each write replaces the previous content entirely, longer or shorter.
    for (std::string content :
         {"first version", "a much longer second version of the file", "", "short"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(WriteFileAtomic(file, content));
        EXPECT_EQ(ReadText(file), content);
        // A single entry shows that no helper file stayed beside the target after the write.
        EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"settings.json"});
    }
    // Zero bytes and the values 10 and 13 show that content is kept as raw bytes, with no cut at a
    // zero and no line-end conversion.
    const std::vector<std::uint8_t> binary = {0, 255, 10, 13, 0};
    ASSERT_TRUE(WriteFileAtomic(file, binary));
    EXPECT_EQ(ReadFile(file).Value(), binary);
}

TEST(FilesTest, AtomicWriteCreatesMissingFolders) {
    TempFolder folder;
    const auto file = folder.Path() / "a" / "b" / "profilepic.png";
    ASSERT_TRUE(WriteFileAtomic(file, "png"));
    EXPECT_EQ(ReadText(file), "png");
}

TEST(FilesTest, FailedAtomicWriteNamesThePathAndLeavesNoTemporary) {
    TempFolder folder;
    // A folder in the target's place makes the final rename fail.
    const auto occupied = folder.Path() / "taken";
    std::filesystem::create_directory(occupied);
    // With a child inside, the folder cannot be removed as an empty one either.
    std::filesystem::create_directory(occupied / "inside");
    auto status = WriteFileAtomic(occupied, "data");
    ASSERT_FALSE(status);
    EXPECT_THAT(status.ErrorMessage(), HasSubstr("'" + occupied.string() + "'"));
    EXPECT_THAT(status.ErrorMessage(), HasSubstr("the file is unchanged"));
    // Lists one level, so the child folder does not appear, while a temporary next to the target
    // would.
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"taken"});

    // A file where a folder should be makes creating the folder fail.
    ASSERT_TRUE(WriteFileAtomic(folder.Path() / "plain", "x"));
    status = WriteFileAtomic(folder.Path() / "plain" / "child.txt", "data");
    ASSERT_FALSE(status);
    EXPECT_THAT(status.ErrorMessage(), HasSubstr("child.txt"));
    EXPECT_THAT(status.ErrorMessage(), HasSubstr("cannot create folder"));
}

TEST(FilesTest, ReadFileEnforcesItsLimitBeforeReading) {
    TempFolder folder;
    const auto file = folder.Path() / "hundred.bin";
    ASSERT_TRUE(WriteFileAtomic(file, std::string(100, 'x')));
    EXPECT_EQ(ReadFile(file, 100).Value().size(), 100u);
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99.
    auto tooLarge = ReadFile(file, 99);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.ErrorMessage(),
              "Cannot read '" + file.string() + "': it is 100 bytes, more than the limit of 99");
}

TEST(FilesTest, ReadFileErrorsNameThePathAndTheReason) {
    TempFolder folder;
    const auto missing = folder.Path() / "missing.json";
    auto result = ReadFile(missing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.ErrorMessage(),
              "Cannot read '" + missing.string() + "': No such file or directory");

    result = ReadFile(folder.Path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.ErrorMessage(),
              "Cannot read '" + folder.Path().string() + "': Is a directory");
}

TEST(FilesTest, FileExistsOnlyForRegularFiles) {
    TempFolder folder;
    ASSERT_TRUE(WriteFileAtomic(folder.Path() / "file", "x"));
    EXPECT_TRUE(FileExists(folder.Path() / "file"));
    EXPECT_FALSE(FileExists(folder.Path() / "missing"));
    EXPECT_FALSE(FileExists(folder.Path()));
}

// Sets or clears an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : _name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string because the pointer from getenv may stop being valid once the
            // variable is changed.
            _old = old;
        }
        Apply(value);
    }
    // If the variable was unset before, _old holds no value and Apply unsets it again.
    ~ScopedEnvironment() { Apply(_old); }

private:
    // No value means unset, which differs from setting the variable to an empty string. The change
    // affects the whole process.
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(_name, value->c_str(), 1);
        } else {
            ::unsetenv(_name);
        }
    }
    // Kept as a pointer, not a copy, so the name must outlive this object; the test passes
    // literals.
    const char* _name;
    std::optional<std::string> _old;
};

TEST(FilesTest, DefaultDataFolderFollowsXdgDataHome) {
    struct Case {
        std::optional<std::string> DataHome;
        std::string Expected;
    };
    const Case cases[] = {
        {"/data/home", "/data/home/vellumbra"},
        {std::nullopt, "/home/ann/.local/share/vellumbra"},
        {"", "/home/ann/.local/share/vellumbra"},
        {"relative/path", "/home/ann/.local/share/vellumbra"},
    };
    ScopedEnvironment home("HOME", "/home/ann");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DataHome.value_or("(unset)"));
        // Restored at the end of each pass, so no case sees the value of the one before. HOME
        // stays fixed for the whole loop, which makes the fallback path predictable.
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.DataHome);
        EXPECT_EQ(DefaultDataFolder(), std::filesystem::path(c.Expected));
    }
}

}  // namespace
}  // namespace vellumbra::engine
