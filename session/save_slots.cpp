/*
 * Finds the save directory, lists saves, edits the typed save name and runs the save screen's
 * save, load and delete. SaveNameField keeps the typed text and a cursor and turns the text into a
 * file name ending in .sav; SaveScreen holds one field, the modes SetMode gives and the hooks the
 * game fills in for messages, closing and the pointer. A confirming key runs Save or Load, which
 * read the field's file name, clear the field and start the close.
 */
#include "session/save_slots.h"

#include "app/app_state.h"
#include "app/input_event.h"
#include "app/log_file.h"
#include "platform/os.h"
#include "session/saved_game.h"

#include <cctype>
#include <cstdlib>

namespace fs = std::filesystem;

namespace SavedGames {
namespace {
std::vector<std::string> g_entries;
} // namespace

fs::path Directory()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise HOME is used, or /tmp when
    // HOME is unset or empty.
    if (data && *data == '/')
        return fs::path(data) / "trevok" / "saves";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "trevok" / "saves";
}

fs::path PathOf(std::string_view name)
{
    // A name that could leave the save directory (empty, ".", "..", any slash or backslash) or
    // that holds a NUL gives an empty path, and Delete then removes nothing.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return {};
    return Directory() / std::string(name);
}

int List(std::string_view pattern)
{
    g_entries.clear();
    int found = 0;
    for (const platform::DirectoryEntry& entry : platform::FindFiles(Directory(), pattern)) {
        if (entry.isDirectory)
            continue;
        g_entries.push_back(entry.name);
        ++found;
    }
    // Three matching files give 4; none gives 0.
    return found == 0 ? 0 : found + 1;
}

const std::vector<std::string>& Entries() { return g_entries; }
} // namespace SavedGames

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

void AppendExtension(std::string& name, std::string_view extension, size_t limit)
{
    if (EndsWithNoCase(name, extension))
        return;
    // With limit 12 and ".sav" the room is 8, so an 11-character name is cut to 8 and comes out at
    // 12. A name already ending in the extension is left alone, even past the limit.
    size_t room = limit > extension.size() ? limit - extension.size() : 0;
    if (name.size() > room)
        name.resize(room);
    name += extension;
}

namespace {
// DirectInput scan codes of the keys the field handles itself.
enum ScanCode : uint32_t {
    kEscape = 1,
    kBackspace = 14,
    kTab = 15,
    kReturn = 28,
    kConsoleKey = 41,
    kHome = 199,
    kUp = 200,
    kLeft = 203,
    kRight = 205,
    kEnd = 207,
    kDown = 208,
    kDelete = 211,
};

bool Typeable(char c)
{
    auto u = static_cast<unsigned char>(c);
    // Control bytes, DEL and path separators are refused; bytes from 0x80 up pass.
    return u >= 0x20 && u != 0x7f && c != '/' && c != '\\';
}
} // namespace

SaveNameField::Action SaveNameField::OnKey(uint32_t scanCode, std::string_view keyText)
{
    Action action = Action::None;
    switch (scanCode) {
    case kEscape:
        action = Action::OpenMenu;
        break;
    case kBackspace:
        if (cursor_ > 0)
            text_.erase(--cursor_, 1);
        break;
    case kTab:
    // These keys are swallowed, so any text they produce is not typed.
    case kConsoleKey:
    case kUp:
    case kDown:
        break;
    case kReturn:
        if (!text_.empty()) {
            cursor_ = 0;
            action = Action::Confirm;
        }
        break;
    case kHome:
        cursor_ = 0;
        break;
    case kLeft:
        if (cursor_ > 0)
            --cursor_;
        break;
    case kRight:
        if (cursor_ < text_.size())
            ++cursor_;
        break;
    case kEnd:
        cursor_ = text_.size();
        break;
    case kDelete:
        if (cursor_ < text_.size())
            text_.erase(cursor_, 1);
        break;
    default:
        // Text goes in at the cursor, which moves past it; the cut below then trims the end, so
        // typing mid-text into a full field pushes the last characters off.
        for (char c : keyText) {
            if (Typeable(c))
                text_.insert(cursor_++, 1, c);
        }
        break;
    }
    if (text_.size() > kMaxTyped)
        text_.resize(kMaxTyped);
    if (cursor_ > text_.size())
        cursor_ = text_.size();
    return action;
}

