// The registry store: typed values kept per hive in a text file that a
// player may open, survives the process, shrugs off damaged lines without
// losing them, and reports a write it could not make.
#include "platform/registry.h"
#include "support/config_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class RegistryStore : public ConfigHomeTest {
protected:
    // Returns a file's whole text, so tests can look for exact lines in it.
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// All values in these tests live under this one backslash-separated key.
constexpr const char* kKey = "Software\\Velquarin\\Trevok\\Configuration";

// Sets only the string fields and leaves the others at their defaults, so the field-by-field
// comparisons below can match.
RegistryValue Text(std::string s)
{
    RegistryValue v;
    v.type = RegistryType::String;
    v.text = std::move(s);
    return v;
}
RegistryValue Number(uint32_t n)
{
    RegistryValue v;
    v.type = RegistryType::Dword;
    v.number = n;
    return v;
}

TEST_F(RegistryStore, ValuesKeepTheirTypeAndEveryByte)
{
    RegistryValue blob;
    blob.type = RegistryType::Binary;
    blob.bytes = {0x00, 0xFF, 0x7F, 0x80};
    // The cases include a quote, backslashes and a newline in a string, all 32 bits set in a
    // dword, the bytes 0x00 and 0x80 in binary data, and an empty string.
    const std::pair<const char*, RegistryValue> cases[] = {
        {"Path", Text("C:\\Games\\Trevok \"gold\"\nsecond line")},
        {"New User", Number(0xFFFFFFFFu)},
        {"MP Game Type", Number(300)},
        {"Blob", blob},
        {"Empty", Text("")},
    };
    for (const auto& [name, value] : cases)
        ASSERT_TRUE(RegistrySet(RegistryHive::CurrentUser, kKey, name, value)) << name;
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        const auto got = RegistryGet(RegistryHive::CurrentUser, kKey, name);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, value.type);
        EXPECT_EQ(got->text, value.text);
        EXPECT_EQ(got->number, value.number);
        EXPECT_EQ(got->bytes, value.bytes);
    }
    // The same key and name under the other hive are not found.
    EXPECT_FALSE(RegistryGet(RegistryHive::LocalMachine, kKey, "New User")) << "hives are apart";
    EXPECT_FALSE(fs::exists(RegistryFilePath().string() + ".tmp"));
}

TEST_F(RegistryStore, ValuesSurviveTheProcess)
{
    // The parent never sets these values itself, so reading them back shows the child's writes
    // reached the file.
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = RegistrySet(RegistryHive::LocalMachine, kKey, "Path", Text("/games/trevok")) &&
                        RegistrySet(RegistryHive::CurrentUser, kKey, "MP Session", Text("evening game"));
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RegistryGet(RegistryHive::LocalMachine, kKey, "Path")->text, "/games/trevok");
    EXPECT_EQ(RegistryGet(RegistryHive::CurrentUser, kKey, "MP Session")->text, "evening game");
}

// Two copies of the game changing the settings at once, 1000 changes each,
// every change a value of its own: none is refused, none is lost (each copy
// merges what the other wrote before it writes), and no temporary is left.
TEST_F(RegistryStore, TwoCopiesWritingAtOnceKeepEveryChange)
{
    constexpr int kWrites = 1000;
    auto name = [](int writer, int i) { return "copy " + std::to_string(writer) + " change " + std::to_string(i); };
    pid_t copies[2] = {};
    for (int writer = 0; writer < 2; ++writer) {
        copies[writer] = fork();
        if (copies[writer] == 0) {
            int refused = 0;
            for (int i = 0; i < kWrites; ++i)
                refused += RegistrySet(RegistryHive::CurrentUser, kKey, name(writer, i), Number(uint32_t(i))) ? 0 : 1;
            _exit(std::min(refused, 255));
        }
    }
    for (pid_t copy : copies) {
        int status = 0;
        ASSERT_EQ(waitpid(copy, &status, 0), copy);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "writes refused";
    }
    const std::string text = Read(RegistryFilePath());
    int lost = 0;
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kWrites; ++i) {
            char line[64];
            // The expected text is the quoted name, then =dword:, then 8 lower-case hex digits.
            // For example, i = 300 gives "copy 0 change 300"=dword:0000012c.
            std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name(writer, i).c_str(), unsigned(i));
            lost += text.find(line) == std::string::npos ? 1 : 0;
        }
    }
    EXPECT_EQ(lost, 0) << "changes lost";
    for (const auto& entry : fs::directory_iterator(RegistryFilePath().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(RegistryStore, DamagedLinesAreSkippedAndKept)
{
    fs::create_directories(RegistryFilePath().parent_path());
    // The two-digit dword and the unterminated string are expected to be unreadable. The line
    // under the unknown hive is expected to be unreachable through either hive.
    const std::string damaged =
        "[HKEY_CURRENT_USER\\Software\\Velquarin\\Trevok\\Configuration]\n"
        "\"New User\"=dword:00000001\n"
        "\"MP Session\"=dword:12\n"          // too few digits
        "garbage without quotes\n"
        "\"MP IP Addr\"=\"10.0.0.1\n"        // unterminated
        "[HKEY_NOWHERE\\x]\n"
        "\"Lost\"=dword:00000002\n"          // under an unknown hive
        "[HKEY_LOCAL_MACHINE\\Software\\Velquarin\\Trevok\\Configuration]\n"
        "\"Path\"=\"/data\"\n";
    std::ofstream(RegistryFilePath()) << damaged;

    EXPECT_EQ(RegistryGet(RegistryHive::CurrentUser, kKey, "New User")->number, 1u);
    EXPECT_EQ(RegistryGet(RegistryHive::LocalMachine, kKey, "Path")->text, "/data");
    EXPECT_FALSE(RegistryGet(RegistryHive::CurrentUser, kKey, "MP Session"));
    EXPECT_FALSE(RegistryGet(RegistryHive::CurrentUser, kKey, "MP IP Addr"));

    ASSERT_TRUE(RegistrySet(RegistryHive::CurrentUser, kKey, "MP Game Type", Number(3)));
    // The first write after loading a damaged file leaves the original text beside it, untouched,
    // under a .damaged name.
    EXPECT_EQ(Read(RegistryFilePath().string() + ".damaged"), damaged) << "the player's file is kept";
    // The lines that could be read survive the rewrite.
    EXPECT_EQ(RegistryGet(RegistryHive::CurrentUser, kKey, "New User")->number, 1u);
    EXPECT_EQ(RegistryGet(RegistryHive::CurrentUser, kKey, "MP Game Type")->number, 3u);
}

TEST_F(RegistryStore, AWriteThatCannotBeMadeReportsFailure)
{
    // The folder the file would go in is a plain file.
    std::ofstream(dir_ / "trevok") << "not a folder";
    // dir_ comes from the fixture. With a plain file where the folder should be, the write fails,
    // and nothing is readable afterwards.
    EXPECT_FALSE(RegistrySet(RegistryHive::CurrentUser, kKey, "New User", Number(1)));
    EXPECT_FALSE(RegistryGet(RegistryHive::CurrentUser, kKey, "New User"));
}

} // namespace
