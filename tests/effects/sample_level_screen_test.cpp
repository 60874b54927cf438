// The sample level as the game shows it: the session start loads it from
// the generated sample data (script, definitions, objects, lights), then one
// frame draws the level and its objects the way the game's frame does, with
// the global light sets the game's start-up makes. The floor shows lit under
// a camera looking down on a squad member's place; the command tour's effect
// lines (water, a light ray, a ring, a fade to black), each typed into the
// running level, change the picture where they lie; rain typed in shows
// every drop in the air to a camera straight above. The second mission's
// objects, one of every kind, each show where they stand. With the effects
// started as the game starts them: the squad's shadows in each shadow mode,
// a crate's boards landing on the floor after FRAG, and a robot's shield
// shell coloured by what its shield has left after a damage message.
#include "Veapi/camera_fixture.h"
#include "Veapi/light_set.h"
#include "Veapi/particles.h"
#include "Veapi/render_queue.h"
#include "Veapi/texture_manager.h"
#include "app/app_state.h"
#include "app/app_time.h"
#include "app/directories.h"
#include "console/command_table.h"
#include "console/console.h"
#include "console/named_values.h"
#include "effects/effect_commands.h"
#include "effects/effect_list.h"
#include "effects/effect_shapes.h"
#include "effects/frame_pass.h"
#include "effects/replica_shadows.h"
#include "effects/shadows.h"
#include "objects/client_effects.h"
#include "objects/moving_object.h"
#include "session/client_hooks.h"
#include "Veapi/camera.h"
#include "objects/server_link.h"
#include "platform/gfx.h"
#include "session/server_thread.h"
#include "objects/role_table.h"
#include "objects/world_object.h"
#include "platform/data_path.h"
#include "effect_support.h"
#include "review_screens.h"
#include "script/directory_list.h"
#include "script/records.h"
#include "session/client.h"
#include "session/level_session.h"
#include "support/generated_set.h"
#include "support/level_session_end.h"
#include "world/fog_of_war.h"
#include "world/level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>
#include <utility>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using scenetest::Rgb;

constexpr int kWidth = 320, kHeight = 240;