std::string SaveNameField::FileName() const
{
    std::string name = text_;
    // A name typed without the extension is first cut to kCutBeforeExtension, then AppendExtension
    // keeps the whole within kMaxWithExtension.
    if (!EndsWithNoCase(name, ".sav") && name.size() > kCutBeforeExtension)
        name.resize(kCutBeforeExtension);
    AppendExtension(name, ".sav", kMaxWithExtension);
    return name;
}

void SaveNameField::Set(std::string text)
{
    text_ = std::move(text);
    cursor_ = text_.size();
    // Scan code 0 with no text types nothing but applies OnKey's length and cursor limits to the
    // new text.
    OnKey(0, {});
}

namespace SaveScreen {
namespace {
SaveNameField g_name;
bool g_saveMode = false, g_loadMode = false;
Hooks g_hooks;

void Call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// A save or load that failed: on the console, standard error and the log.
void Tell(const std::string& text)
{
    LogFile::Report(text);
    if (g_hooks.show)
        g_hooks.show(text);
}
} // namespace

SaveNameField& Name() { return g_name; }

void SetMode(bool save, bool load)
{
    g_saveMode = save;
    g_loadMode = load;
}

Hooks& GetHooks() { return g_hooks; }
bool HasNameRecord() { return g_saveMode; }
bool HasListRecord() { return g_loadMode; }

void OnKey(const InputEvent& event)
{
    if (event.message != kMsgKeyDown)
        return;
    std::string text = g_hooks.keyText ? g_hooks.keyText(event.scanCode, event.flags) : std::string();
    switch (g_name.OnKey(event.scanCode, text)) {
    case SaveNameField::Action::OpenMenu:
        Call(g_hooks.openInGameMenu);
        return;
    case SaveNameField::Action::Confirm:
        // Save mode wins when both modes are set.
        if (g_saveMode) {
            Save(); // gives the pointer back itself
            return;
        }
        if (g_loadMode)
            Load();
        break;
    case SaveNameField::Action::None:
        // Return on an empty field confirms nothing but still gives the pointer back; other keys
        // leave it.
        if (event.scanCode != kReturn)
            return;
        break;
    }
    Call(g_hooks.resetMouseMode);
}

bool Save()
{
    std::string file = g_name.FileName();
    std::string error;
    const bool ok = SavePlayedGame(file.c_str(), &error);
    if (!ok)
        Tell("Could not save the game \"" + file + "\": " + error);
    // The field clears and the screen closes whether or not the save worked.
    g_name.Clear();
    Call(g_hooks.beginClose);
    Call(g_hooks.resetMouseMode);
    return ok;
}

bool Load()
{
    std::string file = g_name.FileName();
    // The screen closes before the file is read, so a bad file leaves the running session going
    // with only the reported error.
    Call(g_hooks.beginClose);
    g_name.Clear();
    std::string error;
    // The whole file is checked before the running session is touched.
    auto bytes = SavedGame::ReadSave(file, &error);
    SavedGame::File checked;
    if (!bytes || !SavedGame::Check(*bytes, checked, &error, file)) {
        Tell(error);
        return false;
    }
    EndSession();
    StartSession(false);
    // A failed load ends the session, and the player is taken to the menu
    // and told why there.
    if (!SavedGame::Load(*bytes, &error, file))
        return false;
    if (CurrentAppState() != AppState::Briefing)
        SetAppState(AppState::LevelStarted);
    return true;
}

void Delete()
{
    fs::path path = SavedGames::PathOf(g_name.FileName());
    // A name PathOf refuses removes nothing, yet the field still clears and the screen still
    // closes.
    if (!path.empty())
        platform::RemoveFile(path);
    g_name.Clear();
    // The screen closes: its clicks are the game's again.
    Call(g_hooks.beginClose);
    Call(g_hooks.resetMouseMode);
}
} // namespace SaveScreen
