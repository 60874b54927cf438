/*
 * Exercises the platform layer's wildcard matching, folder listing, whole-file reads and writes,
 * CPU identification and clocks. The file tests each build a private scratch folder with
 * TempFolder, fill it, call the platform functions, and compare the results and exact error
 * strings. The concurrency test forks two writer processes and has the parent poll reads until
 * both exit. ReadWholeFile, ReadFileInto and ReadWholeFileUnfilled run over one case table, so
 * they must agree on what they accept and on their error text.
 */
#include "platform/cpu.h"
#include "platform/os.h"
#include "platform/time.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Scratch folder for one test. It is wiped both on construction and on destruction, so leftovers
// from an earlier crashed run cannot change counts such as the FindFiles sizes checked below.
class TempFolder {
public:
    TempFolder()
    {
        // The process id plus the test name keeps folders apart between tests and between test
        // processes running at the same time. For example, pid 4242 in the FindFiles test gives
        // trevok-os-4242-ListsMatchingEntriesInNameOrder.
        path_ = fs::temp_directory_path() / ("trevok-os-" + std::to_string(::getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    void Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before the test's next call.
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    fs::path path_;
};

TEST(MatchWildcard, WindowsRules)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The cases expect case to be ignored, "*.*" to accept a name with no dot, "?" to match
    // exactly one character, and an empty pattern to match only an empty name. The run of a's
    // against a pattern ending in b needs backtracking across five stars and must still fail.
    const Case cases[] = {
        {"*", "anything", true},          {"*.*", "no_dot", true},
        {"*.rif", "Level05.RIF", true},   {"*.rif", "level05.rif.bak", false},
        {"tvdemo?.dem", "TVDEMO3.dem", true}, {"tvdemo?.dem", "tvdemo12.dem", false},
        {"a*b*c", "aXXbYYc", true},       {"a*b*c", "aXXbYY", false},
        {"", "", true},                   {"", "x", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"?", "", false},                 {"**", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FindFiles, ListsMatchingEntriesInNameOrder)
{
    TempFolder folder;
    folder.Write("tvdemo2.dem", "22");
    folder.Write("TVDEMO1.DEM", "1");
    folder.Write("notes.txt", "");
    fs::create_directory(folder.Path() / "saves.dem");
    // With no pattern, all four entries come back, the folder among them.
    const auto all = platform::FindFiles(folder.Path());
    ASSERT_EQ(all.size(), 4u);
    const auto demos = platform::FindFiles(folder.Path(), "tvdemo?.dem");
    ASSERT_EQ(demos.size(), 2u);
    // The upper-case name comes first even though it was written second.
    EXPECT_EQ(demos[0].name, "TVDEMO1.DEM");
    EXPECT_EQ(demos[1].name, "tvdemo2.dem");
    // size is the byte count: "22" is 2 bytes.
    EXPECT_EQ(demos[1].size, 2u);
    const auto dems = platform::FindFiles(folder.Path(), "*.dem");
    ASSERT_EQ(dems.size(), 3u);
    // Index 1 holds the folder only under byte order: 'T' (0x54) < 's' (0x73) < 't' (0x74) gives
    // TVDEMO1.DEM, saves.dem, tvdemo2.dem. Case-folded order would put saves.dem first.
    EXPECT_TRUE(dems[1].isDirectory);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(platform::FindFiles(folder.Path() / "missing").empty());
}

TEST(Files, WholeFileWriteIsAtomicAndReadsBack)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "quicksave.sav";
    const std::string first = "first version";
    ASSERT_TRUE(platform::WriteWholeFile(file, first.data(), first.size()));
    const std::string second(100000, 'x');
    // The second write replaces a shorter file with a longer one, so the read-back also shows the
    // old content did not linger.
    ASSERT_TRUE(platform::WriteWholeFile(file, second.data(), second.size()));
    auto bytes = platform::ReadWholeFile(file, 1 << 20);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), second);
    EXPECT_EQ(platform::FileSize(file), second.size());
    EXPECT_TRUE(platform::FileModificationTime(file).has_value());
    EXPECT_EQ(platform::FindFiles(folder.Path()).size(), 1u) << "no temporary file is left behind";

    // A missing parent folder is refused rather than created.
    EXPECT_FALSE(platform::WriteWholeFile(folder.Path() / "no-such-folder" / "x.sav", "x", 1));
    EXPECT_FALSE(platform::ReadWholeFile(folder.Path() / "absent", 1 << 20).has_value());
    EXPECT_FALSE(platform::FileSize(folder.Path() / "absent").has_value());

    // A null pointer with zero length is accepted and leaves an empty file.
    ASSERT_TRUE(platform::WriteWholeFile(folder.Path() / "empty", nullptr, 0));
    EXPECT_TRUE(platform::ReadWholeFile(folder.Path() / "empty", 1 << 20)->empty());

    EXPECT_TRUE(platform::RenameFile(file, folder.Path() / "renamed.sav"));
    EXPECT_FALSE(platform::FileExists(file));
    EXPECT_TRUE(platform::FileExists(folder.Path() / "renamed.sav"));
    EXPECT_TRUE(platform::RemoveFile(folder.Path() / "renamed.sav"));
    // The second removal fails because the file is already gone.
    EXPECT_FALSE(platform::RemoveFile(folder.Path() / "renamed.sav"));
    EXPECT_TRUE(platform::DirectoryExists(folder.Path()));
    // FileExists is false for a directory, and DirectoryExists is true for it.
    EXPECT_FALSE(platform::FileExists(folder.Path()));
}

// Two copies of the game saving under one name at once (the saves folder
// is the user's, shared by copies on different data folders): no write is
// refused, a reader meanwhile finds one whole save or the other, and no
// temporary is left.
TEST(Files, TwoCopiesWritingOneFileAtOnceAreNeitherRefusedNorSeenHalfWritten)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "quicksave.sav";
    const std::string saves[2] = {std::string(40000, 'a'), std::string(60000, 'b')};
    pid_t copies[2] = {};
    for (int copy = 0; copy < 2; ++copy) {
        copies[copy] = fork();
        if (copies[copy] == 0) {
            int refused = 0;
            for (int i = 0; i < 200; ++i)
                refused += platform::WriteWholeFile(file, saves[copy].data(), saves[copy].size()) ? 0 : 1;
            // _exit skips destructors, so the child's copy of TempFolder does not delete the
            // folder the parent is still reading. The refusal count is capped at 255 because only
            // the low 8 bits of the exit status reach the parent.
            _exit(std::min(refused, 255));
        }
    }
    int halves = 0, running = 2;
    while (running > 0) {
        // A read before either child's first write finds no file and is skipped, not counted.
        if (auto bytes = platform::ReadWholeFile(file, 1 << 20)) {
            const std::string text(bytes->begin(), bytes->end());
            halves += text == saves[0] || text == saves[1] ? 0 : 1;
        }
        for (pid_t& copy : copies) {
            int status = 0;
            // WNOHANG keeps the read loop going while the children run. Setting the pid to 0 marks
            // a child as reaped, so it is not waited on twice.
            if (copy != 0 && waitpid(copy, &status, WNOHANG) == copy) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writes refused: " << status;
                copy = 0;
                --running;
            }
        }
    }
    EXPECT_EQ(halves, 0) << "reads of a half-written save";
    EXPECT_EQ(platform::FindFiles(folder.Path()).size(), 1u) << "no temporary file is left behind";
}

