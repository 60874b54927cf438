/*
 * Implements the file services on POSIX: queries for existence, size and time, whole-file reads,
 * atomic whole-file writes, and a wildcard matcher used by directory search. The three whole-file
 * read variants share one template. In it, FileToRead opens the file and checks it, ReadFailure
 * formats the message and sets errno, and ReadFully reads past short reads and EINTR. A write
 * first sweeps temporaries left by dead processes. It then writes, flushes, syncs and closes a
 * per-process temporary, renames it over the target and syncs the folder. FindFiles filters a
 * folder's entries with MatchWildcard and sorts them by name.
 */
#include "platform/os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

bool FileExists(const fs::path& path)
{
    std::error_code ec;
    // The error_code overload turns a missing path or a permission error into false instead of an
    // exception.
    return fs::is_regular_file(path, ec);
}

bool DirectoryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<uint64_t> FileSize(const fs::path& path)
{
    std::error_code ec;
    // A folder or a missing file sets `ec`, so both give an empty result.
    const auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

std::optional<int64_t> FileModificationTime(const fs::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link reports its target's time.
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<int64_t>(st.st_mtime);
}

namespace {

// Reads up to `count` bytes at the descriptor's position; fewer only at the end.
bool ReadFully(int fd, uint8_t* to, size_t count, size_t& got)
{
    // `got` holds the bytes read even when this returns false. Reaching end of file stops early
    // with true and `got` below `count`.
    got = 0;
    while (got < count) {
        const ssize_t n = read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string TooLarge(uint64_t size, uint64_t maxBytes)
{
    return "too large (" + std::to_string(size) + " bytes, at most " + std::to_string(maxBytes) + ")";
}

} // namespace

namespace {

// Why a whole-file read failed: "<file>: <why>" in `error` (when given), the
// code in errno.
struct ReadFailure {
    const fs::path& path;
    std::string* error;
    void operator()(const std::string& why, int code = 0) const
    {
        // An explicit code wins; otherwise errno is captured before the message is built, since
        // building it can allocate and change errno.
        const int saved = code ? code : errno;
        if (error)
            *error = path.string() + ": " + why;
        errno = saved;
    }
};

// A file opened for one of the whole-file reads: a regular file of at most
// `maxBytes`, never waited on. Closed with the object.
class FileToRead {
public:
    FileToRead(const fs::path& path, uint64_t maxBytes, const ReadFailure& fail)
    {
        // Non-blocking, so that opening a FIFO returns at once; it is refused below.
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st {};
        // The checks run in order (open, fstat, regular file, size), and the first that fails sets
        // the message and errno. `ok_` stays false on any failure.
        if (fd_ < 0)
            fail(errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno));
        else if (fstat(fd_, &st) != 0)
            fail(std::strerror(errno));
        else if (!S_ISREG(st.st_mode))
            fail("not a regular file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        else if (static_cast<uint64_t>(st.st_size) > maxBytes)
            fail(TooLarge(static_cast<uint64_t>(st.st_size), maxBytes), EFBIG);
        else {
            size_ = static_cast<uint64_t>(st.st_size);
            ok_ = true;
        }
    }
    ~FileToRead()
    {
        // The descriptor is closed even when a later check refused the file.
        if (fd_ >= 0)
            close(fd_);
    }
    FileToRead(const FileToRead&) = delete;
    FileToRead& operator=(const FileToRead&) = delete;

    bool Ok() const { return ok_; }
    int Fd() const { return fd_; }
    uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    bool ok_ = false;
};

template <class Bytes>
std::optional<Bytes> ReadWholeFileAs(const fs::path& path, uint64_t maxBytes, std::string* error, size_t headBytes,
                                     const FileHeadCheck& checkHead)
{
    const ReadFailure failure{path, error};
    // Each failure path becomes a single return of an empty result, with the message and errno
    // set.
    auto fail = [&](const std::string& why, int code = 0) -> std::optional<Bytes> {
        failure(why, code);
        return std::nullopt;
    };
    const FileToRead file(path, maxBytes, failure);
    if (!file.Ok())
        return std::nullopt;
    const int fd = file.Fd();
    const uint64_t size = file.Size();

    Bytes bytes;
    try {
        // The size comes from fstat. A buffer too large to allocate throws bad_alloc, which the
        // handler below turns into ENOMEM.
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        // The head never goes past the file's size: with headBytes 16 and a 10-byte file, 10 bytes
        // are read.
        const size_t head = std::min(headBytes, bytes.size());
        if (!ReadFully(fd, bytes.data(), head, got))
            return fail(std::strerror(errno));
        if (checkHead) {
            // The check sees only the bytes actually read, together with the size fstat gave.
            const std::string why = checkHead(std::span<const uint8_t>(bytes.data(), got), size);
            if (!why.empty())
                return fail(why, EINVAL);
        }
        size_t rest = 0;
        if (!ReadFully(fd, bytes.data() + got, bytes.size() - got, rest))
            return fail(std::strerror(errno));
        // For example, a 100-byte file with a 16-byte head whose rest yields 50 bytes ends as 66
        // bytes.
        bytes.resize(got + rest); // the file shrank while it was read
        // A file that grew, or one whose size the system does not know
        // beforehand, is read on up to the limit.
        uint8_t chunk[65536];
        // Each extra chunk is checked against the limit before it is kept. With maxBytes 100 and
        // 100 bytes held, 5 more bytes give 105 and fail with EFBIG.
        for (;;) {
            size_t more = 0;
            if (!ReadFully(fd, chunk, sizeof chunk, more))
                return fail(std::strerror(errno));
            if (more == 0)
                break;
            if (bytes.size() + more > maxBytes)
                return fail(TooLarge(bytes.size() + more, maxBytes), EFBIG);
            bytes.insert(bytes.end(), chunk, chunk + more);
        }
    } catch (const std::bad_alloc&) {
        // The message names the size from fstat, even when growth made the buffer larger.
        return fail("not enough memory to read " + std::to_string(size) + " bytes", ENOMEM);
    }
    return bytes;
}

} // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path, uint64_t maxBytes, std::string* error,
                                                  size_t headBytes, const FileHeadCheck& checkHead)
{
    return ReadWholeFileAs<std::vector<uint8_t>>(path, maxBytes, error, headBytes, checkHead);
}

std::optional<UnfilledBytes> ReadWholeFileUnfilled(const fs::path& path, uint64_t maxBytes, std::string* error)
{
    return ReadWholeFileAs<UnfilledBytes>(path, maxBytes, error, 0, {});
}

std::optional<UnfilledImage> ReadWholeFileImage(const fs::path& path, uint64_t maxBytes, std::string* error,
                                                size_t headBytes, const FileHeadCheck& checkHead)
{
    return ReadWholeFileAs<UnfilledImage>(path, maxBytes, error, headBytes, checkHead);
}

bool ReadFileInto(const fs::path& path, uint64_t maxBytes, size_t headBytes, const FileRestPlace& place,
                  std::string* error)
{
    const ReadFailure fail{path, error};
    const FileToRead file(path, maxBytes, fail);
    if (!file.Ok())
        return false;
    try {
        // A file shorter than `headBytes` gets a head of its own size.
        std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(headBytes, file.Size())));
        size_t got = 0;
        if (!ReadFully(file.Fd(), head.data(), head.size(), got)) {
            fail(std::strerror(errno));
            return false;
        }
        // Trimmed to what was read, in case the file shrank after fstat.
        head.resize(got);
        std::string why;
        const std::span<uint8_t> rest = place(head, file.Size(), why);
        if (!why.empty()) {
            fail(why, EINVAL);
            return false;
        }
        // The rest must fill the storage and end with it: anything else means
        // the file changed after its size was taken.
        size_t read = 0;
        uint8_t probe = 0;
        size_t past = 0;
        // One more byte is read past the storage, so that a file which grew is noticed.
        if (!ReadFully(file.Fd(), rest.data(), rest.size(), read) || !ReadFully(file.Fd(), &probe, 1, past)) {
            fail(std::strerror(errno));
            return false;
        }
        // A short `read` means the file shrank; a byte in `probe` means it grew.
        if (read != rest.size() || past != 0) {
            fail("changed size while it was read", EIO);
            return false;
        }
    } catch (const std::bad_alloc&) {
        fail("not enough memory to read " + std::to_string(file.Size()) + " bytes", ENOMEM);
        return false;
    }
    return true;
}

