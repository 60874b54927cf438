// The developer dialogs: each kind asks the desktop's chooser with its own
// title and filter, and the modal pair refuses to nest.
#include "shell/developer_dialogs.h"
#include "support/stand_in_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using DeveloperDialogsTest = standin::StandInPrograms;

TEST_F(DeveloperDialogsTest, EachKindAsksWithItsTitleAndFilter)
{
    // A chooser that records what it was asked and answers with a new file.
    const fs::path answer = dir_ / "answer.bin";
    Script("zenity", "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --title=*|--file-filter=*) echo \"$a\";; esac; done > '" +
                         ArgsFile().string() + "'\necho '" + answer.string() + "'\n");
    struct Case {
        FileDialogKind kind;
        bool save;
        const char* args;
    };
    // The Dll case expects no --title line at all, and the font-rectangles title keeps its
    // trailing space.
    const Case cases[] = {
        {FileDialogKind::Dll, true, "--file-filter=DLLs | *.DLL *.dll\n"},
        {FileDialogKind::FontRectangles, true, "--title=Choose FRC to \n--file-filter=Font rect info (FRC) | *.FRC *.frc\n"},
        {FileDialogKind::FontFile, true,
         "--title=Choose Font File.\n--file-filter=LOGFONT Font File (LGF) | FONT.LGF font.lgf\n"},
        {FileDialogKind::SavedGame, true, "--title=Save game\n--file-filter=Saved games (GAM) | *.GAM *.gam\n"},
        {FileDialogKind::SavedMap, true, "--title=Save map\n--file-filter=Saved maps (MAP) | *.MAP *.map\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::path chosen;
        // Every case saves, so the answer need not exist, and answer.bin is never created.
        EXPECT_TRUE(DeveloperDialogs::FileDialog(c.kind, c.save, chosen));
        EXPECT_EQ(chosen, answer);
        EXPECT_EQ(Args(), c.args);
        // No dialog leaves the modal state set behind it.
        EXPECT_FALSE(DeveloperDialogs::InModalDialog());
    }
    // Loading asks for a file that exists: this one does not.
    fs::path chosen = "stale";
    EXPECT_FALSE(DeveloperDialogs::FileDialog(FileDialogKind::SavedGame, false, chosen));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(DeveloperDialogsTest, NoChooserInstalledMeansNoFile)
{
    // With no chooser script made, the call fails and empties the path; the font dialog fails too
    // and leaves the string as it was.
    fs::path chosen = "stale";
    EXPECT_FALSE(DeveloperDialogs::FileDialog(FileDialogKind::SavedMap, false, chosen));
    EXPECT_TRUE(chosen.empty());
    std::string font = "Sans 12";
    EXPECT_FALSE(DeveloperDialogs::ChooseFontDialog(font));
    EXPECT_EQ(font, "Sans 12");
}

TEST_F(DeveloperDialogsTest, ModalPairDoesNotNest)
{
    ASSERT_TRUE(DeveloperDialogs::BeginModalDialog());
    EXPECT_TRUE(DeveloperDialogs::InModalDialog());
    // A second Begin is refused while one is open; after End a new one can begin.
    EXPECT_FALSE(DeveloperDialogs::BeginModalDialog());
    DeveloperDialogs::EndModalDialog();
    EXPECT_FALSE(DeveloperDialogs::InModalDialog());
    EXPECT_TRUE(DeveloperDialogs::BeginModalDialog());
    DeveloperDialogs::EndModalDialog();
}

} // namespace