// What a damaged data folder can hold where a file is expected: each is
// refused at once, without blocking or reading it, with the file's name.
TEST(Files, WholeFileReadRefusesWhatIsNotAPlausibleFile)
{
    TempFolder folder;
    const fs::path root = folder.Path();
    folder.Write("small", "0123456789");
    fs::create_directory(root / "folder");
    // With no writer, opening a FIFO for reading blocks, so the refusal must come from checking
    // the entry's type before reading it.
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    // The link leads to an endless character device, and the case expects "not a regular file" for
    // it.
    fs::create_symlink("/dev/zero", root / "zeros");
    // Sparse, so the test writes nothing: only its size matters.
    std::ofstream(root / "huge", std::ios::binary).close();
    // 64 << 30 = 68719476736 bytes, the size quoted in the expected error. The limit 1 << 31 is
    // 2147483648.
    fs::resize_file(root / "huge", uint64_t{64} << 30);
    folder.Write("bad head", "XXXX and the rest");

    // Returning an empty string accepts the head; any other text refuses it with that message. The
    // size argument is ignored.
    const platform::FileHeadCheck wantsAbcd = [](std::span<const uint8_t> head, uint64_t) {
        return std::string(head.begin(), head.end()) == "ABCD" ? std::string() : "does not start with ABCD";
    };
    struct Case {
        const char* name;
        uint64_t maxBytes;
        const char* error; // empty: read
    };
    // "small" passes at a limit of 10, so the limit is inclusive, and fails at 9. A path that runs
    // through a regular file is reported as "no such file".
    const Case cases[] = {
        {"small", 10, ""},
        {"small", 9, "too large (10 bytes, at most 9)"},
        {"absent", 100, "no such file"},
        {"small/below a file", 100, "no such file"},
        {"folder", 100, "not a regular file"},
        {"fifo", 100, "not a regular file"},
        {"zeros", 100, "not a regular file"},
        {"huge", uint64_t{1} << 31, "too large (68719476736 bytes, at most 2147483648)"},
        {"bad head", 100, "does not start with ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Only the "bad head" case asks for a 4-byte head check; every other case passes 0 and no
        // check.
        const auto bytes = platform::ReadWholeFile(root / c.name, c.maxBytes, &error,
                                                   std::string_view(c.name) == "bad head" ? 4 : 0,
                                                   std::string_view(c.name) == "bad head" ? wantsAbcd : nullptr);
        if (*c.error == 0) {
            ASSERT_TRUE(bytes.has_value()) << error;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
        } else {
            EXPECT_FALSE(bytes.has_value());
            // Every error is the full path, then ": ", then the reason.
            EXPECT_EQ(error, (root / c.name).string() + ": " + c.error);
        }
        // The read into the caller's storage refuses and reads the same.
        std::string intoError;
        std::string into;
        // The callback is shown up to 4 head bytes and the total size, and returns the storage for
        // the rest. For "small" (size 10, head "0123"), it copies the head into `into`, grows it
        // to 10 bytes, and returns into[4..10).
        const bool intoRead = platform::ReadFileInto(
            root / c.name, c.maxBytes, 4,
            [&](std::span<const uint8_t> head, uint64_t size, std::string& why) -> std::span<uint8_t> {
                why = wantsAbcd(head, size);
                // The check runs on every head here, so its message is cleared for every case
                // except "bad head", which accepts them.
                if (std::string_view(c.name) != "bad head")
                    why.clear();
                into.assign(head.begin(), head.end());
                into.resize(size);
                return std::span(reinterpret_cast<uint8_t*>(into.data()), size).subspan(head.size());
            },
            &intoError);
        EXPECT_EQ(intoRead, bytes.has_value());
        EXPECT_EQ(intoError, error);
        if (intoRead) {
            EXPECT_EQ(into, "0123456789");
        }
        // The read that skips the zero fill refuses and reads the same.
        if (std::string_view(c.name) == "bad head")
            continue;
        std::string unfilledError;
        const auto unfilled = platform::ReadWholeFileUnfilled(root / c.name, c.maxBytes, &unfilledError);
        EXPECT_EQ(unfilled.has_value(), bytes.has_value());
        EXPECT_EQ(unfilledError, error);
        if (unfilled && bytes) {
            EXPECT_TRUE(std::equal(unfilled->begin(), unfilled->end(), bytes->begin(), bytes->end()));
        }
    }
    // A head that passes lets the whole file through.
    folder.Write("good head", "ABCD and the rest");
    // A null error pointer is allowed. The 17 bytes are all of "ABCD and the rest".
    const auto good = platform::ReadWholeFile(root / "good head", 100, nullptr, 4, wantsAbcd);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->size(), 17u);
}