namespace {

// Removes the temporaries a write of `path` left behind when its process
// died part way (a file-size limit, a crash): files "<name>.tmp<pid>" beside
// it whose process is gone.
void RemoveStaleTemporaries(const fs::path& path)
{
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (folder.empty())
        folder = ".";
    const std::string prefix = path.filename().string() + ".tmp";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // At most 9 digits and nothing but digits, so stol always succeeds and the value fits a
        // 32-bit pid.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        std::error_code kind;
        // Signal 0 only probes for the process. Only ESRCH counts as gone: EPERM means it exists
        // under another user, so its file stays. A pid of 0 is excluded because kill would then
        // target the process group.
        if (it->is_regular_file(kind) && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code removed;
            fs::remove(it->path(), removed);
        }
    }
}

} // namespace

bool WriteWholeFile(const fs::path& path, const void* bytes, size_t size, std::string* error)
{
    RemoveStaleTemporaries(path);
    fs::path temporary = path;
    temporary += ".tmp";
    // The pid suffix keeps writers in different processes apart and matches the pattern the sweep
    // above looks for.
    temporary += std::to_string(getpid());
    int fault = 0;
    // Records the errno of the first failing step only, falling back to EIO when errno was left at
    // 0.
    auto step = [&](bool ok) {
        if (!ok && fault == 0)
            fault = errno != 0 ? errno : EIO;
        return ok;
    };
    // Cleared so that a stale errno from earlier calls is never taken as fopen's reason.
    errno = 0;
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!step(file != nullptr)) {
        if (error)
            *error = path.string() + ": " + std::strerror(fault);
        return false;
    }
    // A size of 0 skips fwrite, so `bytes` is not passed to it for an empty write.
    bool ok = step(size == 0 || std::fwrite(bytes, 1, size, file) == size);
    // Each step is evaluated before `&& ok`, so flush, sync and close still run after an earlier
    // failure and the file is always closed.
    ok = step(std::fflush(file) == 0) && ok;
    ok = step(fsync(fileno(file)) == 0) && ok;
    ok = step(std::fclose(file) == 0) && ok;
    if (ok && step(std::rename(temporary.c_str(), path.c_str()) == 0)) {
        // The rename itself lasts only once the folder's entry is on disk.
        fs::path folder = path.parent_path();
        if (folder.empty())
            folder = ".";
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            // A failed folder sync is ignored; the write still counts as done.
            fsync(dir);
            close(dir);
        }
        return true;
    }
    // On any failure the temporary is removed and the target at `path` is not replaced.
    std::remove(temporary.c_str());
    if (error)
        *error = path.string() + ": " + std::strerror(fault);
    return false;
}

