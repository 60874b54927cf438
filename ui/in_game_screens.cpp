// The four menu slots over the game view: the pausing in-game menu, the save
// and load screens and the end-of-mission screen.
#include "ui/menu_screen.h"

#include "Veapi/light_set.h"
#include "app/app_time.h"
#include "app/input_event.h"
#include "app/maths.h"
#include "app/string_table.h"
#include "console/console_draw.h"
#include "console/text_console.h"
#include "media/screen_quads.h"
#include "platform/os.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/network.h"
#include "session/save_slots.h"
#include "session/saved_game.h"
#include "session/session_observers.h"
#include "ui/briefing.h"
#include "ui/game_view.h"
#include "ui/hud_view.h"
#include "ui/key_config.h"
#include "ui/mouse.h"
#include "ui/particle_tester.h"
#include "ui/picking.h"
#include "ui/saved_game_header.h"
#include "ui/screen_camera.h"
#include "ui/screen_toggles.h"
#include "ui/sprite_batch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace {

constexpr int kSlotCount = 4;
// A network game cannot be restarted, saved or loaded into: what the console says.
constexpr uint32_t kTextNoRestart = 227, kTextNoSave = 235, kTextNoLoad = 236;
constexpr float kOpenSeconds = 0.5f;
// The small font's cell, in pixels, for row placement and hit rectangles.
constexpr float kCharWidth = 8, kLineHeight = 16;
// The save screen's picture frames its panel: a thirty-second of its size.
constexpr float kPanelFrame = 1.0f / 32;

std::array<MenuScreen*, kSlotCount> g_slots{};
std::array<MenuSlotList, kSlotCount> g_lists{};
int g_currentList = 0;
float g_pointerX = 0, g_pointerY = 0;
bool g_pointerMoved = false;
// The pause the in-game menu took: the speed to give back and the hold.
bool g_speedRemembered = false, g_holdingGame = false;
float g_rememberedSpeed = 0;

float ScreenSize(float pixels) { return std::isfinite(pixels) && pixels >= 1 ? pixels : 1; }
// The small font's measures as screen fractions; a cell of kCharWidth by
// kLineHeight pixels a character before the fonts have loaded.
float TextWidth(std::string_view text)
{
    const int32_t pixels = TextConsole::TextWidth(text);
    return (pixels > 0 ? float(pixels) : kCharWidth * float(text.size())) / ScreenSize(HudView::Current().ScreenWidth());
}
float LineHeight() { return kLineHeight / ScreenSize(HudView::Current().ScreenHeight()); }
// Display-mode pixels to screen fractions (the pointer's centre).
float ToFractionX(int x) { return (float(x) + 0.5f) / ScreenSize(HudView::Current().ScreenWidth()); }
float ToFractionY(int y) { return (float(y) + 0.5f) / ScreenSize(HudView::Current().ScreenHeight()); }

struct Quad {
    float left, top, width, height;
};

Quad QuadFor(int kind)
{
    if (kind == MenuScreen::kInGameMenu || kind == MenuScreen::kEndOfMission)
        return {0.3f, 0.2f, 0.375f, 0.5f};
    HudView& view = HudView::Current();
    float w = 512 / ScreenSize(view.ScreenWidth()), h = 512 / ScreenSize(view.ScreenHeight());
    while (w > 1 || h > 1) {
        w *= 0.5f;
        h *= 0.5f;
    }
    return {(1 - w) / 2, (1 - h) / 2, w, h};
}

// Typed keys go to the name field of the save or load screen that is open
// and not closing (the session's save and load modes say which).
void SyncTypingModes()
{
    const auto taking = [](int kind) { return g_slots[size_t(kind)] && !g_slots[size_t(kind)]->Closing(); };
    SaveScreen::SetMode(taking(MenuScreen::kSaveScreen), taking(MenuScreen::kLoadScreen));
}

void ResetList(MenuSlotList& list)
{
    list.highlight = MenuScreen::kNone;
    list.scroll = 0;
}

void Pause()
{
    g_rememberedSpeed = AppTime::GameSpeed();
    g_speedRemembered = true;
    if (Network::IsActive())
        return;
    // The server thread reads the game clock on every pass: it is parked
    // before the clock changes.
    GameState::Enter();
    g_holdingGame = true;
    AppTime::SetGameSpeed(0);
}

void Resume()
{
    if (g_speedRemembered && !Network::IsActive())
        AppTime::SetGameSpeed(g_rememberedSpeed);
    g_speedRemembered = false;
    if (g_holdingGame) {
        g_holdingGame = false;
        GameState::Leave();
    }
}