// The storage a reader gives must take the rest of the file exactly: a file
// that ends before it or runs past it changed after its size was taken.
TEST(Files, ReadIntoStorageWantsTheRestExactly)
{
    TempFolder folder;
    folder.Write("file", "0123456789");
    folder.Write("short", "01");
    struct Case {
        const char* name;
        long extra; // storage beyond the rest's size
        const char* error;
        const char* head; // what the reader was shown
    };
    // For "file", the rest after the 4-byte head is 6 bytes, so storage of 5 or 7 bytes is
    // refused. For "short", the 2-byte file is shown whole as its head, and the rest is 0 bytes.
    const Case cases[] = {
        {"file", 0, "", "0123"},
        {"file", -1, "changed size while it was read", "0123"},
        {"file", 1, "changed size while it was read", "0123"},
        {"short", 0, "", "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.extra));
        std::string error, head;
        std::vector<uint8_t> rest;
        const bool read = platform::ReadFileInto(
            folder.Path() / c.name, 100, 4,
            [&](std::span<const uint8_t> h, uint64_t size, std::string&) -> std::span<uint8_t> {
                head.assign(h.begin(), h.end());
                // size minus the head length is signed before extra is added, so -1 can shrink the
                // buffer. For example, 10 - 4 - 1 = 5.
                rest.assign(size_t(long(size - h.size()) + c.extra), 0);
                return rest;
            },
            &error);
        EXPECT_EQ(head, c.head);
        if (*c.error == 0) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(head + std::string(rest.begin(), rest.end()), std::string(c.name) == "file" ? "0123456789" : "01");
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, (folder.Path() / c.name).string() + ": " + c.error);
        }
    }
}

