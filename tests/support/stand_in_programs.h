// Tests whose code runs a desktop program: a fresh folder whose bin/ alone
// is the PATH for the test, where the test writes stand-in programs that
// play the user.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace standin {

class StandInPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/trevok-stand-in-XXXXXX";
        dir_ = mkdtemp(name);
        std::filesystem::create_directories(dir_ / "bin");
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (dir_ / "bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    // The program `name` on the PATH, running the shell script `text`.
    void Script(const char* name, const std::string& text)
    {
        const std::filesystem::path p = dir_ / "bin" / name;
        std::ofstream(p) << text;
        chmod(p.c_str(), 0755);
    }
    // Where the stand-ins keep the arguments they were given.
    std::filesystem::path ArgsFile() const { return dir_ / "args.txt"; }
    std::string Args() const
    {
        std::ifstream in(ArgsFile());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir_;
    std::string oldPath_;
};

} // namespace standin