class SampleLevelScreen : public scenetest::SceneTest {
protected:
    void SetUp() override
    {
        const fs::path sample = TREVOK_SAMPLE_DATA_DIR;
        if (!fs::exists(sample / "scripts" / "training_level.tvs"))
            GTEST_SKIP() << "sample data not generated";
        SceneTest::SetUp();
        StartScene(kWidth, kHeight);
        // The global sets as the game's start-up makes them: the handed-in
        // one carries a grey glow and a light from above.
        LightSet::CreateGlobals(new LightSet);
        Colour grey;
        grey.Set(0.75f, 0.75f, 0.75f, 1.0f);
        LightSet::Global(2)->SetEmissive(grey);
        LightSet::Global(2)->AddDirectionalLight(Colour{}, Colour{}, Vec3{-0.57735f, -0.57735f, -0.57735f});
        root_ = fs::temp_directory_path() / ("sample_screen_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        ASSERT_TRUE(support::CopyGeneratedSet(sample, root_));
        ASSERT_TRUE(script::LoadDataDirectories(root_));
        platform::ClearDataPathCache();
        Session::SetHooks({});
        Session::DataRoot() = root_;
        Session::Names() = {"training_level.tvs", ""};
        EffectCommands::Install();
        TextConsole::Create();
        Effects::InstallLevelHooks();
    }
    void TearDown() override
    {
        if (root_.empty())
            return;
        support::EndLevelSession();
        TextConsole::Shutdown();
        Session::SetHooks({});
        Session::Names() = {};
        Session::DataRoot().clear();
        SetAppState(AppState::None);
        app::DataDirectories::Global().Clear();
        RenderQueue::Clear();
        LightSet::DestroyGlobals();
        SceneTest::TearDown();
        fs::remove_all(root_);
    }

    // The game's frame, without the interface: the world's effects, the
    // level, its objects, then the late effects (fades, overlays).
    void Frame(const std::string& name, int64_t now = 0, bool objects = true)
    {
        if (FogOfWar* fog = FogOfWar::Global())
            FogOfWar::Update(fog);
        BeginFrame(0);
        Effects::UpdateAndDrawAll(now, Effects::WorldList());
        if (Level* level = Level::Current())
            Level::Draw(level);
        if (objects)
            WorldObjectTable::DrawAll();
        Effects::UpdateAndDrawAll(now, Effects::LateList());
        RenderQueue::Flush();
        EndFrame();
        effecttest::KeepForReview(TREVOK_EFFECT_SCREENS_DIR, name);
    }

    // Points the camera from `from` at `at`, pitching whichever way puts
    // `at` in the middle of the screen.
    void LookAt(const Vec3& from, const Vec3& at) { LookAt(*camera_, from, at); }
    void LookAt(Camera& camera, const Vec3& from, const Vec3& at)
    {
        camera.SetPosition(from);
        camera.SetNearFar(0.5f, 200.0f);
        const float pitch = std::atan2(at.y - from.y, std::hypot(at.x - from.x, at.z - from.z));
        Vec3 centre{};
        for (float p : {pitch, -pitch}) {
            camera.SetPitch(p);
            if (camera.Project(at, centre) && std::fabs(centre.y - kHeight / 2.0f) < 2.0f)
                break;
        }
        ASSERT_NEAR(centre.x, kWidth / 2.0f, 2.0f);
        ASSERT_NEAR(centre.y, kHeight / 2.0f, 2.0f);
    }

    std::vector<uint8_t> Screen()
    {
        std::vector<uint8_t> px;
        int pitch = 0;
        EXPECT_TRUE(gfx::ReadScreen(true, px, pitch));
        pitch_ = pitch;
        return px;
    }

    fs::path root_;
    int pitch_ = 0;
};

// A squad robot once the replicas have come with the server's first
// messages, as in the game's first frames: the squad's side sees where it
// stands.
WorldObject* SquadRobot()
{
    for (int frame = 0; frame < 20 && Client::IsRunning(); ++frame)
        Client::ReceiveServerMessages();
    for (WorldObject* object : WorldObjectTable::Snapshot())
        if (object->Shape() && object->Side() == ClientServices::Get().OwnSide())
            return object;
    ADD_FAILURE() << "the sample level places objects with models (" << WorldObjectTable::Count()
                  << " replicas, client " << (Client::IsRunning() ? "running" : "not running") << ")";
    return nullptr;
}

TEST_F(SampleLevelScreen, FloorIsLitUnderACameraLookingDownOnASquadMember)
{
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    ASSERT_NE(Level::Current(), nullptr);
    WorldObject* shown = SquadRobot();
    ASSERT_NE(shown, nullptr);

    // Looking down on it from four metres behind and above, so its sides
    // face the camera (world y grows downwards).
    const Vec3 at = shown->Position();
    const Vec3 aim{at.x, at.y - 1.0f, at.z};
    camera_->SetPosition({at.x, at.y - 4.0f, at.z - 3.0f});
    camera_->SetNearFar(0.5f, 200.0f);
    Vec3 centre{};
    for (float pitch : {std::atan2(3.0f, 3.0f), -std::atan2(3.0f, 3.0f)}) {
        camera_->SetPitch(pitch);
        if (camera_->Project(aim, centre) && std::fabs(centre.y - kHeight / 2.0f) < 2.0f)
            break;
    }
    ASSERT_NEAR(centre.x, kWidth / 2.0f, 2.0f);
    ASSERT_NEAR(centre.y, kHeight / 2.0f, 2.0f);

    Frame(std::string("sample_level"));
    int floorPixels = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = Pixel(x, y);
            floorPixels += p.r + p.g + p.b > 30;
        }
    EXPECT_GT(floorPixels, kWidth * kHeight / 2) << "most of the view is lit floor";
}

// The window losing the focus and getting it back, as the game handles it:
// the device's objects go and come back, every material's state block is
// recorded again, the fog's among them, and the level looks as it did. When
// the level stops its fog materials end, and a later loss walks only the
// materials that are left.
TEST_F(SampleLevelScreen, TheLevelLooksTheSameAfterADeviceLoss)
{
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    WorldObject* shown = SquadRobot();
    ASSERT_NE(shown, nullptr);
    const Vec3 at = shown->Position();
    ASSERT_NO_FATAL_FAILURE(LookAt({at.x, at.y - 4.0f, at.z - 3.0f}, {at.x, at.y - 1.0f, at.z}));
    FogOfWar* fog = FogOfWar::Global();
    ASSERT_NE(fog, nullptr);
    const RenderMaterial* fogMaterials[] = {fog->LevelMaterial(), fog->EffectMaterial()};
    for (const RenderMaterial* m : fogMaterials) {
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->StateBlock(), 0u);
    }
    Frame("device_loss_before");
    const std::vector<uint8_t> before = Screen();

    Display::ReleaseDeviceObjects();
    gfx::SimulateSurfaceLoss();
    for (const RenderMaterial* m : fogMaterials)
        EXPECT_EQ(m->StateBlock(), 0u) << "the lost device's blocks are deleted";
    Display::RestoreDeviceObjects();
    FogOfWar::Restore(fog);
    for (const RenderMaterial* m : fogMaterials)
        EXPECT_NE(m->StateBlock(), 0u) << "recorded again at the restore";
    Frame("device_loss_after");
    const std::vector<uint8_t> after = Screen();
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (size_t i = 0; i + 3 < before.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(after[i + c]) - int(before[i + c])) > 8) {
                ++changed;
                break;
            }
    EXPECT_EQ(changed, 0) << "pixels that changed across the loss";

    support::EndLevelSession();
    EXPECT_EQ(FogOfWar::Global(), nullptr);
    Display::ReleaseDeviceObjects();
    gfx::SimulateSurfaceLoss();
    Display::RestoreDeviceObjects();
    EXPECT_NE(DefaultMaterial::Get(DefaultMaterial::Opaque)->StateBlock(), 0u);
}

