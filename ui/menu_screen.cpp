/*
 * Keeps a registry of every live menu screen in creation order, the one activated last, and a
 * global switch that hides hideable object screens. The constructor and destructor keep the
 * registry in step with the screens' lifetimes.
 */
#include "ui/menu_screen.h"

#include "ui/hud_view.h"

#include <algorithm>

namespace {
std::vector<MenuScreen*> g_screens;
MenuScreen* g_current = nullptr;
bool g_objectScreensHidden = false;
} // namespace

MenuScreen::MenuScreen(int kind, float parameter)
    : animationStart_(HudView::Current().RealNow()), parameter_(parameter), kind_(kind)
{
    g_screens.push_back(this);
}

MenuScreen::~MenuScreen()
{
    // Removing on destruction keeps All and Current from holding a destroyed screen.
    g_screens.erase(std::remove(g_screens.begin(), g_screens.end(), this), g_screens.end());
    if (g_current == this)
        g_current = nullptr;
}

void MenuScreen::Activate()
{
    g_current = this;
    active_ = true;
}

void MenuScreen::SetPosition(float x, float y)
{
    left_ = std::clamp(x, 0.0f, 1.0f);
    top_ = std::clamp(y, 0.0f, 1.0f);
}

bool MenuScreen::IsObjectScreenVisible() const
{
    // Only kinds 10 to 14 count; hideable ones also vanish while the switch is on.
    if (kind_ < kMap || kind_ > kParticleTester)
        return false;
    return !(hideable_ && g_objectScreensHidden);
}

bool MenuScreen::Holds(float x, float y) const
{
    return IsShown() && IsObjectScreenVisible() && x >= left_ && x < left_ + width_ && y >= top_ && y < top_ + height_;
}

const std::vector<MenuScreen*>& MenuScreen::All() { return g_screens; }
MenuScreen* MenuScreen::Current() { return g_current; }
void MenuScreen::SetObjectScreensHidden(bool hidden) { g_objectScreensHidden = hidden; }
