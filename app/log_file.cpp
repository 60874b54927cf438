#include "app/log_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Any thread writes: the server thread's network reports and the
// allocator's out-of-memory line beside the game thread's own lines.
std::mutex g_lock;  // guards everything below
std::string g_path;
bool g_started = false;
bool g_toldLost = false;  // that this log cannot be written, said once a log
std::string g_folder;
// A line written while this thread already holds the lock (running out of
// memory while writing one) is lost rather than waited for forever.
thread_local bool t_writing = false;

class Writing {
public:
    Writing() : held_(!t_writing)
    {
        if (held_) {
            g_lock.lock();
            t_writing = true;
        }
    }
    ~Writing()
    {
        if (held_) {
            t_writing = false;
            g_lock.unlock();
        }
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    bool Held() const { return held_; }

private:
    bool held_;
};

void Start()
{
    char cwd[241] = {};
    const std::string dir = !g_folder.empty() ? g_folder : getcwd(cwd, sizeof cwd) ? cwd : ".";
    g_path = LogFile::BuildPath(LogFile::kName, dir);
    ::unlink(g_path.c_str());  // never a folder of that name
    g_started = true;
    g_toldLost = false;
}

void Append(const char* text)
{
    const Writing writing;
    if (!writing.Held())
        return;
    if (!g_started)
        Start();
    // A log that cannot be written loses the line and nothing else; the
    // player hears of it once, not with every line.
    FILE* f = std::fopen(g_path.c_str(), "a+");
    const int fault = f ? 0 : errno;
    if (f) {
        std::fprintf(f, "%s\n", text);
        if (std::fclose(f) == 0)
            return;
    }
    if (!g_toldLost) {
        g_toldLost = true;
        std::fprintf(stderr, "%s: the log cannot be written (%s); its lines are lost\n", g_path.c_str(),
                     std::strerror(fault ? fault : errno));
    }
}

} // namespace

std::string LogFile::BuildPath(const std::string& name, const std::string& currentDir)
{
    if (!name.empty() && (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':')))
        return name;
    return currentDir + "/" + name;
}

void LogFile::Write(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Append(text);
}

void LogFile::WriteLine(const char* text)
{
    Append(text);
}

void LogFile::Report(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    Append(line.c_str());
}

void LogFile::Reset()
{
    const Writing writing;
    if (writing.Held())
        Start();
}

void LogFile::SetFolder(const std::string& folder)
{
    const Writing writing;
    if (!writing.Held())
        return;
    g_folder = folder;
    g_started = false;
}

std::string LogFile::Path()
{
    const Writing writing;
    return writing.Held() && g_started ? g_path : std::string();
}
