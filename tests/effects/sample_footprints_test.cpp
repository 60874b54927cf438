// The sample characters cast what their models allow: footprints from each
// foot dummy they have, and projected shadows only with a shadow hierarchy.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Veapi/hierarchy.h"
#include "Veapi/ve_object.h"
#include "loaders/environment_loader.h"
#include "loaders/hierarchy_loader.h"
#include "effects/shadows.h"

namespace {

// A caster over a model built from a hierarchy, standing unturned at the origin and always
// visible; a null shadow hierarchy means it has none. The destructor takes it off the shadows'
// list before releasing its object.
class ModelCaster : public ShadowCaster {
public:
    // The shadow hierarchy is not released here; the test's HierarchyPtr keeps it alive.
    ModelCaster(Hierarchy* model, Hierarchy* shadow) : object_(VeObject::FromHierarchy(model, true)), shadow_(shadow) {}
    ~ModelCaster() override
    {
        Shadows::RemoveCaster(this);
        object_->Release();
    }
    ShapeInstance* ShapeRoot() override { return object_->Root(); }
    Hierarchy* ShadowHierarchy() override { return shadow_; }
    bool Visible() const override { return true; }
    Vec3 Position() const override { return {0, 0, 0}; }
    float Heading() const override { return 0; }
    float FloorHeight() const override { return 0; }

    VeObject* object_;
    Hierarchy* shadow_;
};

// The Walker has both foot dummies and a shadow hierarchy, while the Hopper has only the left
// dummy and no shadow hierarchy. Mode 1 lists both, and mode 3 lists only the Walker.
TEST(SampleFootprints, CharactersCastWhatTheirModelsAllow)
{
    const std::filesystem::path path = std::filesystem::path(TREVOK_SAMPLE_DATA_DIR) / "rifs" / "footprint_models.rif";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no sample data at " << path;
    std::string error;
    trevok::EnvironmentRecordPtr file = trevok::LoadEnvironmentFile(path, &error);
    ASSERT_TRUE(file) << error;
    HierarchyPtr shadow = trevok::LoadHierarchyFromChunks("Walker Shadow", *file);
    ASSERT_TRUE(shadow);
    const struct {
        const char* model;
        bool withShadow;
        bool left, right;      // foot dummies found
        bool projectedCaster;  // accepted in mode 3
    } rows[] = {
        {"Walker", true, true, true, true},
        {"Hopper", false, true, false, false},
    };
    Shadows::Startup();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        HierarchyPtr model = trevok::LoadHierarchyFromChunks(row.model, *file);
        ASSERT_TRUE(model);
        // The caster is made fresh for each row, and its destructor runs at the end of the row.
        ModelCaster caster(model.get(), row.withShadow ? shadow.get() : nullptr);
        Vec3 foot;
        EXPECT_EQ(caster.ShapeRoot()->FindPartPosition(foot, "LFPrint", 0), row.left);
        EXPECT_EQ(caster.ShapeRoot()->FindPartPosition(foot, "RFPrint", 0), row.right);
        // Both have the left dummy, so both leave footprints.
        ShadowMode = 1;
        Shadows::ApplyMode();
        Shadows::AddCaster(&caster);
        EXPECT_EQ(Shadows::Casters().size(), 1u);
        // Removing the caster before the mode changes lets the next AddCaster decide afresh under
        // mode 3.
        Shadows::RemoveCaster(&caster);
        ShadowMode = 3;
        Shadows::ApplyMode();
        Shadows::AddCaster(&caster);
        EXPECT_EQ(Shadows::Casters().size(), row.projectedCaster ? 1u : 0u);
        if (row.projectedCaster) {
            size_t edges = 0;
            for (const CasterEdgeList& list : caster.edgeLists_)
                edges += list.edges.size();
            // A box has 12 edges.
            EXPECT_EQ(edges, 12u) << "the shadow box's creases";
        }
        Shadows::RemoveCaster(&caster);
    }
    // Shutting down and resetting the mode lets later tests start from mode 0.
    Shadows::Shutdown();
    ShadowMode = 0;
}

} // namespace