void Restart()
{
    if (Network::IsActive())
        TextConsole::Print(StringTable::Global().Find(kTextNoRestart));
    else
        EndOfGameRequest = 2;
}

bool EndsWithSav(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".sav";
}

// The saved games in the saves folder, by name.
std::vector<std::string> ListSavedGames()
{
    SavedGames::List("*.sav");
    std::vector<std::string> names = SavedGames::Entries();
    std::sort(names.begin(), names.end());
    return names;
}

constexpr uint32_t kRowColour = 0xFFB2B2B2u, kHighlightColour = 0xFFFFFFFFu;

const char* BackgroundOf(int kind)
{
    return kind == MenuScreen::kSaveScreen || kind == MenuScreen::kLoadScreen ? "units\\save screen.rim"
                                                                              : "units\\main menu & in game menu 00.rim";
}

std::string ShownName(const std::string& name)
{
    return EndsWithSav(name) ? name.substr(0, name.size() - 4) : name;
}

class SlotScreen : public MenuScreen {
public:
    SlotScreen(int kind, float parameter) : MenuScreen(kind, parameter)
    {
        // Without its picture (no display, a missing file) the screen still works.
        bool ok = false;
        auto quad = std::make_unique<TextureQuad>(BackgroundOf(kind), ok);
        if (ok)
            background_ = std::move(quad);
    }

    void Draw(int64_t now) override
    {
        const Quad quad = QuadFor(kind_);
        left_ = quad.left;
        top_ = quad.top;
        width_ = quad.width;
        height_ = quad.height;
        const double t = double(now - animationStart_) / double(HudView::Current().TicksPerSecond());
        if (closing_) {
            opacity_ = float((kOpenSeconds - t) * 1.2);
            if (t > kOpenSeconds) {
                MenuScreen::Finish(kind_);
                Release(); // may end this screen
                return;
            }
            DrawBackground();
            return;
        }
        if (!openComplete_) {
            // The rows start typing once the screen is fully open.
            for (MenuSlotRow& row : g_lists[size_t(kind_)].rows)
                row.shown.RestartReveal(now);
            if (std::count_if(g_slots.begin(), g_slots.end(), [](auto* s) { return s != nullptr; }) == 1) {
                opacity_ = float(1.2 * t);
                if (t > kOpenSeconds) {
                    opacity_ = 0.6f;
                    openComplete_ = true;
                }
            }
            DrawBackground();
            return;
        }
        if (g_pointerMoved)
            UpdateHighlight();
        DrawBackground();
        DrawRows(now);
    }

    bool HasBackground() const { return background_ != nullptr; }

    void Run() override
    {
        if (!openComplete_ || closing_)
            return;
        MenuSlotList& list = g_lists[kind_];
        switch (kind_) {
        case kInGameMenu:
            switch (list.highlight) {
            case 0: ScreenToggles::ToggleInGameMenu(); break;
            case 1: MenuScreen::OpenSaveScreen(); break;
            case 2: MenuScreen::OpenLoadScreen(); break;
            case 3: Restart(); break;
            case 4: EndOfGameRequest = 1; break;
            default: break;
            }
            break;
        case kEndOfMission:
            switch (list.highlight) {
            case 0: MenuScreen::OpenSaveScreen(); break;
            case 1: Restart(); break;
            case 2: EndOfGameRequest = 1; break;
            default: break;
            }
            break;
        default:
            UpdateHighlight();
            RunSaveScreen(list);
            break;
        }
    }

private:
    // The quad's picture at its opacity, over whatever the frame holds.
    void DrawBackground()
    {
        if (!background_)
            return;
        Colour white;
        white.Set(1, 1, 1, std::clamp(opacity_, 0.0f, 1.0f));
        background_->Lights().SetEmissive(white);
        background_->SetZ(ScreenCamera::kQuadDepth);
        background_->SetRect(left_, top_, left_ + width_, top_ + height_);
        background_->Draw(ScreenCamera::Get());
    }

    // The part of the row's text typed out by now.
    static std::string_view Typed(MenuSlotRow& row, std::string_view text, int64_t now)
    {
        if (row.shown.text.View() != text)
            row.shown.text = MenuText::Owned(std::string(text));
        row.shown.Reveal(now);
        return row.shown.ShownText();
    }