// The second mission places one object of every kind the client makes from a
// role, each named by the level: looked at from above and behind, each
// changes the picture around the middle of the screen against the level
// drawn without its objects.
TEST_F(SampleLevelScreen, EveryObjectKindOfTheSecondMissionDrawsWhereItStands)
{
    // The game's role table, where the chain's head finds its segments' role.
    RoleTable::Install();
    struct Uninstall {
        ~Uninstall() { script::RecordTables::Global().SetRoleFiler(nullptr); }
    } uninstall;
    Session::Names() = {"level05.tvs", ""};
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    for (int frame = 0; frame < 20 && Client::IsRunning(); ++frame)
        Client::ReceiveServerMessages();
    constexpr int kAround = 24;  // pixels either side of the middle
    const std::pair<const char*, int32_t> placed[] = {{"FOOTPRINT", 5}, {"CART", 8},     {"PEBBLE", 9},
                                                      {"PARCEL", 10},   {"CRITTER", 11}, {"CHAIN", 12},
                                                      {"SEGMENT", 13},  {"NODE", 14},    {"POPUP", 16},
                                                      {"VIP", 17}};
    for (const auto& [named, kind] : placed) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        float id = -1;
        ASSERT_TRUE(NamedValueList::Global().Get(named, id)) << named;
        const WorldObject* object = WorldObjectTable::FindById(uint32_t(id));
        ASSERT_TRUE(object && object->IsKind(kind) && object->Shape()) << "no replica of the kind with a model";
        const Vec3 at = object->Position();
        ASSERT_NO_FATAL_FAILURE(LookAt({at.x, at.y - 4.0f, at.z - 3.0f}, {at.x, at.y - 0.2f, at.z}));
        const std::string name = "level05_kind_" + std::to_string(kind);
        Frame(name + "_without", 0, false);
        const std::vector<uint8_t> without = Screen();
        Frame(name, 0, true);
        const std::vector<uint8_t> with = Screen();
        ASSERT_EQ(with.size(), without.size());
        ASSERT_FALSE(with.empty());
        int changed = 0;
        for (int y = kHeight / 2 - kAround; y <= kHeight / 2 + kAround; ++y)
            for (int x = kWidth / 2 - kAround; x <= kWidth / 2 + kAround; ++x) {
                const size_t px = size_t(y) * size_t(pitch_) + size_t(x) * 4;
                changed += with[px] != without[px] || with[px + 1] != without[px + 1] || with[px + 2] != without[px + 2];
            }
        EXPECT_GT(changed, 0) << "the object does not show where it stands";
    }
}