TEST(Cpu, IdentificationAndCycleCounter)
{
#if defined(__x86_64__)
    EXPECT_TRUE(platform::HasCpuid());
    const std::string vendor = platform::CpuVendor();
    // The vendor string is three 4-byte registers from leaf 0, which makes 12 characters.
    EXPECT_EQ(vendor.size(), 12u);
    const auto leaf0 = platform::Cpuid(0);
    EXPECT_GE(leaf0.eax, 1u);
    const auto leaf1 = platform::Cpuid(1);
    // Leaf 1 EDX bit 4 is the time-stamp-counter flag.
    EXPECT_NE(leaf1.edx & (1u << 4), 0u) << "every x86-64 processor has a time-stamp counter";
    const auto beyond = platform::Cpuid(leaf0.eax + 1);
    // The test expects all zeros from a leaf just above the highest one that leaf 0 reports.
    EXPECT_EQ(beyond.eax | beyond.ebx | beyond.ecx | beyond.edx, 0u);
#endif
    const uint64_t a = platform::ReadCycleCounter();
    const uint64_t b = platform::ReadCycleCounter();
    // Two reads in program order must not go backwards.
    EXPECT_GE(b, a);
}

TEST(Time, ClocksMoveForwardTogether)
{
    const uint64_t n0 = platform::MonotonicNanoseconds();
    const uint32_t m0 = platform::TimeMilliseconds();
    const uint64_t n1 = platform::MonotonicNanoseconds();
    EXPECT_GE(n1, n0);
    // Both read the same clock, so the millisecond reading lies between.
    EXPECT_LE(static_cast<uint32_t>(n0 / 1000000), m0);
    EXPECT_LE(m0, static_cast<uint32_t>(n1 / 1000000));
}

} // namespace