    void DrawRows(int64_t now)
    {
        MenuSlotList& list = g_lists[size_t(kind_)];
        if (kind_ == kInGameMenu || kind_ == kEndOfMission) {
            const size_t visible = std::min<size_t>(list.rows.size(), 5);
            for (size_t i = 0; i < visible; ++i) {
                MenuSlotRow& row = list.rows[i];
                Text::DrawSmall(Typed(row, row.text, now), row.x, row.y,
                                int(i) == list.highlight ? kHighlightColour : kRowColour);
            }
            return;
        }
        // Save and load screens: six rows from the scroll, then the name field.
        const size_t first = std::min<size_t>(list.rows.size(), size_t(std::max(0, list.scroll)));
        const size_t last = std::min<size_t>(list.rows.size(), first + 6);
        for (size_t i = first; i < last; ++i) {
            const float y = top_ + (0.236f + 0.067f * float(i - first)) * height_;
            MenuSlotRow& row = list.rows[i];
            Text::DrawSmall(Typed(row, ShownName(row.text), now), left_ + 0.088f * width_, y,
                            int(i) == list.highlight ? kHighlightColour : kRowColour);
        }
        // The typed name, with a mark where the next key types.
        const SaveNameField& name = SaveScreen::Name();
        const float nameX = left_ + 0.088f * width_, nameY = top_ + 0.16f * height_;
        Text::DrawSmall(name.Text(), nameX, nameY, kHighlightColour);
        if (!closing_)
            Text::DrawSmall("_", nameX + TextWidth(std::string_view(name.Text()).substr(0, name.Cursor())),
                            nameY + 0.1f * LineHeight(),
                            kHighlightColour);
        if (list.highlight >= 0 && size_t(list.highlight) < list.rows.size()) {
            // Near the panel's foot, the lower line ending inside its frame
            // whatever the mode makes of the font's height.
            const float savedY = std::min(top_ + 0.987f * height_, top_ + (1 - kPanelFrame) * height_ - LineHeight());
            const float levelY = std::min(top_ + 0.92f * height_, savedY - LineHeight());
            const std::array<std::string, 2> details = SaveDetails(list.rows[size_t(list.highlight)]);
            Text::DrawSmall(details[0], left_ + 0.088f * width_, levelY, kRowColour);
            Text::DrawSmall(details[1], left_ + 0.088f * width_, savedY, kRowColour);
        }
    }

    std::unique_ptr<TextureQuad> background_;

    void UpdateHighlight()
    {
        MenuSlotList& list = g_lists[kind_];
        if (kind_ == kSaveScreen || kind_ == kLoadScreen) {
            const float u = (g_pointerX - left_) / width_, v = (g_pointerY - top_) / height_;
            int id = HitTestSaveScreen(u, v, list.rows.size() - std::min<size_t>(list.rows.size(), size_t(list.scroll)));
            list.highlight = id < kNone ? id + list.scroll : id;
            return;
        }
        // The menu lists' own hit test, over the rows' text.
        std::vector<MenuList::Item> items;
        for (size_t i = 0; i < list.rows.size(); ++i) {
            const MenuSlotRow& row = list.rows[i];
            items.push_back({int(i), {row.x, row.x + TextWidth(row.text), row.y, row.y + LineHeight()}});
        }
        list.highlight = MenuList::HitTest(items, 0, 5, g_pointerX, g_pointerY, 0);
    }

public:
    // A click: the highlight follows the click's point first.
    void Click()
    {
        if (openComplete_ && !closing_)
            UpdateHighlight();
        Run();
    }

    // Return and the up and down keys on the in-game menu and the
    // end-of-mission screen.
    bool OnKey(uint32_t key)
    {
        if (kind_ != kInGameMenu && kind_ != kEndOfMission)
            return false;
        MenuSlotList& list = g_lists[size_t(kind_)];
        const int rows = int(std::min<size_t>(list.rows.size(), 5));
        if (key == kKeyEnter) {
            Run();
            return true;
        }
        const bool up = key == KeyBindings::Key(KeyBindings::kUp), down = key == KeyBindings::Key(KeyBindings::kDown);
        if ((!up && !down) || rows == 0)
            return false;
        if (list.highlight < 0 || list.highlight >= rows)
            list.highlight = up ? rows - 1 : 0;
        else
            list.highlight = (list.highlight + (up ? rows - 1 : 1)) % rows;
        return true;
    }

private:


