// The server kinds: the factory's classes and image sizes, the footprint's
// marks, pick-ups and switches, the segmented creature, the dormant guard
// and the escort.
#include "objects/server_kinds.h"

#include "objects/inventory.h"
#include "objects/path_mover.h"
#include "objects/role_table.h"
#include "objects/server_classes.h"
#include "objects/think_routines.h"
#include "Veapi/ve_object.h"
#include "tests/objects/navigation_fixture.h"
#include "tests/objects/ai_fixture.h"
#include "world/level.h"
#include "session/game_message.h"
#include "session/request_table.h"

#include <gtest/gtest.h>

namespace {

// Objects here, whether created by a test or spawned through the link, are built by the registered
// actor classes. Each is therefore the class its role's aiType selects, not the plain GameObject
// the base fixture makes.
class KindWorld : public AiServerWorld {
protected:
    void SetUp() override
    {
        AiServerWorld::SetUp();
        // The base SetUp's EmptyTables has just reset the classes to none, so they are registered
        // again for every test.
        RegisterActorClasses();
        // Spawns make the class their role picks, as the server does.
        ServerLink link = ServerLink::Get();
        link.spawn = [this](int32_t side, script::Role* role, const Vec3& p, const Quaternion& q) -> uint32_t {
            // Unlike the base fixture's spawn, this goes through Create. Spawned bugs and segments
            // therefore get their AI type, join their side list and are activated like objects the
            // tests make.
            GameObject* made = Create(*role, side, p, q);
            spawned.push_back(made->GetId());
            return made->GetId();
        };
        ServerLink::Install(std::move(link));
    }
    void TearDown() override
    {
        AiServerWorld::TearDown();
        // The current level is cleared after the base tear-down because several tests point it at
        // a grid level held in a test local, which no longer exists once the test returns.
        Level::Current() = nullptr;
    }

    // A role is filed in the role table only when named. That lets objects find the "key", "bug"
    // and "centibody" roles by name, while unnamed roles stay in the fixture's list alone.
    script::Role& Kind(int32_t aiType, const char* name = nullptr)
    {
        script::Role& role = NewRole(100);
        role.aiType = aiType;
        role.character->canTurn = true;
        role.character->walkingSpeed = 65536;
        role.character->turningSpeed = 4096;
        role.character->sightRange = 10;
        role.character->sightAngle = 512;
        if (name) {
            role.identifier = name;
            RoleTable::Global().File(role);
        }
        return role;
    }

    GameObject* Create(script::Role& role, int32_t side, const Vec3& at, const Quaternion& q = Quaternion::Identity())
    {
        // The steps run in this order: the class is made, its AI type is set, it is added to its
        // side list and activated last. Spawns the object makes while it is created therefore land
        // on a fully set-up object.
        GameObject* object = ServerClasses::Make(side, &role, at, q, ObjectRegistry::Global().TakeNextId());
        Ai::SetType(*object, role.aiType, now);
        SideLists::Global().Add(*object);
        object->Activate(now, 0);
        return object;
    }

