/*
 * Guards writes to a role's armour and vulnerability list with a debug assertion that the
 * installed test reports the hand-over held; with no test installed, every write passes.
 */
#include "objects/role_changes.h"

#include <atomic>
#include <cassert>
#include <utility>

namespace RoleChanges {
namespace {
std::atomic<bool (*)()> g_check{nullptr};
} // namespace

void SetHandOverCheck(bool (*held)()) { g_check.store(held); }

bool HandOverHeld()
{
    bool (*check)() = g_check.load();
    return !check || check();
}

void SetArmour(script::Role& role, int32_t armour)
{
    assert(HandOverHeld() && "role armour changed outside the game-state hand-over");
    role.armour = armour;
}

void AddVulnerability(script::Role& role, script::VulnerabilityEntry entry)
{
    assert(HandOverHeld() && "role vulnerabilities changed outside the game-state hand-over");
    // Entries added here are marked as not owned by an object, whatever the caller set.
    entry.ownedByObject = false;
    role.vulnerabilities.push_back(std::move(entry));
}
} // namespace RoleChanges