    void RunSaveScreen(MenuSlotList& list)
    {
        const int id = list.highlight;
        switch (id) {
        case kNone: return;
        case kBack: MenuScreen::OpenInGameMenu(); return;
        case kScrollUp:
        case kScrollDown: {
            const int last = std::max(0, int(list.rows.size()) - 1);
            list.scroll = std::clamp(list.scroll + (id == kScrollUp ? -1 : 1), 0, last);
            if (list.scroll == 0 || list.scroll == last)
                list.highlight = kNone;
            return;
        }
        // The buttons act as Return does on the typed name: one path checks
        // the file before the level stops, and shows a failed save.
        case kLoad:
            if (!SaveScreen::Name().Text().empty() && !SaveScreen::Load())
                HudView::Current().SetCursorMode(0);
            return;
        case kSave:
            if (!SaveScreen::Name().Text().empty())
                SaveScreen::Save();
            return;
        case kDelete:
            if (!SaveScreen::Name().Text().empty())
                SaveScreen::Delete();
            return;
        default:
            if (id >= 0 && size_t(id) < list.rows.size()) {
                std::string name = list.rows[size_t(id)].text.substr(0, kNameFieldLength);
                if (EndsWithSav(name))
                    name.resize(name.size() - 4);
                SaveScreen::Name().Set(std::move(name));
            }
            return;
        }
    }
};

MenuScreen* Create(int kind)
{
    auto* screen = new SlotScreen(kind, 0);
    g_slots[size_t(kind)] = screen;
    g_currentList = kind;
    g_lists[size_t(kind)].rows.clear();
    ResetList(g_lists[size_t(kind)]);
    screen->Activate();
    return screen;
}

void AddCentredRows(int kind, std::initializer_list<uint32_t> texts)
{
    const Quad quad = QuadFor(kind);
    const float lineH = LineHeight();
    float y = quad.top + 0.08f;
    for (uint32_t id : texts) {
        const char* found = StringTable::Global().Find(id);
        std::string text = found ? found : "";
        const float x = 0.5f - TextWidth(text) / 2;
        g_lists[size_t(kind)].rows.push_back({std::move(text), x, y, 0, {}, {}, {}, {}});
        y += lineH;
    }
}

bool OpenSaveOrLoad(int kind)
{
    if (GameView::UpgradeOpen() || g_slots[size_t(kind)] ||
        MenuScreen::RefusesSaveOrLoad(kind == MenuScreen::kLoadScreen))
        return false;
    std::vector<std::string> names = ListSavedGames();
    const int other = kind == MenuScreen::kSaveScreen ? MenuScreen::kLoadScreen : MenuScreen::kSaveScreen;
    for (int closing : {int(MenuScreen::kInGameMenu), other})
        if (g_slots[size_t(closing)])
            g_slots[size_t(closing)]->BeginClose();
    // Opened straight from play (the save and load keys), the screen stops
    // the game as the in-game menu does; from a menu the pause holds on.
    if (!MenuScreen::AnyOpen())
        Pause();
    Create(kind);
    SyncTypingModes();
    SaveScreen::Name().Clear();
    const Quad quad = QuadFor(kind);
    MenuSlotList& list = g_lists[size_t(kind)];
    for (size_t n = 0; n < names.size(); ++n) {
        MenuSlotRow row{names[n], quad.left + 0.088f * quad.width,
                        quad.top + (0.236f + 0.067f * float(n)) * quad.height, 0, {}, {}, {}, {}};
        if (SavedGame::ReadHeader(names[n].c_str())) {
            row.levelStart = SavedGame::Last().levelStart;
            row.commandFile = SavedGame::Last().commandFile;
            row.scriptName = SavedGame::Last().scriptName;
        }
        const std::filesystem::path path = SavedGames::PathOf(names[n]);
        if (!path.empty())
            row.savedAt = platform::FileModificationTime(path);
        list.rows.push_back(std::move(row));
    }
    return true;
}

} // namespace

void MenuScreen::OpenInGameMenu()
{
    if (g_slots[kInGameMenu])
        return;
    for (int kind : {int(kSaveScreen), int(kLoadScreen)}) {
        if (g_slots[size_t(kind)]) {
            g_slots[size_t(kind)]->BeginClose();
            ResetList(g_lists[size_t(kind)]);
        }
    }
    if (!AnyOpen())
        Pause();
    Create(kInGameMenu);
    AddCentredRows(kInGameMenu, {7077, 7065, 7066, 7067, 7068});
}

void MenuScreen::OpenSaveScreen() { OpenSaveOrLoad(kSaveScreen); }
void MenuScreen::OpenLoadScreen() { OpenSaveOrLoad(kLoadScreen); }
bool MenuScreen::OnSaveKey() { return OpenSaveOrLoad(kSaveScreen); }
bool MenuScreen::OnLoadKey() { return OpenSaveOrLoad(kLoadScreen); }

