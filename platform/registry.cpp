/*
 * Keeps registry values in a line-based text file that is parsed whole into a sorted in-memory map
 * and written back whole. Load turns the file into a Store, skipping and reporting bad lines, and
 * Format turns a Store back into text. RegistryGet only loads and looks up. RegistrySet takes
 * WriteLock, loads again, sets one value and passes the formatted text to WriteAtomically, so the
 * lock must be held across all three steps. Within ValueKey, hive 0 means LocalMachine and hive 1
 * means CurrentUser.
 */
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

using ValueKey = std::tuple<int, std::string, std::string>; // hive, key, name

const char* HiveName(RegistryHive hive)
{
    // Every hive other than LocalMachine gets the current-user name; Format only ever passes one
    // of the two.
    return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string Quote(std::string_view text)
{
    // Escapes backslash, quote, newline and carriage return so a value always stays on one line;
    // Unquote undoes exactly these four, e.g. a"b is written as "a\"b".
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    return out + "\"";
}

// Reads a quoted text at `pos`; pos ends after the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& out)
{
    // Without an opening quote it fails and leaves pos untouched.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            // Stepping past the closing quote lets callers check for '=' or for the end of the
            // line.
            ++pos;
            return true;
        }
        if (c == '\\') {
            // A lone backslash at the end of the line is a failure.
            if (++pos >= line.size())
                return false;
            switch (line[pos]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            // Any other escape is rejected, so only what Quote writes reads back.
            default: return false;
            }
        } else {
            out += c;
        }
    }
    // End of line with no closing quote: fails, and out keeps the partial text.
    return false;
}

// The parsed values ordered by (hive, key, name), so hive 0 comes first, keys are sorted and each
// key's names are grouped; damaged records that at least one line was skipped.
struct Store {
    std::map<ValueKey, RegistryValue> values;
    bool damaged = false;
};

