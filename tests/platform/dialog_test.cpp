// The desktop dialogs run as child processes; stand-in "zenity" and "yad"
// scripts on PATH play the user: choosing, cancelling, failing half-way.
#include "platform/dialog.h"
#include "support/stand_in_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a saves folder holding one.gam, so a case can answer with a file that exists
// (one.gam) or with one that does not (two.gam).
class Dialogs : public standin::StandInPrograms {
protected:
    void SetUp() override
    {
        StandInPrograms::SetUp();
        fs::create_directories(dir_ / "saves");
        // The unnamed stream writes one byte and closes at the end of the statement, so the file
        // is on disk before any dialog runs.
        std::ofstream(dir_ / "saves" / "one.gam") << "x";
    }
    // A stand-in dialog program: `body` is shell script; its arguments are
    // kept in args.txt.
    void Program(const char* name, const std::string& body)
    {
        // Before `body` runs, the script writes each of its arguments on a line of its own to the
        // file named by ArgsFile(), so a test can read back exactly what the dialog was started
        // with.
        Script(name, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + ArgsFile().string() + "'\n" + body +
                         "\n");
    }
};

TEST_F(Dialogs, FileAnswers)
{
    const std::string existing = (dir_ / "saves" / "one.gam").string();
    const std::string fresh = (dir_ / "saves" / "two.gam").string();
    // Only three cases come back Chosen: one absolute line, with its line end, naming an existing
    // file; a fresh file when saving; and the same answer from yad alone. Any other output, a
    // non-zero exit or a kill gives Cancelled, and with neither program present the result is
    // Unavailable.
    struct Case {
        const char* name;
        const char* program;
        std::string script;
        bool save;
        platform::DialogResult result;
        std::string path; // expected when chosen
    };
    const Case cases[] = {
        {"an existing file chosen", "zenity", "printf '%s\\n' '" + existing + "'", false,
         platform::DialogResult::Chosen, existing},
        {"cancelled", "zenity", "exit 1", false, platform::DialogResult::Cancelled, ""},
        {"a path printed, then a failure", "zenity", "printf '%s\\n' '" + existing + "'; exit 5", false,
         platform::DialogResult::Cancelled, ""},
        {"killed half-way through the path", "zenity", "printf '%s' '" + existing.substr(0, 12) + "'; kill -9 $$",
         false, platform::DialogResult::Cancelled, ""},
        {"a path without its line end", "zenity", "printf '%s' '" + existing + "'", false,
         platform::DialogResult::Cancelled, ""},
        {"two lines", "zenity", "printf '%s\\n%s\\n' '" + existing + "' '" + existing + "'", false,
         platform::DialogResult::Cancelled, ""},
        {"a relative path", "zenity", "echo saves/one.gam", false, platform::DialogResult::Cancelled, ""},
        {"output longer than any path, then success", "zenity",
         "i=0; while [ $i -lt 3000 ]; do printf '%0100d\\n' 0; i=$((i+1)); done", false,
         platform::DialogResult::Cancelled, ""},
        {"open of a missing file", "zenity", "printf '%s\\n' '" + fresh + "'", false,
         platform::DialogResult::Cancelled, ""},
        {"save as a new file", "zenity", "printf '%s\\n' '" + fresh + "'", true, platform::DialogResult::Chosen,
         fresh},
        {"only yad installed", "yad", "printf '%s\\n' '" + existing + "'", false, platform::DialogResult::Chosen,
         existing},
        {"nothing installed", nullptr, "", false, platform::DialogResult::Unavailable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both programs are removed before each case so a script left by the previous case cannot
        // answer this one; the last case relies on this to have nothing installed.
        fs::remove(dir_ / "bin" / "zenity");
        fs::remove(dir_ / "bin" / "yad");
        if (c.program)
            Program(c.program, c.script);
        platform::FileDialogRequest request;
        request.title = "Load saved game";
        request.filterName = "Saved games (GAM)";
        request.pattern = "*.GAM";
        request.save = c.save;
        // Starting from "stale" checks that every outcome writes `chosen`: the path on Chosen, an
        // empty path on anything else.
        fs::path chosen = "stale";
        EXPECT_EQ(platform::ShowFileDialog(request, chosen), c.result);
        EXPECT_EQ(chosen.string(), c.path);
    }
}

TEST_F(Dialogs, FileDialogAsksForTheKindAndBothLetterCases)
{
    Program("zenity", "exit 1");
    // Fields in order: title, filter name, pattern, an empty fourth, the starting folder and save.
    // The expected arguments add --save for a save, give the folder with a trailing slash and list
    // the pattern in both upper and lower case.
    platform::FileDialogRequest request{"Save game", "Saved games (GAM)", "*.GAM", "", dir_ / "saves", true};
    fs::path chosen;
    platform::ShowFileDialog(request, chosen);
    EXPECT_EQ(Args(), "--file-selection\n--title=Save game\n--save\n--filename=" + (dir_ / "saves").string() +
                          "/\n--file-filter=Saved games (GAM) | *.GAM *.gam\n");
}

// Only yad offers a font chooser. `font` changes only on Chosen, so cancelling, a kill part-way
// through the answer and a system with only zenity all leave "Sans 12".
TEST_F(Dialogs, FontAnswers)
{
    struct Case {
        const char* name;
        const char* program;
        const char* script;
        platform::DialogResult result;
        const char* font;
    };
    const Case cases[] = {
        {"a font chosen", "yad", "echo 'Sans Bold 14'", platform::DialogResult::Chosen, "Sans Bold 14"},
        {"cancelled keeps the font", "yad", "exit 1", platform::DialogResult::Cancelled, "Sans 12"},
        {"killed half-way keeps the font", "yad", "printf 'Sa'; kill -9 $$", platform::DialogResult::Cancelled,
         "Sans 12"},
        {"zenity has no font chooser", "zenity", "echo 'Sans 20'", platform::DialogResult::Unavailable, "Sans 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "bin" / "zenity");
        fs::remove(dir_ / "bin" / "yad");
        Program(c.program, c.script);
        std::string font = "Sans 12";
        EXPECT_EQ(platform::ShowFontDialog("Choose Font File.", font), c.result);
        EXPECT_EQ(font, c.font);
    }
}

} // namespace