bool MenuScreen::RefusesSaveOrLoad(bool load)
{
    // A joined machine holds replicas only, and a load would take the player
    // out of the match into a game of his own.
    if (!Network::IsActive())
        return false;
    TextConsole::Print(StringTable::Global().Find(load ? kTextNoLoad : kTextNoSave));
    return true;
}

void MenuScreen::OpenFromServer()
{
    if (g_slots[kEndOfMission])
        return;
    Create(kEndOfMission);
    AddCentredRows(kEndOfMission, {7065, 7067, 7068});
}

void MenuScreen::BeginClose()
{
    if (closing_)
        return;
    closing_ = true;
    animationStart_ = HudView::Current().RealNow();
    g_lists[size_t(g_currentList)].highlight = kNone;
    SyncTypingModes();
}

void MenuScreen::Finish(int kind)
{
    if (kind < 0 || kind >= kSlotCount || !g_slots[size_t(kind)])
        return;
    g_slots[size_t(kind)] = nullptr;
    g_lists[size_t(kind)].rows.clear();
    ResetList(g_lists[size_t(kind)]);
    SyncTypingModes();
    if (!AnyOpen())
        Resume();
}

void MenuScreen::ReleaseGameHold()
{
    if (g_holdingGame) {
        g_holdingGame = false;
        GameState::Leave();
    }
}

bool MenuScreen::AnyOpen()
{
    return std::any_of(g_slots.begin(), g_slots.end(), [](auto* s) { return s != nullptr; });
}
bool MenuScreen::IsInGameMenuOpen() { return g_slots[kInGameMenu] != nullptr; }
bool MenuScreen::IsEndOfMissionScreenOpen() { return g_slots[kEndOfMission] != nullptr; }

MenuScreen* MenuScreen::Slot(int kind)
{
    return kind >= 0 && kind < kSlotCount ? g_slots[size_t(kind)] : nullptr;
}
bool MenuScreen::TakesTypedName() { return SaveScreen::HasNameRecord() || SaveScreen::HasListRecord(); }

MenuSlotList& MenuScreen::List(int slot) { return g_lists[size_t(std::clamp(slot, 0, kSlotCount - 1))]; }

void MenuScreen::ResetLists(bool titled)
{
    static constexpr std::array<uint32_t, kSlotCount> kTitles{251, 7065, 7066, 231};
    for (size_t slot = 0; slot < g_lists.size(); ++slot) {
        g_lists[slot].rows.clear();
        ResetList(g_lists[slot]);
        g_lists[slot].title = titled ? kTitles[slot] : 0;
    }
}
int MenuScreen::CurrentList() { return g_currentList; }

void MenuScreen::SetPointer(float x, float y)
{
    g_pointerMoved = x != g_pointerX || y != g_pointerY;
    g_pointerX = x;
    g_pointerY = y;
}

float MenuScreen::PointerX() { return g_pointerX; }
float MenuScreen::PointerY() { return g_pointerY; }

void MenuScreen::DrawAll(int64_t now)
{
    // A screen may end itself while drawing; hold each for the pass.
    std::vector<MenuScreen*> screens = All();
    for (MenuScreen* s : screens)
        s->AddRef();
    for (MenuScreen* s : screens)
        s->Draw(now);
    for (MenuScreen* s : screens)
        s->Release();
    g_pointerMoved = false;
}

void MenuScreen::ReleaseAll()
{
    for (int kind = 0; kind < kSlotCount; ++kind) {
        if (MenuScreen* screen = g_slots[size_t(kind)]) {
            Finish(kind);
            screen->Release();
        }
    }
    g_currentList = 0;
    SaveScreen::Name().Clear();
}

std::array<std::string, 2> MenuScreen::SaveDetails(const MenuSlotRow& row)
{
    const auto label = [](uint32_t id) {
        const char* text = StringTable::Global().Find(id);
        return std::string(text ? text : "");
    };
    std::array<std::string, 2> lines{label(7069), label(7070)};
    if (!row.scriptName.empty())
        lines[0] += " " + row.scriptName;
    if (row.savedAt) {
        const std::time_t when = std::time_t(*row.savedAt);
        std::tm local{};
        char stamp[32];
        if (localtime_r(&when, &local) && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local) > 0)
            lines[1] += std::string(" ") + stamp;
    }
    return lines;
}