// A rectangle of the screen, inclusive.
struct ScreenRect {
    int x0, y0, x1, y1;
    bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

struct EffectLine {
    const char* name;
    const char* line;
    double seconds;            // how long after the line the frame is taken
    std::vector<Vec3> corners; // world points whose screen box holds the change
    int margin;                // pixels around that box
    bool reachesTop;           // the box goes on to the top of the screen
    bool fadesOut;             // the frame ends (nearly) black
};

void PrintTo(const EffectLine& row, std::ostream* os) { *os << row.name; }

// The floor is 20 m square at height 0 (y grows downwards); the camera looks
// at its middle from the south, above.
const EffectLine kEffectLines[] = {
    {"water", "WATER 1 0 -0.5 0 10 -0.5 10", 0.5, {{0, -0.5f, 0}, {10, -0.5f, 0}, {0, -0.5f, 10}, {10, -0.5f, 10}}, 4,
     false, false},
    // The ray rises from the point to the sky, past the top of the screen;
    // its light reaches the floor within 5.5 metres of the point, lighting
    // the floor's vertices there and so the whole of their triangles.
    {"ray", "RAY 10 0 10", 0.5,
     {{0, 0, 0}, {20, 0, 0}, {0, 0, 20}, {20, 0, 20}, {9.5f, -10, 9.5f}, {10.5f, -10, 10.5f}},
     6, true, false},
    // Half-way through its half second the ring has grown to 2.5 metres; it
    // hangs down from its point, so a metre up it shows above the floor.
    {"ring", "RING 10 -1 10 12 1 4", 0.25, {{6, -1, 6}, {14, -1, 6}, {6, -1, 14}, {14, -1, 14}, {10, 1, 10}}, 6,
     false, false},
    // Black within a second, held for two.
    {"fade_to_black", "FADE TO BLACK 2 1", 1.5, {}, 0, false, true},
};

class SampleLevelEffectLines : public SampleLevelScreen, public ::testing::WithParamInterface<EffectLine> {
protected:
    void SetUp() override
    {
        SampleLevelScreen::SetUp();
        if (root_.empty())
            return;
        // Typed lines reach the real rows of the table.
        CommandTable::Global().RegisterAll();
        EffectCommands::Install();
        EffectShapes::Build();
        Effects::SetClock([] { return effecttest::FakeNow(); });
        Effects::SetGameCamera(camera_.get());
    }
    void TearDown() override
    {
        Effects::ClearAll();
        EffectShapes::Release();
        Effects::SetGameCamera(nullptr);
        Effects::SetClock(nullptr);
        SampleLevelScreen::TearDown();
    }
};

TEST_P(SampleLevelEffectLines, ChangeThePictureWhereTheyLie)
{
    const EffectLine& row = GetParam();
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    for (int frame = 0; frame < 20 && Client::IsRunning(); ++frame)
        Client::ReceiveServerMessages();
    SetAppState(AppState::Playing);
    ASSERT_NO_FATAL_FAILURE(LookAt({10, -14, -4}, {10, 0, 10}));

    const int64_t start = effecttest::WrapStart();
    effecttest::FakeNow() = start;
    Frame(std::string("tour_") + row.name + "_before", start);
    const std::vector<uint8_t> before = Screen();
    TextConsole::ExecuteAtFullAccess(row.line);
    const int64_t at = start + effecttest::Ticks(row.seconds);
    effecttest::FakeNow() = at;
    Frame(std::string("tour_") + row.name, at);
    const std::vector<uint8_t> after = Screen();
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(after.empty());

    ScreenRect where{0, 0, kWidth - 1, kHeight - 1};
    if (!row.corners.empty()) {
        where = {kWidth, kHeight, -1, -1};
        for (const Vec3& corner : row.corners) {
            Vec3 p{};
            // A point the camera cannot show (behind it) widens nothing; the
            // rows keep their points in front.
            ASSERT_TRUE(camera_->Project(corner, p)) << corner.x << "," << corner.y << "," << corner.z;
            where = {std::min(where.x0, int(std::floor(p.x))), std::min(where.y0, int(std::floor(p.y))),
                     std::max(where.x1, int(std::ceil(p.x))), std::max(where.y1, int(std::ceil(p.y)))};
        }
        where = {where.x0 - row.margin, row.reachesTop ? 0 : where.y0 - row.margin, where.x1 + row.margin,
                 where.y1 + row.margin};
    }
    int inside = 0, outside = 0, dark = 0;
    ScreenRect seen{kWidth, kHeight, -1, -1};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t px = size_t(y) * size_t(pitch_) + size_t(x) * 4;
            dark += after[px] + after[px + 1] + after[px + 2] < 12;
            bool changed = false;
            for (size_t c = 0; c < 3; ++c)
                changed |= before[px + c] != after[px + c];
            if (!changed)
                continue;
            seen = {std::min(seen.x0, x), std::min(seen.y0, y), std::max(seen.x1, x), std::max(seen.y1, y)};
            ++(where.Holds(x, y) ? inside : outside);
        }
    EXPECT_GT(inside, 0) << row.line << " shows nothing";
    EXPECT_EQ(outside, 0) << "changed pixels span " << seen.x0 << "," << seen.y0 << " to " << seen.x1 << ","
                          << seen.y1 << "; expected inside " << where.x0 << "," << where.y0 << " to " << where.x1
                          << "," << where.y1;
    if (row.fadesOut) {
        EXPECT_GT(dark, kWidth * kHeight * 99 / 100) << "the faded screen is black";
    }
}

INSTANTIATE_TEST_SUITE_P(TourLines, SampleLevelEffectLines, ::testing::ValuesIn(kEffectLines),
                         [](const auto& row) { return std::string(row.param.name); });

