// The server pass's hot paths of the actors: the fire-at-will search for
// the nearest visible enemy (the pass's brute-force scan against a k-d tree
// query, test only) and projectiles flying among objects.
#include "objects/actor.h"
#include "objects/object_registry.h"
#include "objects/projectile.h"
#include "objects/server_link.h"
#include "objects/teams.h"
#include "objects/unit_actor.h"
#include "script/records.h"
#include "bench/objects/side_cloud.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <deque>
#include <vector>

namespace {

// 200 actors on two sides scattered over a 100 m square.
struct Crowd {
    // A deque, so the Role that every unit points at keeps its address when more roles are
    // emplaced.
    std::deque<script::Role> roles;
    // Raw pointers that this struct never deletes; its destructor leaves the units to
    // ObjectRegistry::ReleaseAll.
    std::vector<UnitActor*> units;

    explicit Crowd(int count)
    {
        TeamTable::Build(3, 1, 0);
        ServerLink link;
        // One million ticks per second, so the projectile benchmark's step of 50000 ticks is 0.05
        // s.
        link.ticksPerSecond = [] { return uint64_t{1000000}; };
        ServerLink::Install(std::move(link));
        script::Role& role = roles.emplace_back();
        role.character.emplace();
        role.character->strength = 100;
        role.character->sightRange = 30;
        role.character->weapon = 0x7FFFFFFF;
        // A fixed seed with a linear congruential step, so every run places the same crowd and the
        // brute-force and tree benchmarks see identical positions.
        uint32_t seed = 12345;
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Bits 8 to 23 of the state give 0 to 65535, and dividing by 655.36 maps that to 0 up
            // to just under 100 m; for example 32768 gives 50 m.
            const float x = static_cast<float>(seed >> 8 & 0xFFFF) / 655.36f;
            seed = seed * 1664525u + 1013904223u;
            const float z = static_cast<float>(seed >> 8 & 0xFFFF) / 655.36f;
            // Sides alternate 1, 2, 1, 2 by index, so a crowd of 200 splits 100 and 100.
            auto* unit = new UnitActor(1 + i % 2, &role, {x, 0, z}, Quaternion::Identity(),
                                       ObjectRegistry::Global().TakeNextId());
            // NearestEnemy and the perception scans walk the side lists, so a unit left out of
            // them could never be found.
            SideLists::Global().Add(*unit);
            units.push_back(unit);
        }
    }
    ~Crowd()
    {
        // Teardown empties the registry, side lists, ids, link and team table, so the next
        // benchmark's Crowd starts again from id and side lists afresh.
        ObjectRegistry::Global().ReleaseAll();
        SideLists::Global().Clear();
        ObjectRegistry::Global().ResetIds();
        ServerLink::Install({});
        TeamTable::Clear();
    }
};

// The pass's own scan: every enemy of every other side, nearest within sight.
GameObject* NearestEnemy(const Actor& actor, float sight)
{
    GameObject* best = nullptr;
    // Read only once best is set, so its starting value never decides a result.
    float bestDistance = 0;
    // Every side other than the actor's own is scanned, except sides the team table marks neutral.
    for (int32_t side = 0; side < SideLists::kSides; ++side) {
        if (side == actor.Side() || TeamTable::IsNeutral(side))
            continue;
        for (GameObject* object : SideLists::Global().Side(side)) {
            // Squared distance from the target's aim point to the actor's position avoids a square
            // root; sight 30 compares against 900.
            const float d = (object->GetAimPoint() - actor.Position()).LengthSquared();
            // A candidate is taken only if strictly nearer than the best so far and strictly
            // inside sight, so on equal distances the first one found stays.
            if ((best && d >= bestDistance) || d >= sight * sight)
                continue;
            best = object;
            bestDistance = d;
        }
    }
    return best;
}

void BM_FireAtWillBruteForce(benchmark::State& state)
{
    Crowd crowd(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int found = 0;
        for (UnitActor* unit : crowd.units)
            found += NearestEnemy(*unit, 30) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    // Items are searches: one per unit per iteration, so 200 per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FireAtWillBruteForce)->Arg(200);

void BM_FireAtWillKdTree(benchmark::State& state)
{
    Crowd crowd(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built every pass, as the objects move between passes.
        const SideTrees trees(crowd.units);
        int found = 0;
        for (UnitActor* unit : crowd.units) {
            // Enemies returns the other side's tree: side 1 queries side 2's tree, and side 2
            // queries side 1's.
            const Tree& enemies = trees.Enemies(unit->Side());
            uint32_t index = 0;
            float distance = 0;
            const Vec3& p = unit->Position();
            const float query[3] = {p.x, p.y, p.z};
            // With k = 1 this writes the nearest point's index and its distance; L2_Simple_Adaptor
            // reports squared distance, hence the comparison with 30 * 30 = 900 below.
            enemies.knnSearch(query, 1, &index, &distance);
            // Strictly inside 900, matching the brute force's test of d >= sight * sight.
            found += distance < 30.0f * 30.0f;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FireAtWillKdTree)->Arg(200);

void BM_ProjectilesAmongObjects(benchmark::State& state)
{
    Crowd crowd(200);
    script::Role shot;
    shot.projectile.emplace();
    shot.projectile->damage = 0;
    // A max range far beyond the 100 m floor, so range alone does not end a flight within one
    // step.
    shot.projectile->maxRange = 1e6f;
    uint64_t now = 0;
    for (auto _ : state) {
        // Creating and activating the shots is kept out of the timing; only the moves are
        // measured.
        state.PauseTiming();
        std::vector<GameObjectRef> shots;
        for (int i = 0; i < 100; ++i) {
            // Each of the first 100 units gets one shot starting 50 m below its position.
            const Vec3 from = crowd.units[static_cast<size_t>(i)]->Position() + Vec3{0, -50, 0};
            auto* p = new Projectile(0, &shot, from, Quaternion::Identity(), 30, 0, 0xFFFFFFFFu,
                                     ObjectRegistry::Global().TakeNextId());
            p->Activate(now, 0);
            shots.emplace_back(p);  // the creation reference goes with Remove
        }
        state.ResumeTiming();
        // At one million ticks per second each step is 0.05 s; MoveAndHit gets now / 1e6 seconds,
        // for example 0.05 after the first iteration and 0.1 after the second.
        now += 50000;
        {
            // The moves run inside a PassScope, and the block closes it before the shots are
            // removed.
            ObjectRegistry::PassScope pass;
            for (const GameObjectRef& p : shots)
                p->MoveAndHit(now, static_cast<float>(now) / 1e6f);
        }
        state.PauseTiming();
        for (const GameObjectRef& p : shots)
            p->Remove(false);
        shots.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ProjectilesAmongObjects);

} // namespace
