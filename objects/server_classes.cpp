/*
 * Keeps a table of 101 maker functions, indexed by role AI type, and builds a role's server object
 * from it. The table starts with the makers for types 8, 9 and 11, then the kind classes 5, 10,
 * 12, 13, 14, 16 and 17, and Set can replace any entry in range. Make first checks MakesObject,
 * then lets the role's client class choose: fixed classes for moving and world objects, the type-0
 * entry for units, and the role's own type entry for typed objects and units. An empty chosen
 * entry gives a plain GameObject.
 */
#include "objects/server_classes.h"

#include "objects/actor.h"
#include "objects/kind_objects.h"
#include "objects/path_mover.h"
#include "objects/role_classes.h"
#include "objects/server_kinds.h"
#include "script/records.h"

#include <array>

namespace {
// The kind classes built here are the defaults; others register as they land.
std::array<ServerClasses::Maker, ServerClasses::kTypes> DefaultMakers()
{
    std::array<ServerClasses::Maker, ServerClasses::kTypes> makers{};
    makers[Kind8Object::kAiType] = &Kind8Object::Make;
    makers[Kind9Object::kAiType] = &Kind9Object::Make;
    makers[Kind11Object::kAiType] = &Kind11Object::Make;
    return makers;
}

// Adapts a kind's constructor to the Maker signature, so a kind with no static Make of its own can
// fill a slot.
template <class T>
GameObject* MakeKind(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                     uint32_t id)
{
    return new T(side, role, position, orientation, id);
}

// The kinds that carry more than a plain object's fields.
std::array<ServerClasses::Maker, ServerClasses::kTypes> WithKinds(std::array<ServerClasses::Maker, ServerClasses::kTypes> makers)
{
    makers[Kind5Object::kAiType] = &MakeKind<Kind5Object>;
    makers[Kind10Object::kAiType] = &MakeKind<Kind10Object>;
    makers[Kind12Actor::kAiType] = &MakeKind<Kind12Actor>;
    makers[Kind13Actor::kAiType] = &MakeKind<Kind13Actor>;
    makers[Kind14Actor::kAiType] = &MakeKind<Kind14Actor>;
    makers[Kind16Actor::kAiType] = &MakeKind<Kind16Actor>;
    makers[Kind17Actor::kAiType] = &MakeKind<Kind17Actor>;
    return makers;
}

// Built once during static initialisation: the defaults first, then the kind entries on top of
// them.
std::array<ServerClasses::Maker, ServerClasses::kTypes> g_makers = WithKinds(DefaultMakers());
} // namespace

void ServerClasses::Set(int32_t aiType, Maker maker)
{
    // An out-of-range type is silently ignored, so the table is only ever indexed from 0 to 100.
    if (aiType >= 0 && aiType < kTypes)
        g_makers[static_cast<size_t>(aiType)] = maker;
}

bool ServerClasses::MakesObject(const script::Role& role)
{
    return role.aiType >= 0 && role.aiType < kTypes && ClientClassFor(role) != ClientClass::kNone;
}

// The class table both trees share: the client's class for the role picks
// the server's.
GameObject* ServerClasses::Make(int32_t side, script::Role* role, const Vec3& position, const Quaternion& orientation,
                                uint32_t id)
{
    if (!role || !MakesObject(*role))
        return nullptr;
    Maker maker = nullptr;
    switch (ClientClassFor(*role)) {
    case ClientClass::kNone: return nullptr;
    case ClientClass::kMovingObject: return new Actor(side, role, position, orientation, id);
    case ClientClass::kWorldObject: return new GameObject(side, role, position, orientation, 0, id);
    // Every unit role uses slot 0, whatever its own AI type is.
    case ClientClass::kUnit: maker = g_makers[0]; break;
    case ClientClass::kTypedObject:
    case ClientClass::kTypedUnit: maker = g_makers[static_cast<size_t>(role->aiType)]; break;
    }
    // A class not registered in this program is a plain object.
    return maker ? maker(side, role, position, orientation, id) : new GameObject(side, role, position, orientation, 0, id);
}