// RAIN ON typed in the running training level, seen from straight above
// the level with the particles drawn at the end of each frame as the game
// draws them. The level's plan (35 x 20 m) is less than one share of the
// command's area (4500 m2), so it rains one share: 25 drops a second from
// the level's top, 3 m over the floor, falling at 30 m/s2 and gone at the
// floor, so about rate x fall time of them are in the air at once. From
// above, each drop's streak points nearly at the eye and shows as a short
// dash, but every drop in the air shows, at frames as long as a slow
// software-drawn frame's, the newest drop of a frame too.
TEST_F(SampleLevelScreen, EveryRainDropInTheAirShowsFromAbove)
{
    CommandTable::Global().RegisterAll();
    EffectCommands::Install();
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    for (int frame = 0; frame < 20 && Client::IsRunning(); ++frame)
        Client::ReceiveServerMessages();
    SetAppState(AppState::Playing);
    struct Started {
        Started()
        {
            Particles::Startup();
            Display::Hooks().drawParticles = [] { Particles::Draw(); };
        }
        ~Started()
        {
            Display::Hooks().drawParticles = nullptr;
            Particles::Shutdown();
        }
    } particles;
    const Level& level = *Level::Current();
    const float top = level.minimum_.y, floor = Particles::FloorHeight();
    ASSERT_LT(top, floor);
    const Vec3 middle = (level.minimum_ + level.maximum_) * 0.5f;
    camera_->SetPosition({middle.x, top - 25.0f, middle.z});
    camera_->SetNearFar(0.5f, 200.0f);
    camera_->SetPitch(std::numbers::pi_v<float> / 2);
    Frame("rain_from_above_dry", 0, false);
    const std::vector<uint8_t> dry = Screen();

    TextConsole::ExecuteAtFullAccess("RAIN ON");
    ASSERT_EQ(Particles::EmitterCount(11), 1);
    const float rate = 25.0f, fall = std::sqrt(2.0f * (floor - top) / 30.0f);
    // Two seconds of ten-a-second frames, the air's drops counted over the
    // second, once the first have reached the floor.
    const uint32_t frameTicks = uint32_t(Particles::TickRate() / 10);
    int counted = 0;
    for (int frame = 0; frame < 20; ++frame) {
        Particles::Update(frameTicks);
        if (frame >= 10)
            for (const Particle* p = Particles::Group(11).emitters->Particles(); p; p = p->next)
                counted += p->position.y <= floor;
    }
    EXPECT_NEAR(float(counted) / 10.0f, rate * fall, 0.3f * rate * fall) << "drops in the air";

    Frame("rain_from_above", 0, false);
    const std::vector<uint8_t> wet = Screen();
    ASSERT_EQ(wet.size(), dry.size());
    const auto changedNear = [&](const Vec3& at) {
        for (int y = int(at.y) - 2; y <= int(at.y) + 2; ++y)
            for (int x = int(at.x) - 2; x <= int(at.x) + 2; ++x) {
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                    continue;
                const size_t px = size_t(y) * size_t(pitch_) + size_t(x) * 4;
                for (size_t c = 0; c < 3; ++c)
                    if (wet[px + c] != dry[px + c])
                        return true;
            }
        return false;
    };
    int inView = 0;
    std::string unseen;
    for (const Particle* p = Particles::Group(11).emitters->Particles(); p; p = p->next) {
        // A drop that passed the floor in this frame's move goes in the next.
        if (p->position.y > floor)
            continue;
        Vec3 at{};
        if (!camera_->Project(p->position, at) || at.x < 0 || at.y < 0 || at.x >= kWidth || at.y >= kHeight)
            continue;
        ++inView;
        if (!changedNear(at))
            unseen += " (" + std::to_string(p->position.x) + ", " + std::to_string(p->position.y) + ", " +
                      std::to_string(p->position.z) + ")";
    }
    EXPECT_GE(inView, 5) << "the whole level is in view";
    EXPECT_EQ(unseen, "") << "drops in the air that the frame does not show";
}

// The sample level with the effects started as the game's start-up starts
// them (shadows, effect shapes, the replicas' effect hooks), before the
// session makes its replicas.
class SampleLevelPlay : public SampleLevelScreen {
protected:
    void SetUp() override
    {
        SampleLevelScreen::SetUp();
        if (root_.empty())
            return;
        CommandTable::Global().RegisterAll();
        effecttest::FakeNow() = effecttest::WrapStart();
        Effects::SetClock([] { return effecttest::FakeNow(); });
        Effects::SetGameCamera(camera_.get());
        Effects::Startup();
        ASSERT_TRUE(StartSession(true)) << Session::LastError();
        Drain();
        SetAppState(AppState::Playing);
    }
    void TearDown() override
    {
        if (!root_.empty()) {
            EndSession();
            Effects::Shutdown();
            Effects::SetGameCamera(nullptr);
            Effects::SetClock(nullptr);
            ClientEffects() = ClientEffectHooks{};
            ClientHooks::Get() = ClientHooks{};
            ShadowHooks() = ShadowHookTable{};
            Shadows::SetCasterSource(nullptr);
        }
        SampleLevelScreen::TearDown();
    }

