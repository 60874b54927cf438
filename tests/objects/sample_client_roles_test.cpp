// The sample campaign's client roles, built through their definitions: the
// replicas the factory makes from them carry the flags the drawing reads.
#include "client_fixture.h"

#include "tests/objects/sample_roles.h"

#include <filesystem>

namespace {

using SampleClientRoles = ClientWorld;

// Roles come from the sample client script. The replicas made from them are checked for render
// flags, static placement and kind, and projectiles for their projectile flags.
TEST_F(SampleClientRoles, ReplicasTakeTheirRoleFlags)
{
    const std::filesystem::path file = sampletest::SampleScript("client_roles.tvs");
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no sample data at " << file;
    ASSERT_TRUE(sampletest::BuildSampleRoles(file));
    // make reports a missing role as a non-fatal failure with its name and returns null, so each
    // caller's ASSERT_NE stops the test there.
    auto make = [&](const char* name) {
        script::Role* role = RoleTable::Global().FindByName(name);
        EXPECT_NE(role, nullptr) << name;
        return role ? WorldObject::CreateByRole(kEnemySide, role, {}, Quaternion::Identity()) : nullptr;
    };
    // In each row, every bit of set must be on and every bit of clear must be off. A 0 column
    // checks nothing, as for "selectable"'s clear mask and "ghost"'s set mask.
    const struct {
        const char* name;
        uint32_t set, clear;
    } rows[] = {
        {"fog_alpha", ClientRender::kHiddenInFog | ClientRender::kHitTested, ClientRender::kFogMaterial},
        {"fog_vertex", ClientRender::kFogMaterial, ClientRender::kHiddenInFog},
        {"selectable", ClientRender::kSelectable, 0},
        {"ghost", 0, ClientRender::kHitTested},
    };
    for (const auto& row : rows) {
        WorldObject* made = make(row.name);
        ASSERT_NE(made, nullptr) << row.name;
        // Masking and comparing with set requires all the listed bits, not any one: "fog_alpha"
        // must carry both kHiddenInFog and kHitTested.
        EXPECT_EQ(made->RenderFlags() & row.set, row.set) << row.name;
        EXPECT_EQ(made->RenderFlags() & row.clear, 0u) << row.name;
    }
    WorldObject* fixed = make("fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->StaticPlacement());
    const struct {
        const char* name;
        int32_t kind;
    } kinds[] = {{"fixed", 5},   {"track", 8},    {"drifter", 9},  {"prize", 10}, {"wanderer", 11},
                 {"chain", 12},  {"segment", 13}, {"hatcher", 14}, {"deployer", 16}, {"escort", 17}};
    // Each named role must give a replica that reports the listed kind through IsKind.
    for (const auto& k : kinds) {
        WorldObject* made = make(k.name);
        ASSERT_NE(made, nullptr) << k.name;
        EXPECT_TRUE(made->IsKind(k.kind)) << k.name;
    }
    // Projectile flags are compared whole with EXPECT_EQ, so an extra bit fails too, unlike the
    // masked render checks above.
    const struct {
        const char* name;
        uint32_t flags;
    } shots[] = {{"shot_electric", 2}, {"shot_trail", 8}, {"shot_beam", 0x20}};
    for (const auto& shot : shots) {
        script::Role* role = RoleTable::Global().FindByName(shot.name);
        ASSERT_NE(role, nullptr) << shot.name;
        // Projectiles are constructed directly, each with a client-only id, rather than through
        // CreateByRole.
        auto* made = new WorldProjectile(kEnemySide, role, {}, Quaternion::Identity(), 5, 0, -1,
                                         WorldObjectTable::TakeClientOnlyId());
        EXPECT_EQ(made->GetProjectileFlags(), shot.flags) << shot.name;
    }
    // Empty comes from the client fixture. Clearing the record tables afterwards drops the roles
    // the sample build filed, so later tests start without them.
    Empty();
    script::RecordTables::Global().Clear();
}

} // namespace