    // The cast is unchecked; the EXPECT on IsKind is the only sign that the role's aiType really
    // gave class T.
    template <class T>
    T* CreateAs(script::Role& role, int32_t side, const Vec3& at, const Quaternion& q = Quaternion::Identity())
    {
        GameObject* object = Create(role, side, at, q);
        EXPECT_TRUE(object->IsKind(role.aiType));
        return static_cast<T*>(object);
    }
};

TEST_F(KindWorld, FactoryMakesEachKindWithItsImageSize)
{
    // Each row gives an aiType, the SizeInBytes its object must report, and whether it is an actor
    // and a unit.
    const struct {
        int32_t aiType;
        uint32_t size;
        bool actor, unit;
    } rows[] = {{5, 272, false, false},  {10, 280, false, false}, {12, 656, true, true}, {13, 656, true, true},
                {14, 480, true, false},  {16, 656, true, true},   {17, 456, true, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.aiType);
        GameObject* object = Create(Kind(row.aiType), 2, {1, 0, 1});
        EXPECT_TRUE(object->IsKind(row.aiType));
        // Types 12 and 13 must both answer IsKind(13), and every other row must not.
        EXPECT_EQ(object->IsKind(13), row.aiType == 12 || row.aiType == 13) << "a head counts as a segment";
        EXPECT_EQ(object->SizeInBytes(), row.size);
        EXPECT_EQ(object->IsActor(), row.actor);
        EXPECT_EQ(object->IsUnit(), row.unit);
    }
}

TEST_F(KindWorld, FootprintMarksTheFloorUnderItUntilItGoes)
{
    // A 6 by 6 grid: cell x covers x to x+1, so its centre lies at x+0.5.
    navtest::GridLevel grid = navtest::MakeGridLevel({"......", "......", "......", "......", "......", "......"});
    Level::Current() = grid.level.get();
    script::Role& footprint = Kind(5);
    // Placed at 3.5, the box reaches 1.2 m either way, covering 2.3 to 4.7 in x and z. The centres
    // at 2.5, 3.5 and 4.5 lie under it, giving cells 2 to 4 on each axis.
    GiveBoxShape(footprint, {-1.2f, -1, -1.2f}, {1.2f, 0, 1.2f});
    GameObject* object = Create(footprint, 0, {3.5f, 0, 3.5f});
    const auto& marked = static_cast<Kind5Object*>(object)->Marked();
    EXPECT_EQ(marked.size(), 9u) << "the 3 x 3 cells whose centres lie under it";
    for (int z = 0; z < 6; ++z) {
        for (int x = 0; x < 6; ++x) {
            const bool under = x >= 2 && x <= 4 && z >= 2 && z <= 4;
            EXPECT_EQ((grid.At(x, z)->flags_ & Kind5Object::kMarkFlag) != 0, under) << x << "," << z;
        }
    }
    // After removal no cell of the grid keeps the mark, not just the nine it set.
    object->Remove(true);
    for (CollisionPolygon* cell : grid.cells)
        EXPECT_EQ(cell->flags_ & Kind5Object::kMarkFlag, 0u);
}

// One use case: the thing's setup, the taker's inventory and the number of uses, with the expected
// command files, items gained, removal and last message.
struct PickUpCase {
    const char* name;
    bool destroyAfter;
    const char* commandFile;  // null: a pick-up
    bool runOnce;
    const char* requiredRole;
    bool carriesRequired;
    int uses;
    size_t files;         // command files run over the uses
    size_t items;         // items the actor gained
    bool removed;
    uint32_t lastMessage; // 0: none of 52, 93, 100
};

class PickUps : public KindWorld, public ::testing::WithParamInterface<PickUpCase> {};

TEST_P(PickUps, UseRunsSwitchesAndCollectsPickUps)
{
    const PickUpCase& c = GetParam();
    // "key" is filed by name so SetRequiredRole("key") can resolve it, and its id is what the
    // carried item names.
    script::Role& key = Kind(0, "key");
    script::Role& thing = Kind(10);
    // Rating 0: the pick-up gives a heal (a role without a character
    // record rates 2, an item kind nothing is made of).
    thing.character.emplace();
    thing.character->aggression = 0.0f;
    if (c.destroyAfter)
        thing.flags |= script::kRoleDestroyAfterCollection;
    auto* object = CreateAs<Kind10Object>(thing, 0, {0, 0, 0});
    if (c.commandFile)
        object->Associate(c.commandFile, c.runOnce);
    if (c.requiredRole)
        object->SetRequiredRole(c.requiredRole);
    // The user stands one metre away on side 1. Its aiType 0 role must make an actor, since Use
    // takes an Actor.
    GameObject* made = Create(Kind(0), 1, {0, 0, 1});
    ASSERT_TRUE(made->IsActor());
    auto* actor = static_cast<Actor*>(made);
    actor->SetInventory(std::make_unique<Inventory>());
    if (c.carriesRequired) {
        CarriedItem item;
        item.roleId = key.id;
        item.id = 77;
        actor->GetInventory()->Add(item);
    }
    const size_t before = actor->GetInventory()->Items().size();
    // The reference keeps the object readable after a use removes it, so IsRemoved and GetId can
    // still be asked below.
    GameObjectRef hold(object);
    for (int i = 0; i < c.uses; ++i)
        object->Use(*actor);
    EXPECT_EQ(commandFiles.size(), c.files);
    EXPECT_EQ(actor->GetInventory()->Items().size() - before, c.items);
    EXPECT_EQ(object->IsRemoved(), c.removed);
    EXPECT_EQ(ObjectRegistry::Global().Find(object->GetId()) != nullptr, !c.removed);
    // Only the last watched message is kept, so an expected 0 means none of the three types was
    // sent at all.
    uint32_t last = 0;
    for (const SentMessage& m : sent) {
        if (m.Type() == 52 || m.Type() == KindMessage::kCollected || m.Type() == KindMessage::kSwitchSpent)
            last = m.Type();
    }
    EXPECT_EQ(last, c.lastMessage);
}

// For example, "RunOnceSwitch" runs its file once over three uses, gives no item, stays registered
// and ends with message 100. File names holding "..", "/" or "\\" run nothing, and a required role
// runs the file only when an item of it is carried.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickUps,
    ::testing::Values(PickUpCase{"DestroyedAfterCollection", true, nullptr, false, nullptr, false, 2, 0, 1, true, 52},
                      PickUpCase{"KeptAndReported", false, nullptr, false, nullptr, false, 2, 0, 1, false, 93},
                      PickUpCase{"RunOnceSwitch", false, "open.tcs", true, nullptr, false, 3, 1, 0, false, 100},
                      PickUpCase{"RepeatingSwitch", false, "open.tcs", false, nullptr, false, 3, 3, 0, false, 0},
                      PickUpCase{"SwitchWithParentPath", false, "../open.tcs", false, nullptr, false, 1, 0, 0, false, 0},
                      PickUpCase{"SwitchWithSlash", false, "scripts/open.tcs", false, nullptr, false, 1, 0, 0, false, 0},
                      PickUpCase{"SwitchWithBackSlash", false, "a\\open.tcs", false, nullptr, false, 1, 0, 0, false, 0},
                      PickUpCase{"RequiredRoleMissing", false, "open.tcs", false, "key", false, 1, 0, 0, false, 0},
                      PickUpCase{"RequiredRoleCarried", false, "open.tcs", false, "key", true, 1, 1, 0, false, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// A pick-up the taker's model has a pick-up sequence for waits for it: the
// taker is busy until it ends, and only then holds the item.
TEST_F(KindWorld, APickUpSequenceDelaysTheItemUntilItEnds)
{
    constexpr int32_t kSecond = 1000000;  // the sequences' length in ticks
    const struct {
        const char* name;
        int32_t itemKind;
        std::initializer_list<int32_t> sequences;
        uint32_t waitsFor;  // the sequence played, 0: taken at once
    } rows[] = {
        {"KindTwoPlays49", 2, {0, 49}, 49},
        {"OtherKindsPlay50", 0, {0, 50}, 50},
        {"KindTwoWithout49", 2, {0, 50}, 0},
        {"NoPickUpSequence", 0, {0}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        script::Role& thing = Kind(10);
        thing.character.reset();
        auto* object = CreateAs<Kind10Object>(thing, 0, {0, 0, 0});
        GameObjectRef holdObject(object);
        // Sets the item kind directly from the row: 2 or 0.
        object->ApplyRoleValue(row.itemKind);
        const bool waits = row.waitsFor != 0;
        script::Role& taker = Kind(0);
        // Each sequence's second key, and so its length, is kSecond ticks, which is how long a
        // waiting pick-up stays pending.
        GiveBoxModel(taker, row.sequences, {}, kSecond);
        auto* actor = static_cast<Actor*>(Create(taker, 1, {0, 0, 1}));
        GameObjectRef holdActor(actor);
        actor->SetInventory(std::make_unique<Inventory>());
        const size_t before = actor->GetInventory()->Items().size();
        // The taker follows the thing before using it, as it would when it walks to it.
        actor->followedId_ = static_cast<int32_t>(object->GetId());
        ASSERT_TRUE(object->Use(*actor));
        EXPECT_EQ(actor->IsBusy(), waits);
        EXPECT_EQ(Sent(KindMessage::kPickingUp).size(), waits ? 1u : 0u);
        if (waits) {
            const SentMessage m = Sent(KindMessage::kPickingUp)[0];
            EXPECT_EQ(m.Word(1), actor->GetId());
            EXPECT_EQ(m.Word(2), row.waitsFor);
            // The message is four words. Word 1 is the taker's id and word 2 the sequence played:
            // 49 for kind 2, 50 for the others.
            EXPECT_EQ(m.bytes.size(), 16u);
        }
        EXPECT_EQ(object->Collected(), !waits);
        const uint64_t start = now;
        // Twenty-five passes of 50000 ticks cover 1.25 s. ended needs more than kSecond, so pass
        // 20, at exactly 1000000, still counts as running and is checked. Passes 21 to 25 are not
        // checked one by one; the EXPECTs after the loop require the pick-up to have ended by pass
        // 25.
        for (int pass = 1; pass <= 25; ++pass) {
            now = start + static_cast<uint64_t>(pass) * 50000;
            actor->Update(now, static_cast<float>(now) / 1e6f);
            const bool ended = now - start > static_cast<uint64_t>(kSecond);
            if (!waits || ended)
                continue;
            ASSERT_FALSE(object->Collected()) << pass;
            ASSERT_TRUE(actor->IsBusy()) << pass;
        }
        EXPECT_TRUE(object->Collected());
        EXPECT_FALSE(actor->IsBusy());
        EXPECT_FALSE(actor->pickUpPending_);
        // A waiting pick-up must send one message 81 when its sequence ends, and no message 82.
        if (waits) {
            // The pick-up that ends its sequence is announced, once.
            EXPECT_EQ(Sent(81).size(), 1u);
            EXPECT_TRUE(Sent(82).empty());
        }
        // Kind 2 is collected without becoming an item; the others once.
        EXPECT_EQ(actor->GetInventory()->Items().size() - before, row.itemKind == 2 ? 0u : 1u) << "taken once";
        // Both objects are removed at the end of each row so that the next row's taker finds only
        // its own thing; the references keep the pointers valid.
        object->Remove(false);
        actor->Remove(false);
    }
}

// An actor that stands still near what it follows uses it in its own
// update: a switch runs its file (once per walk to it), a pick-up is taken.
TEST_F(KindWorld, AnActorUsesTheSwitchOrPickUpItFollowsOnceNear)
{
    // distance is the taker's z from the thing at the origin. files and items are the totals after
    // three updates, and stillFollowed tells whether followedId_ is still set afterwards.
    const struct {
        const char* name;
        const char* commandFile;  // null: a pick-up
        bool runOnce;
        bool requiredRole;  // the switch needs a "key" the actor lacks
        bool inventory;
        bool customised;
        float distance;
        size_t files, items;
        bool stillFollowed;
    } rows[] = {
        {"RunOnceSwitch", "open.tcs", true, false, true, true, 1, 1, 0, false},
        {"RepeatingSwitchRunsOncePerFollow", "open.tcs", false, false, true, true, 1, 1, 0, false},
        {"SwitchNeedsNoInventory", "open.tcs", false, false, false, true, 1, 1, 0, false},
        {"SwitchJustOutOfReach", "open.tcs", false, false, true, true, 2.45f, 0, 0, true},
        {"SwitchWithoutItsKey", "open.tcs", false, true, true, true, 1, 0, 0, true},
        {"NotCustomisable", "open.tcs", false, false, true, false, 1, 0, 0, true},
        {"PickUpTakenAtOnce", nullptr, false, false, true, true, 2, 0, 1, false},
        {"PickUpWithoutInventory", nullptr, false, false, false, true, 1, 0, 0, true},
    };
    // The "key" role exists, but no taker carries it, so "SwitchWithoutItsKey" runs nothing.
    Kind(0, "key");
    // A switch is used from 1 m but not from 2.45 m, while a pick-up at 2 m is still taken.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        commandFiles.clear();
        script::Role& thing = Kind(10);
        thing.character->aggression = 0.0f;
        auto* object = CreateAs<Kind10Object>(thing, 0, {0, 0, 0});
        GameObjectRef holdObject(object);
        if (row.commandFile)
            object->Associate(row.commandFile, row.runOnce);
        if (row.requiredRole)
            object->SetRequiredRole("key");
        script::Role& taker = Kind(0);
        // Any non-null customisation shape marks the taker as customised; the int it points to is
        // not read here. Without one, as in "NotCustomisable", the switch is not used.
        if (row.customised)
            taker.character->customisationShape.shape = std::make_shared<int>(0);
        auto* actor = static_cast<Actor*>(Create(taker, 1, {0, 0, row.distance}));
        GameObjectRef holdActor(actor);
        actor->SetInventory(row.inventory ? std::make_unique<Inventory>() : nullptr);
        const size_t before = row.inventory ? actor->GetInventory()->Items().size() : 0;
        actor->followedId_ = static_cast<int32_t>(object->GetId());
        const uint64_t start = now;
        // Three updates, yet a repeating switch must run only once. Its use ends the following
        // (stillFollowed false), so later passes do not use it again.
        for (int pass = 1; pass <= 3; ++pass) {
            now = start + static_cast<uint64_t>(pass) * 50000;
            actor->Update(now, static_cast<float>(now) / 1e6f);
        }
        EXPECT_EQ(commandFiles.size(), row.files);
        if (row.inventory) {
            EXPECT_EQ(actor->GetInventory()->Items().size() - before, row.items);
        }
        EXPECT_EQ(Sent(81).size(), row.items) << "a pick-up taken is announced";
        // -1 in followedId_ means the taker follows nothing.
        EXPECT_EQ(actor->followedId_ != -1, row.stillFollowed);
        EXPECT_FALSE(actor->IsBusy());
        object->Remove(false);
        actor->Remove(false);
    }
}

TEST_F(KindWorld, PickUpsSpawnUpToFourBugsExceptKindTwoAndWhileRestoring)
{
    // A "bug" role is filed so that pick-ups can spawn it by name.
    Kind(0, "bug");
    script::Role& thing = Kind(10);
    thing.character->aggression = 0.7f;  // rating 6
    size_t made = 0;
    // A creation may spawn none, so forty are made: each may add at most four, and the total must
    // be above zero.
    for (int i = 0; i < 40; ++i) {
        const size_t before = spawned.size();
        Create(thing, 0, {0, 0, 0});
        EXPECT_LE(spawned.size() - before, 4u);
        made += spawned.size() - before;
    }
    EXPECT_GT(made, 0u);
    thing.character->aggression = 0.25f;  // rating 2: no bugs
    // One creation at rating 2 outside restoring, then ten at rating 6 while restoring, and none
    // of the eleven may spawn.
    ServerKinds::SetRestoring(false);
    const size_t before = spawned.size();
    Create(thing, 0, {0, 0, 0});
    thing.character->aggression = 0.7f;
    ServerKinds::SetRestoring(true);
    for (int i = 0; i < 10; ++i)
        Create(thing, 0, {0, 0, 0});
    ServerKinds::SetRestoring(false);
    EXPECT_EQ(spawned.size(), before);
}

TEST_F(KindWorld, CreatureDragsFiveSegmentsAndDiesWithTheLast)
{
    // Fourteen rows of three cells leave room for the head at z 9.5 and its segments behind it
    // down to 4.5.
    navtest::GridLevel grid = navtest::MakeGridLevel(std::vector<std::string>(14, "..."));
    Level::Current() = grid.level.get();
    Kind(13, "centibody");
    auto* head = CreateAs<Kind12Actor>(Kind(12), 2, {1.5f, 0, 9.5f});
    GameObjectRef hold(head);  // read after it is gone
    ASSERT_EQ(Sent(KindMessage::kSegment).size(), 5u);
    std::vector<Kind13Actor*> chain;
    for (Kind13Actor* s = head->NextSegment(); s; s = s->NextSegment())
        chain.push_back(s);
    ASSERT_EQ(chain.size(), 5u);
    // Five one-metre steps back from the head's 9.5 put the last segment at 4.5.
    EXPECT_FLOAT_EQ(chain[4]->Position().z, 4.5f) << "one metre apart, behind the head";
    // The head walks on; the segments follow towards where it stood.
    head->WalkTo({1.5f, 0, 11.5f});
    // Twenty updates 100000 ticks and 0.1 s apart.
    for (uint64_t t = 1; t <= 20; ++t)
        head->Update(t * 100000, static_cast<float>(t) * 0.1f);
    EXPECT_GT(head->Position().z, 10.0f);
    EXPECT_GT(chain[0]->Position().z, 8.5f);
    EXPECT_LT(chain[0]->Position().z, head->Position().z);
    // Segments die from the tail up; the chain is cut at each, and with its
    // last segment gone the head dies too.
    for (size_t i = chain.size(); i-- > 0;) {
        // The segments are removed from the tail (index 4) to the first, and the head must still
        // be alive before each removal.
        EXPECT_FALSE(head->IsRemoved());
        chain[i]->Remove(true);
        head->Update(3000000 + i, 3.0f);
    }
    // The head dies on the update after its last segment is gone, not at the removal itself.
    head->Update(4000000, 4.0f);
    EXPECT_TRUE(head->IsRemoved());
}

// A head activated again with its chain, as a loaded saved game activates
// it, makes no new segments: it tells the replicas its links once more, and
// a damaged file's link back into the chain is cut, not walked for ever.
TEST_F(KindWorld, ALoadedCreatureKeepsItsSegmentsAndItsLinksEndTheChain)
{
    navtest::GridLevel grid = navtest::MakeGridLevel(std::vector<std::string>(14, "..."));
    Level::Current() = grid.level.get();
    Kind(13, "centibody");
    auto* head = CreateAs<Kind12Actor>(Kind(12), 2, {1.5f, 0, 9.5f});
    GameObjectRef hold(head);
    std::vector<Kind13Actor*> chain;
    for (Kind13Actor* s = head->NextSegment(); s; s = s->NextSegment())
        chain.push_back(s);
    ASSERT_EQ(chain.size(), 5u);
    // Links the tail back to the second segment, making a loop like a damaged file's.
    chain[4]->SetNextSegment(chain[1]);
    sent.clear();
    spawned.clear();
    // Activating the head again must neither spawn segments nor follow the loop for ever.
    head->Activate(now, 0.0f);
    EXPECT_TRUE(spawned.empty()) << "new segments beside the loaded ones";
    EXPECT_EQ(chain[4]->NextSegment(), nullptr) << "the loop is cut where it turns back";
    // One link message per segment. The first carries the head's id as word 1, and the last
    // carries the tail's id as word 2.
    const std::vector<SentMessage> links = Sent(KindMessage::kSegment);
    ASSERT_EQ(links.size(), 5u);
    EXPECT_EQ(links[0].Word(1), head->GetId());
    EXPECT_EQ(links[4].Word(2), chain[4]->GetId());
    // A segment whose own link leads back to itself through the chain.
    chain[2]->SetNextSegment(chain[3]);
    // A loop of two, from segment 2 to segment 3 and back. Activating segment 2 must cut segment
    // 3's link.
    chain[3]->SetNextSegment(chain[2]);
    chain[2]->Activate(now, 0.0f);
    EXPECT_EQ(chain[3]->NextSegment(), nullptr);
    // With both loops cut, an update of the head walks a chain that ends.
    head->Update(100000, 0.1f);
}

TEST_F(KindWorld, ADyingLinkTakesEverySegmentBehindIt)
{
    navtest::GridLevel grid = navtest::MakeGridLevel(std::vector<std::string>(14, "..."));
    Level::Current() = grid.level.get();
    Kind(13, "centibody");
    // Killing the head, or the second segment, in one table of cases.
    for (size_t killed : {size_t{0}, size_t{2}}) {
        // killed is an index into the chain, where 0 is the head and 2 the second segment. Only
        // the links before it survive: for 2, the head and the first segment live and the other
        // four die.
        SCOPED_TRACE(killed);
        auto* head = CreateAs<Kind12Actor>(Kind(12), 2, {1.5f, 0, 9.5f});
        std::vector<GameObjectRef> chain{GameObjectRef(head)};
        for (Kind13Actor* s = head->NextSegment(); s; s = s->NextSegment())
            chain.emplace_back(s);
        ASSERT_EQ(chain.size(), 6u);
        // All the damage lands on the one link; the others die only because they lie behind it.
        chain[killed]->TakeDamage(1000);
        for (size_t i = 0; i < chain.size(); ++i)
            EXPECT_EQ(chain[i]->IsAlive(), i < killed) << "link " << i;
    }
}

TEST_F(KindWorld, DormantGuardRisesForAnEnemyInItsConeThenFights)
{
    script::Role& guardRole = Kind(16);
    guardRole.character->weapon = 0;
    auto* guard = CreateAs<Kind16Actor>(guardRole, 2, {0, 0, 0});
    // With identity orientation the guard faces +z, so z -5 lies behind it.
    GameObject* enemy = Create(Kind(0), 1, {0, 0, -5});  // behind it
    guard->Update(1000, 0.1f);
    EXPECT_FALSE(guard->Rising());
    // 15 m lies past the 10 m sightRange that Kind gives.
    enemy->SetPositionQuiet({0, 0, 15});  // in front, out of range
    guard->Update(2000, 0.2f);
    EXPECT_FALSE(guard->Rising());
    // The point at 1, 0, 5 is about 5.1 m away and about 11 degrees off the axis, inside both the
    // range and the cone.
    enemy->SetPositionQuiet({1, 0, 5});
    guard->Update(3000, 0.3f);
    EXPECT_TRUE(guard->Rising());
    EXPECT_EQ(Sent(KindMessage::kGuardRises).size(), 1u);
    EXPECT_FALSE(guard->Woken());
    // Rising and being woken are separate steps: the rise is sent once, and Woken turns true only
    // on a later update.
    guard->Update(4000, 0.4f);  // no shape to play the rise: done at once
    EXPECT_TRUE(guard->Woken());
    // Once woken, the guard thinks through Ai::ThinkCombat.
    EXPECT_EQ(guard->think_, &Ai::ThinkCombat);
    // Still one rise message: the later update does not announce it again.
    EXPECT_EQ(Sent(KindMessage::kGuardRises).size(), 1u);
}

// What a dormant guard rises for: a living, unhidden object of another side
// within its character's sight range and cone (its own sight, widened by
// what it carries, does not count while it lies dormant).
class Hideable : public UnitActor {
public:
    using UnitActor::UnitActor;
    // Hide sets hidden_ directly, so the hidden row needs no other code.
    void Hide() { hidden_ = true; }

protected:
    ~Hideable() override = default;
};

TEST_F(KindWorld, DormantGuardRisesOnlyForWhatItCanSee)
{
    // For example, 5, 0, 1 is about 79 degrees off the axis and outside the cone, and z 10.5 lies
    // past the 10 m range.
    script::Role& guardRole = Kind(16);  // 10 m, 512 (45 degrees either way)
    guardRole.character->weapon = 0;
    script::Role& body = Kind(0);
    const struct {
        const char* name;
        int32_t side;
        Vec3 at;
        bool hidden, dead;
        float widened;  // added to the guard's own sight
        bool rises;
    } rows[] = {{"in its cone", 1, {1, 0, 5}, false, false, 0, true},
                {"behind it", 1, {0, 0, -5}, false, false, 0, false},
                {"beside it, outside the cone", 1, {5, 0, 1}, false, false, 0, false},
                {"beyond its range", 1, {0, 0, 10.5f}, false, false, 0, false},
                {"beyond its range, within widened sight", 1, {0, 0, 12}, false, false, 5, false},
                {"hidden", 1, {1, 0, 5}, true, false, 0, false},
                {"dead", 1, {1, 0, 5}, false, true, 0, false},
                {"own side", 2, {1, 0, 5}, false, false, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The tables are emptied for each row, so the previous row's guard and object cannot be
        // seen or counted.
        EmptyTables();
        // The team table is built again after EmptyTables cleared it.
        TeamTable::Build(4, 1, 0);
        auto* guard = CreateAs<Kind16Actor>(guardRole, 2, {0, 0, 0});
        // Sight widened by 5 would reach 15 m, yet the object 12 m away must still not raise the
        // guard.
        if (row.widened > 0)
            guard->ExtendSight(row.widened);
        auto* other = new Hideable(row.side, &body, row.at, Quaternion::Identity(), ObjectRegistry::Global().TakeNextId());
        Ai::SetType(*other, 0, now);
        SideLists::Global().Add(*other);
        other->Activate(now, 0);
        if (row.hidden)
            other->Hide();
        if (row.dead)
            other->SetHitPoints(0);
        guard->Update(1000, 0.1f);
        EXPECT_EQ(guard->Rising(), row.rises);
    }
}

// A risen guard is aimed at between its model's first two parts (turned
// with it); a model with fewer keeps the centre.
TEST_F(KindWorld, ARisenGuardIsAimedAtBetweenItsFirstTwoParts)
{
    const Quaternion halfTurn{0, 1, 0, 0};  // about y: x and z change sign
    const struct {
        const char* name;
        std::initializer_list<ModelPart> parts;
        Vec3 offset;
    } rows[] = {
        {"TwoParts", {{"head", {0.2f, -2.0f, 0.0f}}, {"gun", {0.0f, -1.0f, 1.0f}}}, {-0.1f, -1.5f, -0.5f}},
        {"ThirdPartIgnored", {{"a", {1, -1, 0}}, {"b", {1, -1, 2}}, {"c", {9, 9, 9}}}, {-1, -1, -1}},
        {"OnePartKeepsTheCentre", {{"head", {0.2f, -2.0f, 0.0f}}}, {0, -0.9f, 0}},
    };
    // Worked example: "TwoParts" puts the midpoint at 0.1, -1.5, 0.5, and the half turn negates x
    // and z to give -0.1, -1.5, -0.5. With a single part the offset is 0, -0.9, 0, the middle of
    // the box's -1.8 to 0 height.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        script::Role& guardRole = Kind(16);
        guardRole.character->weapon = 0;
        GiveBoxModel(guardRole, {0, 20}, row.parts);
        // The position of 3, 0, 4 does not enter the offset, which only turns with the guard.
        auto* guard = CreateAs<Kind16Actor>(guardRole, 2, {3, 0, 4}, halfTurn);
        EXPECT_NEAR(guard->AimOffset().x, row.offset.x, 1e-5f);
        EXPECT_NEAR(guard->AimOffset().y, row.offset.y, 1e-5f);
        EXPECT_NEAR(guard->AimOffset().z, row.offset.z, 1e-5f);
        guard->Remove(false);
    }
}

TEST_F(KindWorld, EscortHeadsForAnExitScoresOnceAndLeavesTheRegistry)
{
    // A 3 by 10 grid for the escort to walk on.
    navtest::GridLevel grid = navtest::MakeGridLevel({"..........", "..........", ".........."});
    Level::Current() = grid.level.get();
    // The exits EXITa to EXITd stand at x 1.5, 3.5, 5.5 and 7.5, all at z 1.5.
    for (char c : {'a', 'b', 'c', 'd'})
        grid.level->dummies_.push_back({std::string("EXIT") + c, {static_cast<float>(c - 'a') * 2 + 1.5f, 0, 1.5f}});
    auto* escort = CreateAs<Kind17Actor>(Kind(17), 0, {9.5f, 0, 2.5f});
    // On side 0 the escort has no goal, and an update leaves it in place.
    EXPECT_FALSE(escort->HasGoal());
    EXPECT_FLOAT_EQ(escort->Goal().x, 9.5f) << "the goal starts where it stands";
    escort->Update(1000, 0.1f);
    EXPECT_FALSE(escort->IsRemoved()) << "no exit yet: nothing to reach";
    // Joining side 1 picks an exit and sends one kEscortExit message. Its word 1 is the exit
    // index, 0 to 3, and the goal's x is index × 2 + 1.5.
    escort->SetSide(1);
    ASSERT_TRUE(escort->HasGoal());
    ASSERT_EQ(Sent(KindMessage::kEscortExit).size(), 1u);
    const uint32_t exit = Sent(KindMessage::kEscortExit)[0].Word(1);
    EXPECT_FLOAT_EQ(escort->Goal().x, static_cast<float>(exit) * 2 + 1.5f);
    const uint32_t id = escort->GetId();
    GameObjectRef hold(escort);
    // Stands one metre past the goal in x; three updates must score once and remove the escort.
    escort->SetPositionQuiet({escort->Goal().x + 1, 0, 1.5f});
    for (int i = 0; i < 3; ++i)
        escort->Update(2000 + i, 0.2f);
    EXPECT_EQ(TeamTable::Find(1)->server.score, Kind17Actor::kScore);
    // The escort has left the registry; the hold keeps the pointer valid.
    EXPECT_EQ(ObjectRegistry::Global().Find(id), nullptr);
    EXPECT_EQ(Sent(52).size(), 1u);
}

TEST_F(KindWorld, EscortTakesTheSideOfASquadThatComesNear)
{
    auto* escort = CreateAs<Kind17Actor>(Kind(17), 2, {0, 0, 0});
    GameObject* member = Create(Kind(0), 1, {0, 0, 3});
    escort->Update(1000, 6.0f);
    // The member is 3 m away on the first update and 2 m on the second, and only the second
    // changes the side.
    EXPECT_EQ(escort->Side(), 2) << "3 m: not yet near enough";
    member->SetPositionQuiet({0, 0, 2});
    escort->Update(2000, 7.0f);
    EXPECT_EQ(escort->Side(), 1);
    ASSERT_EQ(Sent(KindMessage::kEscortSide).size(), 1u);
    const auto& own = SideLists::Global().Side(1);
    // The escort must now be in side 1's list, not only carry the new side.
    EXPECT_NE(std::find(own.begin(), own.end(), escort), own.end());
}

// A door trigger sets a path mover's wanted state on every check: a stopped
// mover starts towards it, a repeated state changes nothing; request 37
// is freed unread, whatever it names.
TEST_F(KindWorld, DoorStatesStartAMoverAndRequest37IsFreed)
{
    // The lift role has no character record.
    script::Role& lift = Kind(8);
    lift.character.reset();
    // A plain object, used for the "not a mover" row.
    GameObject* plain = Create(Kind(0), 1, {0, 0, 0});
    const struct {
        const char* name;
        bool useMover;
        bool open;
        bool moving;
        bool removedFirst;
    } rows[] = {
        {"opens: starts towards the end", true, true, true, false},
        {"closed already: nothing", true, false, false, false},
        {"not a mover", false, true, false, false},
        {"removed mover", true, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* mover = static_cast<Kind8Object*>(Create(lift, 0, {0, 0, 0}));
        const Vec3 points[4] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
        // A four-point track straight along z from 0 to 3.
        mover->SetTrack(points, Quaternion::Identity(), false);
        GameObjectRef hold(mover);
        if (row.removedFirst)
            mover->Remove(true);
        // Request 37 names this mover, with a third word of 1, yet it must leave the mover
        // stopped.
        const uint32_t words[] = {37, mover->GetId(), 1};
        RequestTable::Apply(GameMessage(words, sizeof words), 0);
        EXPECT_FALSE(mover->IsMoving()) << "request 37 switched it";
        GameObject* target = row.useMover ? static_cast<GameObject*>(mover) : plain;
        // A removed mover is no longer alive, so no door state reaches it and it stays stopped.
        if (target->IsAlive())
            target->SetDoorState(row.open);
        // "closed already" shows that a new mover's state counts as closed, so setting closed does
        // not start it.
        EXPECT_EQ(mover->IsMoving(), row.moving);
    }
}

} // namespace