    // What the server sent since the last frame, applied as each frame does.
    static void Drain()
    {
        for (int frame = 0; frame < 20 && Client::IsRunning(); ++frame)
            Client::ReceiveServerMessages();
    }
    // A server message for an object, {type, id, body}, through the drain.
    static void SendAbout(uint32_t type, const WorldObject& object, std::span<const uint8_t> body)
    {
        std::vector<uint8_t> message(8);
        const uint32_t words[2] = {type, object.GetId()};
        for (size_t i = 0; i < 8; ++i)
            message[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
        message.insert(message.end(), body.begin(), body.end());
        ASSERT_TRUE(Server::SendToClients(message.data(), uint32_t(message.size()), true));
        Drain();
    }
    // Frames of game time at 20 a second, as the game's frame runs them.
    static void PlayFrames(float seconds)
    {
        const int64_t tick = int64_t(WorldObject::SecondsToTicks(0.05f));
        for (float played = 0; played < seconds; played += 0.05f) {
            AppTime::SetGameTime(AppTime::GameNow() + tick);
            WorldObjectTable::UpdateAll(uint64_t(AppTime::GameNow()), 0.05f);
            WorldObjectTable::DrawAll();
            RenderQueue::Flush();
        }
    }
    // Where a part of the object's model stands now, from the model's root.
    static Vec3 PartNow(WorldObject& object, const char* part)
    {
        Vec3 at{0, 0, 0};
        EXPECT_TRUE(object.Shape()->Root()->FindPartPosition(at, part, uint64_t(AppTime::GameNow()))) << part;
        return at;
    }
    static WorldObject* Find(const std::string& identifier)
    {
        for (WorldObject* object : WorldObjectTable::Snapshot())
            if (object->GetRole() && object->GetRole()->identifier == identifier && !object->IsDestroyed())
                return object;
        return nullptr;
    }
};

// FRAG on a crate of the sample, typed as the console takes it: the server
// destroys the crate, the client's drain applies the destruction, and the
// crate leaves its boards, which fly off round it under the game's frames,
// bounce and come to rest on the floor (y = 0; y grows downwards), none
// through it. The floor board stays where the crate stood.
TEST_F(SampleLevelPlay, AFraggedCratesBoardsComeToRestOnTheFloor)
{
    WorldObject* crate = nullptr;
    for (WorldObject* object : WorldObjectTable::Snapshot())
        if (object->GetRole() && object->GetRole()->identifier == "crate" &&
            (!crate || object->Position().x < crate->Position().x))
            crate = object;  // CRATE1 stands west of CRATE2
    ASSERT_NE(crate, nullptr);
    const Vec3 stood = crate->Position();
    ASSERT_NEAR(stood.y, 0.0f, 1e-3f);
    TextConsole::ExecuteAtFullAccess("FRAG CRATE1");
    Drain();
    WorldObject* debris = Find("crate pieces");
    ASSERT_NE(debris, nullptr) << "the destroyed crate left no debris";
    ASSERT_NE(debris->Shape(), nullptr);
    EXPECT_GT(BallisticObjects::Records().Count(), 1) << "the boards are thrown";

    // Eight seconds of frames at 50 a second: every flight ends in five.
    const int64_t start = effecttest::WrapStart();
    for (int frame = 0; frame <= 400; ++frame) {
        BallisticObjects::UpdateAll(start + effecttest::Ticks(frame * 0.02));
        WorldObjectTable::DrawAll();
    }
    EXPECT_EQ(BallisticObjects::Records().Count(), 0);
    const Transform& placement = debris->Shape()->placement_;
    ShapeInstance* floorBoard = debris->Shape()->Root();
    ASSERT_NE(floorBoard, nullptr);
    const float baseY = placement.Position().y + floorBoard->local_.Position().y;
    EXPECT_NEAR(baseY, 0.0f, 0.01f) << "the floor board sank or rose";
    EXPECT_NEAR(placement.Position().x, stood.x, 0.01f);
    int boards = 0, away = 0;
    for (ShapeInstance* board : floorBoard->children_) {
        ++boards;
        // Each board's node stands at the foot of its board; a board comes
        // to rest tilted as it last spun, so its foot may lie a board's
        // thickness or so off the floor, no more.
        const Vec3 at = placement.Position() + floorBoard->local_.Position() + board->local_.Position();
        EXPECT_LT(at.y, 0.2f) << board->name_ << " went through the floor";
        EXPECT_GT(at.y, -0.3f) << board->name_ << " hangs in the air";
        away += std::hypot(at.x - stood.x, at.z - stood.z) > 0.8f;
    }
    EXPECT_EQ(boards, 5);
    EXPECT_GE(away, 3) << "the boards did not fly off";
}

// The squad's robots carry what each shadow mode draws from: foot dummies
// for the footprints, a blob for every part, and a shadow model whose parts
// follow the robot's own parts of the same names for the projected modes.
// A crate, whose character names no shadow model, casts only blobs.
TEST_F(SampleLevelPlay, TheSampleRobotsCastInEveryShadowMode)
{
    const struct {
        uint32_t mode;
        bool crateCasts;
    } rows[] = {{1, false}, {2, true}, {3, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode);
        EndSession();
        ShadowMode = row.mode;
        Shadows::ApplyMode();
        ASSERT_TRUE(StartSession(true)) << Session::LastError();
        Drain();
        WorldObject* robot = Find("trevok");
        WorldObject* crate = Find("crate");
        ASSERT_TRUE(robot && crate);
        EXPECT_EQ(ReplicaShadows::CasterOf(*crate) != nullptr, row.crateCasts);
        ShadowCaster* caster = ReplicaShadows::CasterOf(*robot);
        ASSERT_NE(caster, nullptr);
        ShapeInstance* root = robot->Shape()->Root();
        if (row.mode == 1) {
            Vec3 foot;
            EXPECT_TRUE(root->FindPartPosition(foot, "RFPrint", 0)) << "a right foot beside the left";
        }
        if (row.mode == 2) {
            size_t nodes = 0;
            const auto count = [&](auto& self, ShapeInstance& node) -> void {
                ++nodes;
                for (ShapeInstance* child : node.children_)
                    self(self, *child);
            };
            count(count, *root);
            EXPECT_EQ(caster->blobs_.size(), nodes) << "a blob under every part";
        }
        if (row.mode == 3) {
            std::set<std::string> parts;
            for (const CasterEdgeList& list : caster->edgeLists_) {
                ASSERT_NE(list.part, nullptr);
                EXPECT_FALSE(list.edges.empty()) << list.part->name_;
                parts.insert(list.part->name_);
            }
            EXPECT_EQ(parts, (std::set<std::string>{"robot_legs", "robot_torso", "robot_head", "robot_arm_l",
                                                    "robot_arm_r"}));
        }
    }
    ShadowMode = 0;
    Shadows::ApplyMode();
}

// Blob shadows (the options' medium) of everything the training level
// holds, under the sun its commands set, are blobs under their parts: none
// thinner across the sun than a fifth of its length, and none from the
// lift's slab on its own deck or from the door's leaf, which stands edge on
// to the floor.
TEST_F(SampleLevelPlay, BlobShadowsAreBlobsNotStreaks)
{
    EndSession();
    ShadowMode = 2;
    Shadows::ApplyMode();
    ASSERT_TRUE(StartSession(true)) << Session::LastError();
    Drain();
    TextConsole::ExecuteAtFullAccess("SUNANGLE 60");
    // The whole level in view, from high above: only what is seen casts.
    camera_->SetNearFar(0.5f, 200.0f);
    LookAt({17.5f, -45.0f, 9.9f}, {17.5f, 0.0f, 10.0f});
    PlayFrames(0.1f);  // the parts placed as drawing places them
    // A sprite the pass does not place keeps a zero size.
    for (ShadowCaster* caster : Shadows::Casters())
        for (BlobEntry& blob : caster->blobs_)
            blob.sprite->placement_.SetScale({0, 0, 0});
    Shadows::ObjectCallback()();
    RenderQueue::Clear();
    int cast = 0;
    for (ShadowCaster* caster : Shadows::Casters()) {
        for (const BlobEntry& blob : caster->blobs_) {
            const Vec3 size = blob.sprite->placement_.Scale();
            if (size.x == 0 && size.z == 0)
                continue;
            ++cast;
            EXPECT_GT(size.x * 5, size.z) << blob.part->name_ << ": " << size.x << " across, " << size.z << " along";
        }
    }
    EXPECT_GT(cast, 10) << "the robots' and crates' parts cast";
    for (const char* still : {"lift", "door leaf"}) {
        WorldObject* object = Find(still);
        ASSERT_NE(object, nullptr) << still;
        ShadowCaster* caster = ReplicaShadows::CasterOf(*object);
        ASSERT_NE(caster, nullptr) << still;
        for (const BlobEntry& blob : caster->blobs_)
            EXPECT_EQ(blob.sprite->placement_.Scale().x, 0.0f) << still << " casts a blob";
    }
    ShadowMode = 0;
    Shadows::ApplyMode();
}

// The server's crouch and stand-up messages for TREVOK, through the
// client's drain and the frames that follow: the robot's upper body sinks
// into its legs and stays there as long as it crouches, and stands up again
// afterwards.
TEST_F(SampleLevelPlay, ACrouchedRobotHoldsItsCrouchedPoseUntilItStands)
{
    WorldObject* robot = Find("trevok");
    ASSERT_NE(robot, nullptr);
    ASSERT_NE(robot->Shape(), nullptr);
    auto* unit = dynamic_cast<MovingObject*>(robot);
    ASSERT_NE(unit, nullptr);
    const uint8_t notHidden[1] = {0};
    // The torso's height above the robot's feet (y grows downward).
    const auto torsoHeightAfter = [&](float seconds) {
        PlayFrames(seconds);
        return -PartNow(*robot, "robot_torso").y;
    };
    const float standing = torsoHeightAfter(0.1f);
    SendAbout(54, *robot, notHidden);  // crouched
    ASSERT_TRUE(unit->IsCrouched());
    EXPECT_NEAR(torsoHeightAfter(1), standing - 0.45f, 0.02f) << "crouched";
    EXPECT_NEAR(torsoHeightAfter(3), standing - 0.45f, 0.02f) << "still crouched";
    SendAbout(55, *robot, notHidden);  // stood up
    ASSERT_FALSE(unit->IsCrouched());
    EXPECT_NEAR(torsoHeightAfter(2), standing, 0.02f) << "stood up";
}

// TREVOK walks, as the server's motion messages say, and stops: its legs
// swing while it walks and come to rest once it stands.
TEST_F(SampleLevelPlay, ARobotThatStopsWalkingStandsStill)
{
    WorldObject* robot = Find("trevok");
    ASSERT_NE(robot, nullptr);
    ASSERT_NE(robot->Shape(), nullptr);
    const auto motion = [&](const Vec3& velocity) {
        MotionRecord record;
        record.seconds = float(AppTime::GameSeconds());
        record.position = robot->Position();
        record.orientation = robot->Orientation();
        record.velocity = velocity;
        std::array<uint8_t, MotionRecord::kSize> bytes{};
        record.Write(bytes);
        return bytes;
    };
    const Vec3 rested = PartNow(*robot, "LFPrint");
    SendAbout(42, *robot, motion({0, 0, 1}));  // walking
    float swing = 0;
    for (int frame = 0; frame < 12; ++frame) {
        PlayFrames(0.1f);
        swing = std::max(swing, (PartNow(*robot, "LFPrint") - rested).Length());
    }
    EXPECT_GT(swing, 0.05f) << "the legs swing as it walks";
    SendAbout(43, *robot, motion({0, 0, 0}));  // stopped
    PlayFrames(0.5f);
    for (int frame = 0; frame < 6; ++frame) {
        PlayFrames(0.1f);
        EXPECT_LT((PartNow(*robot, "LFPrint") - rested).Length(), 1e-3f) << "the legs still swing";
    }
}

// A damage message for TREVOK, as the server sends it, through the
// client's drain: the robot's shield takes the hit, and the shell drawn
// over it in the next frame is coloured by what the shield has left
// (red at none, green at 200).
TEST_F(SampleLevelPlay, AShieldShellShowsWhatTheShieldHasLeft)
{
    WorldObject* robot = Find("trevok");
    ASSERT_NE(robot, nullptr);
    ASSERT_EQ(robot->GetShield(), 50) << "the sample's robots carry shields of 50";
    uint8_t message[12];
    const uint32_t words[3] = {ObjectMessage::kDamage, robot->GetId(), 10};
    for (size_t i = 0; i < 12; ++i)
        message[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    ASSERT_TRUE(Server::SendToClients(message, sizeof message, true));
    Drain();
    ASSERT_EQ(robot->GetShield(), 40);
    effecttest::FakeNow() += effecttest::Ticks(0.5);
    Effects::UpdateAndDrawAll(effecttest::FakeNow(), Effects::WorldList());
    RenderQueue::Clear();
    const EffectRecord* shell = Effects::FindFirst(Effects::WorldList(), EffectKind::ShieldShell);
    ASSERT_NE(shell, nullptr) << "no shell over the hit robot";
    ASSERT_NE(shell->lightSet, nullptr);
    const gfx::ColourF& colour = shell->lightSet->Material().emissive;
    EXPECT_NEAR(colour.r, 0.8f, 1e-4f);
    EXPECT_NEAR(colour.g, 0.2f, 1e-4f);
    EXPECT_NEAR(colour.b, 0.0f, 1e-4f);
}

} // namespace