bool RemoveFile(const fs::path& path)
{
    return std::remove(path.c_str()) == 0;
}

bool RenameFile(const fs::path& from, const fs::path& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

char Lower(char c)
{
    // Only ASCII letters are folded; any other byte must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*")
        return true;
    // Iterative matcher with one back-track point: linear in practice and
    // free of the exponential cost of naive recursion on many '*'.
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string_view::npos;
    size_t starN = 0;
    // One back-track point. For "a*c" against "abbc": 'a' matches, '*' records its place, and 'c'
    // fails on each 'b' until the star has absorbed "bb". Then 'c' matches and the whole pattern
    // is used up.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<DirectoryEntry> FindFiles(const fs::path& directory, std::string_view pattern)
{
    std::vector<DirectoryEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    // An unreadable folder gives an empty list.
    if (ec)
        return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error while advancing stops the listing and keeps the entries found so far.
        if (ec)
            break;
        std::string name = it->path().filename().string();
        if (!MatchWildcard(pattern, name))
            continue;
        DirectoryEntry entry;
        entry.name = std::move(name);
        std::error_code typeError;
        // is_directory follows links, and an error counts as not a folder.
        entry.isDirectory = it->is_directory(typeError);
        if (!entry.isDirectory) {
            std::error_code sizeError;
            const auto size = it->file_size(sizeError);
            // A size that cannot be read is listed as 0.
            entry.size = sizeError ? 0 : static_cast<uint64_t>(size);
        }
        entries.push_back(std::move(entry));
    }
    // Plain byte comparison, so letter case affects the order ("B" before "a").
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

} // namespace platform