// The form of the text after '=' is chosen by its first characters: a quote, "dword:" or "hex:";
// anything else fails.
bool ParseValue(const std::string& rest, RegistryValue& v)
{
    if (!rest.empty() && rest[0] == '"') {
        size_t pos = 0;
        v.type = RegistryType::String;
        // The whole rest must be one quoted text; anything after the closing quote makes it false.
        return Unquote(rest, pos, v.text) && pos == rest.size();
    }
    if (rest.rfind("dword:", 0) == 0) {
        const std::string digits = rest.substr(6);
        // Exactly eight hex digits, the width Format writes, so the number always fits 32 bits,
        // e.g. dword:0000002a gives 42.
        if (digits.size() != 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        v.type = RegistryType::Dword;
        v.number = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        return true;
    }
    if (rest.rfind("hex:", 0) == 0) {
        v.type = RegistryType::Binary;
        v.bytes.clear();
        std::string body = rest.substr(4);
        // "hex:" with nothing after it is an empty binary value, which is what Format writes for
        // no bytes.
        if (body.empty())
            return true;
        std::stringstream ss(body);
        std::string part;
        while (std::getline(ss, part, ',')) {
            // Each comma-separated part must be two hex digits, e.g. "0a,ff" gives {10, 255}; an
            // empty part as in "0a,,ff" fails.
            if (part.size() != 2 || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            v.bytes.push_back(static_cast<uint8_t>(std::strtoul(part.c_str(), nullptr, 16)));
        }
        return true;
    }
    return false;
}

// A missing or unreadable file gives an empty store that is not damaged, so the first RegistrySet
// creates the file.
Store Load(const std::filesystem::path& path)
{
    Store store;
    std::ifstream in(path);
    if (!in)
        return store;
    std::string line;
    int lineNumber = 0;
    bool haveSection = false;
    int hive = 0;
    std::string key;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Dropping the carriage return lets CRLF files parse the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines and ';' lines are skipped, including the header line Format writes.
        if (line.empty() || line[0] == ';')
            continue;
        const char* problem = nullptr;
        if (line[0] == '[') {
            // Cleared first, so values after a bad key line are reported instead of landing in the
            // previous key.
            haveSection = false;
            const size_t slash = line.find('\\');
            if (line.back() != ']' || slash == std::string::npos) {
                problem = "bad key line";
            } else {
                const std::string hiveName = line.substr(1, slash - 1);
                if (hiveName == "HKEY_LOCAL_MACHINE")
                    hive = 0;
                else if (hiveName == "HKEY_CURRENT_USER")
                    hive = 1;
                else
                    problem = "unknown hive";
                if (!problem) {
                    // The key is everything between the first backslash and the closing bracket,
                    // e.g. "[HKEY_LOCAL_MACHINE\A\B]": slash is 19, so substr(20, 24 - 19 - 2)
                    // gives "A\B".
                    key = line.substr(slash + 1, line.size() - slash - 2);
                    haveSection = true;
                }
            }
        } else if (!haveSection) {
            problem = "value outside a key";
        } else {
            size_t pos = 0;
            std::string name;
            RegistryValue value;
            // A value line is a quoted name followed at once by '=' with no spaces.
            if (!Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=')
                problem = "bad value name";
            else if (!ParseValue(line.substr(pos + 1), value))
                problem = "bad value";
            else
                store.values[{hive, key, name}] = std::move(value);
        }
        // Each rejected line is reported with its path and number, and loading goes on with the
        // next line.
        if (problem) {
            std::fprintf(stderr, "%s:%d: %s; the line is ignored\n", path.c_str(), lineNumber, problem);
            store.damaged = true;
        }
    }
    return store;
}

// Writes a comment line, then the values in map order, starting a new [hive\key] line whenever the
// hive or key changes; because the map is sorted, each key's header appears only once.
std::string Format(const Store& store)
{
    std::string out = "; Trevok configuration, kept by the game.\n";
    std::string section;
    for (const auto& [k, v] : store.values) {
        const auto& [hive, key, name] = k;
        std::string head = std::string("[") + HiveName(hive ? RegistryHive::CurrentUser : RegistryHive::LocalMachine) +
                           "\\" + key + "]";
        if (head != section) {
            out += head + "\n";
            section = head;
        }
        out += Quote(name) + "=";
        // 16 bytes fit "dword:" plus eight digits and the terminator, or one ",xx".
        char buf[16];
        switch (v.type) {
        case RegistryType::String: out += Quote(v.text); break;
        case RegistryType::Dword:
            std::snprintf(buf, sizeof buf, "dword:%08x", v.number);
            out += buf;
            break;
        case RegistryType::Binary:
            out += "hex:";
            for (size_t i = 0; i < v.bytes.size(); ++i) {
                std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.bytes[i]);
                out += buf;
            }
            break;
        }
        out += "\n";
    }
    return out;
}

// "<file>.tmp" and six characters: a temporary of this writer's kind.
constexpr char kTemporaryTail[] = ".tmpXXXXXX";

// Writes under a name of its own (another copy of the game may be writing
// beside it), then renames over the file: readers see one whole file.
bool WriteAtomically(const std::filesystem::path& path, const std::string& text)
{
    std::string temp = path.string() + kTemporaryTail;
    // mkostemp replaces the six X's and creates the file exclusively, so two writers never share a
    // temporary.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;
    size_t done = 0;
    // Loops over partial writes; a result of 0 or -1 removes the temporary and leaves the real
    // file untouched.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename replaces the old file in one step; any failure removes
    // the temporary, so the old file stays as it was.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Held while a change reads, merges and writes the file: two copies of the
// game changing values at once each keep the other's change. Waits for the
// other writer; without a lock file (a folder that cannot be written) the
// write that follows fails by itself.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& path)
        : fd_(::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            return;
        // Retries only when a signal interrupts the wait; any other error goes on without the
        // lock.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Only a lock holder writes a temporary: any found now was left by a
        // writer that died part way.
        std::error_code ec;
        const std::string prefix = path.filename().string() + ".tmp";
        // Iteration errors end the scan quietly, because the removal is only cleanup.
        for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code removed;
            // Matches the prefix plus exactly six characters, the shape mkostemp gives
            // kTemporaryTail, so ".lock" and ".damaged" are never removed.
            if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
                std::filesystem::remove(it->path(), removed);
        }
    }
    ~WriteLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    // Negative when the lock file could not be opened; the destructor checks this.
    int fd_;
};

} // namespace

std::filesystem::path RegistryFilePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // An empty XDG_CONFIG_HOME counts as unset; with no HOME either, the path is relative to the
    // current directory.
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".config";
    }
    return base / "trevok" / "registry.txt";
}

std::optional<RegistryValue> RegistryGet(RegistryHive hive, std::string_view key, std::string_view name)
{
    Store store = Load(RegistryFilePath());
    // Reads the whole file on every call and takes no lock; because of the rename, a reader sees
    // either the old file or the new one.
    auto it = store.values.find({hive == RegistryHive::CurrentUser ? 1 : 0, std::string(key), std::string(name)});
    if (it == store.values.end())
        return std::nullopt;
    return it->second;
}

bool RegistrySet(RegistryHive hive, std::string_view key, std::string_view name, const RegistryValue& value)
{
    const std::filesystem::path path = RegistryFilePath();
    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made shows up as WriteAtomically returning
    // false.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The file is read again under the lock, so a change another copy made
    // since is merged, not written over.
    const WriteLock lock(path);
    Store store = Load(path);
    if (store.damaged) {
        // Keep what the player had before the damaged lines are dropped.
        const std::filesystem::path keep = path.string() + ".damaged";
        // Copies only when no copy exists yet, so the first damaged version is the one kept.
        if (!std::filesystem::exists(keep, ec))
            std::filesystem::copy_file(path, keep, ec);
    }
    // Adds or overwrites this one value; values read from disk are kept, and skipped lines are
    // gone from the rewrite.
    store.values[{hive == RegistryHive::CurrentUser ? 1 : 0, std::string(key), std::string(name)}] = value;
    // The lock is released only after the write, when lock is destroyed on return.
    return WriteAtomically(path, Format(store));
}

} // namespace platform