int MenuScreen::HitTestSaveScreen(float u, float v, size_t rowCount)
{
    if (!(u > 0.0625f && u < 0.9375f))
        return kNone;
    if (v > 0.046875f && v < 0.140625f) {
        if (u < 0.28125f)
            return kLoad;
        if (u < 0.5f)
            return kSave;
        if (u < 0.71875f)
            return kDelete;
        return kBack;
    }
    if (v > 0.236328125f && v < 0.904296875f) {
        const int row = int(((v - 0.236328125f) * 0.75f + 0.0235f) * 14.925373f);
        return size_t(row) < rowCount ? row : kNone;
    }
    return kNone;
}

MenuScreen* MenuScreen::ClickTarget(float x, float y)
{
    // The open menu slot on top (the current list's, else any not closing).
    if (MenuScreen* current = Slot(g_currentList); current && !current->Closing())
        return current;
    for (MenuScreen* slot : g_slots)
        if (slot && !slot->Closing())
            return slot;
    const std::vector<MenuScreen*>& screens = All();
    for (auto it = screens.rbegin(); it != screens.rend(); ++it)
        if ((*it)->Holds(x, y))
            return *it;
    return nullptr;
}

bool MenuScreen::ClickAt(float x, float y)
{
    MenuScreen* target = ClickTarget(x, y);
    if (!target)
        return false;
    // The screens read the click's point as the pointer.
    g_pointerX = x;
    g_pointerY = y;
    const RefPtr<MenuScreen> hold(target); // a choice may close it
    if (Slot(target->Kind()) == target)
        static_cast<SlotScreen*>(target)->Click();
    else
        target->Run();
    return true;
}

int MenuScreen::ChoosingKind()
{
    const MenuScreen* current = Slot(g_currentList);
    return current && current->OpenComplete() && !current->Closing() ? current->Kind() : -1;
}

bool MenuScreen::OnMenuKey(uint32_t scanCode)
{
    MenuScreen* current = Slot(g_currentList);
    return current && !current->Closing() && static_cast<SlotScreen*>(current)->OnKey(scanCode);
}

void MenuScreen::InstallHooks()
{
    GameView::Screens& screens = GameView::GetScreens();
    screens.menuOpen = [] { return AnyOpen(); };
    // The end of a mission waits for one of its own choices: Escape and the
    // screen keys leave it standing, and close only an in-game menu opened
    // over it (its save choice's way back).
    screens.menuRefuses = [] { return IsEndOfMissionScreenOpen() && !IsInGameMenuOpen(); };
    screens.menuBeginClose = [] {
        for (MenuScreen* s : g_slots)
            if (s && s->Kind() != kEndOfMission)
                s->BeginClose();
    };
    screens.openInGameMenu = [] { OpenInGameMenu(); };
    // Clicks reach the screens over the game view through the mouse map:
    // what lies under the pointer is the screen, and its click runs it.
    screens.screenClick = [](int x, int y) { ClickAt(ToFractionX(x), ToFractionY(y)); };
    Picking::SetScreenLookup([](int x, int y) -> UiElement* {
        static UiElement element;
        if (!ClickTarget(ToFractionX(x), ToFractionY(y)))
            return nullptr;
        element = {};
        element.kind = UiElement::kMenuScreen;
        return &element;
    });
    Session::Hooks().releasePause = ReleaseGameHold;
    // The typed name of the save and load screens: keys give their text,
    // a confirmed name closes the screen that took it.
    SaveScreen::Hooks& typing = SaveScreen::GetHooks();
    typing.keyText = [](uint32_t scanCode, uint32_t flags) {
        return KeyNames::ScanCodeName(scanCode, (flags & kFlagShift) != 0);
    };
    typing.openInGameMenu = [] { OpenInGameMenu(); };
    typing.beginClose = [] {
        for (int kind : {int(kSaveScreen), int(kLoadScreen)})
            if (g_slots[size_t(kind)])
                g_slots[size_t(kind)]->BeginClose();
    };
    typing.show = [](const std::string& text) { TextConsole::Print(text.c_str()); };
    typing.resetMouseMode = MouseMode::Reset;
    // A level-start save opens its level's briefing.
    SavedGame::GetHooks().enterBriefing = [](int32_t flag) { Briefing::Enter(flag != 0); };
}

namespace InGameScreens {
void Shutdown()
{
    MenuScreen::ReleaseAll();
    ParticleTester::ReleaseCurrent();
}
} // namespace InGameScreens
