// Which server class a role makes: the class table the client's replicas
// follow too (role type 0 and characters with a weapon a unit, type 2 and
// characters without one an actor, the kind types their kinds, the rest a
// plain object, and a bare projectile role nothing). A class not registered
// makes a plain GameObject; a role whose AI type is negative or above 100
// makes nothing.
#pragma once

#include "objects/game_object.h"

#include <cstdint>

namespace ServerClasses {
using Maker = GameObject* (*)(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                             uint32_t id);
inline constexpr int32_t kTypes = 101;  // the "ai" key's range
// The maker of a type's class; type 0's also makes the other roles that are units.
void Set(int32_t aiType, Maker maker);
// False when the role makes no server object (nor a replica).
bool MakesObject(const script::Role& role);
// The new object (count 1, filed in the registry), or null.
GameObject* Make(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation, uint32_t id);
} // namespace ServerClasses
