// The log file: a log that cannot be written loses its lines, and the player
// is told so once on standard error, not with every line; a folder that
// stands where the log would go is left as it is.
#include "app/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(LogFile, ALogThatCannotBeWrittenIsToldOnce)
{
    const fs::path root = fs::temp_directory_path() / ("log_file_test_" + std::to_string(::getpid()));
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& root)> folder;  // where the log is kept
        bool asRoot;  // the superuser writes into a read-only folder all the same
        bool keepsAFolder;
    } cases[] = {
        {"a folder of the log's name",
         [](const fs::path& dir) {
             fs::create_directories(dir / LogFile::kName);
             return dir;
         },
         true, true},
        {"a folder that is not there", [](const fs::path& dir) { return dir / "missing"; }, true, false},
        {"a read-only folder",
         [](const fs::path& dir) {
             fs::create_directories(dir);
             ::chmod(dir.c_str(), 0555);
             return dir;
         },
         false, false},
    };
    for (const auto& c : cases) {
        if (!c.asRoot && ::geteuid() == 0)
            continue;
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        const fs::path folder = c.folder(root);
        LogFile::SetFolder(folder.string());
        ::testing::internal::CaptureStderr();
        for (const char* line : {"first", "second", "third"})
            LogFile::WriteLine(line);
        LogFile::Report("a fault the player must see");
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(errors, (folder / LogFile::kName).string() + ": the log cannot be written ("), 1u) << errors;
        EXPECT_EQ(Count(errors, "a fault the player must see"), 1u) << errors;
        // A log that starts again may be told of once more.
        LogFile::Reset();
        ::testing::internal::CaptureStderr();
        LogFile::WriteLine("after the start");
        EXPECT_EQ(Count(::testing::internal::GetCapturedStderr(), "the log cannot be written"), 1u);
        ::chmod(root.c_str(), 0755);
        if (c.keepsAFolder) {
            EXPECT_TRUE(fs::exists(root / LogFile::kName)) << "the folder is the player's";
        }
    }
    LogFile::SetFolder("");
    LogFile::Reset();
    fs::remove_all(root);
}

} // namespace
