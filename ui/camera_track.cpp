/*
 * Runs a cut-scene's cast and screen effects for the cut-scene registry: each actor name becomes a
 * cast number, either a level character's object id (zero or more) or a model loaded from the cast
 * folder (-1, -2, … into cast_). Placement, sequence play and stop, subtitles and fades all go
 * through that number. Start suspends the object preview. Stop hands level units back to the game,
 * restarts the shapes of those the scene showed, and releases every loaded model, its hierarchy
 * and the cached scene files. cast_, drawList_ and held_ hold one reference per entry until
 * ReleaseCast.
 */
#include "ui/camera_track.h"

#include "Veapi/camera.h"
#include "Veapi/hierarchy.h"
#include "Veapi/light_set.h"
#include "Veapi/object_preview.h"
#include "Veapi/sequence_player.h"
#include "Veapi/ve_object.h"
#include "app/app_time.h"
#include "console/command_files.h"
#include "console/screen_message.h"
#include "effects/effect_builders.h"
#include "objects/moving_object.h"
#include "media/sound_system.h"
#include "objects/shape_cache.h"
#include "objects/world_object.h"
#include "script/records.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Passed by pointer as the playback speed to every sequence this track starts.
constexpr int32_t kNormalSpeed = 65536; // 1.0 in 16.16

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    // The chars go through unsigned char so that std::tolower never sees a negative value. Strings
    // of different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A level character's key (its role's name) against a name, over the
// shorter of the two; an empty key or name is no match.
bool KeyMatches(const std::string& key, std::string_view name)
{
    // For example, key "Sergeant" against "Serg" compares four characters and matches, and so does
    // "Sergeant" against "Sergeant2", since only eight characters are compared.
    const size_t n = std::min(key.size(), name.size());
    return n > 0 && key.compare(0, n, name.substr(0, n)) == 0;
}

std::unique_ptr<trevok::CutScene> MakeTrack() { return std::make_unique<CameraTrack>(); }

} // namespace

// After this, the registry builds a CameraTrack for each cut-scene it creates.
void CameraTrack::Install() { trevok::CutsceneRegistryReceiver::SetFactory(MakeTrack); }

CameraTrack::~CameraTrack()
{
    ReleaseCast();
    // A track dropped with the level while it ran gives the preview back.
    if (previewHidden_)
        ObjectPreview::Resume();
}

// Each loaded model holds two references, one for cast_ and one for drawList_. Clearing the lists
// afterwards lets Stop and then the destructor both call this without releasing anything twice.
void CameraTrack::ReleaseCast()
{
    for (VeObject* o : drawList_)
        o->Release();
    for (VeObject* o : cast_)
        o->Release();
    for (Hierarchy* h : held_)
        h->Release();
    drawList_.clear();
    cast_.clear();
    held_.clear();
}

void CameraTrack::Start(double time, int32_t value)
{
    // The flag keeps a repeated Start from suspending the preview a second time.
    if (!previewHidden_)
        ObjectPreview::Suspend();
    previewHidden_ = true;
    trevok::CutScene::Start(time, value);
}

void CameraTrack::Stop()
{
    const uint64_t now = uint64_t(AppTime::GameNow());
    const int32_t speed = kNormalSpeed;
    // The loop works on a snapshot of the object table, so objects that change during it do not
    // disturb the walk.
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        // The squad hands its placement back to the server and is let go.
        if (object->TakesMotionOrders()) {
            static_cast<MovingObject*>(object)->SendMotionState(true);
            object->SetHighlight(false);
        }
        if (!object->ShownInCutScenes())
            continue;
        object->SetShownInCutScenes(false);
        if (!object->Shape())
            continue;
        object->Shape()->StopSequences(VeObject::kStopAll, 0);
        // Objects the scene placed are put back on sequence 0 at normal speed once their flag is
        // cleared.
        object->Shape()->PlaySequence(0, &speed, -1, now, nullptr, 0, false);
    }
    // The cast and its hierarchies are released before the file cache is freed.
    ReleaseCast();
    // The scene's files are not needed once it is over.
    ChunkFileCache::FreeAll();
    if (previewHidden_)
        ObjectPreview::Resume();
    previewHidden_ = false;
    trevok::CutScene::Stop();
}

void CameraTrack::DrawSceneObjects(uint64_t time)
{
    Camera* camera = &MainCamera::Get();
    for (VeObject* o : drawList_)
        o->QueueDraw(time, camera, LightSet::Global(2), nullptr, 0, 0, nullptr, nullptr, nullptr);
}

void CameraTrack::ShowNextText(const std::string& text)
{
    if (muted_)
        return;
    ScreenMessages::RemoveKind(kSubtitleKind);
    ScreenMessage::Create(0.05f, 1.0f, text, kSubtitleKind, 0.9f);
}

// Integer division truncates, so 1500 ms gives 1 s, 999 ms gives 0 s, and any negative count gives
// 0.
int32_t CameraTrack::FadeSeconds(int32_t milliseconds) { return std::max(0, milliseconds / 1000); }

void CameraTrack::Fade(int32_t direction, int32_t milliseconds)
{
    // Direction 0 fades from black to clear and 1 fades from clear to black. Any other direction
    // does nothing.
    if (direction != 0 && direction != 1)
        return;
    Colour black, clear;
    black.Set(0, 0, 0, 1);
    clear.Set(0, 0, 0, 0);
    Effects::FadeParams params;
    params.start = direction == 0 ? black : clear;
    params.end = direction == 0 ? clear : black;
    Effects::AddScreenFade(float(FadeSeconds(milliseconds)), params);
}

VeObject* CameraTrack::CastMember(int32_t cast) const
{
    // Example: cast -3 gives index 2, the third model loaded. Cast -1 gives cast_[0].
    if (cast >= 0)
        return nullptr;
    // In 64 bits: the lowest number has no 32-bit negation.
    const int64_t index = -int64_t(cast) - 1;
    return uint64_t(index) < cast_.size() ? cast_[size_t(index)] : nullptr;
}

WorldObject* CameraTrack::LevelCharacter(int32_t cast)
{
    // kNoCast is excluded here because FindCharacter returns it for "no actor".
    return cast >= 0 && cast != kNoCast ? WorldObjectTable::FindById(uint32_t(cast)) : nullptr;
}

VeObject* CameraTrack::SequenceTarget(int32_t cast) const
{
    // Loaded models are tried first. Otherwise the level character's shape is used, and null comes
    // back when neither exists.
    if (VeObject* own = CastMember(cast))
        return own;
    WorldObject* object = LevelCharacter(cast);
    return object ? object->Shape() : nullptr;
}

void CameraTrack::PlayCastSequence(int32_t cast, int32_t sequence, int32_t flags, int32_t next)
{
    VeObject* target = SequenceTarget(cast);
    if (!target)
        return;
    const int32_t speed = kNormalSpeed;
    // Flag bit 16 passes a repeat count of 1; otherwise -1 is passed.
    const int32_t repeat = (flags & 16) ? 1 : -1;
    const uint64_t now = uint64_t(AppTime::GameNow());
    const bool has = target->HasSequence(sequence);
    // A sequence is queued on a following track only when the model has it. In every other case it
    // is played directly, with 0x44 added to the flags only when the sequence exists.
    if (has && next != -1)
        target->PlaySequenceOnTrack(sequence, &speed, repeat, now, nullptr, uint32_t(flags) | 4, false, next);
    else
        target->PlaySequence(sequence, &speed, repeat, now, nullptr, uint32_t(flags) | (has ? 0x44u : 0u), false);
    GetCastSequenceValue(cast, sequence);
}

void CameraTrack::StopCastSequences(int32_t cast)
{
    if (VeObject* target = SequenceTarget(cast))
        target->StopSequences(VeObject::kStopAll, 0);
}

float CameraTrack::GetCastSequenceValue(int32_t cast, int32_t sequence)
{
    VeObject* target = SequenceTarget(cast);
    const Sequence* record =
        target && target->Root() ? Sequences::Find(target->Root()->sequences_.get(), sequence) : nullptr;
    if (!record)
        return 1.0f;
    const int32_t perSecond = SequencePlayer::TicksPerSecond();
    // The record's length is in player ticks. For example, 90 ticks at 30 per second gives 3.0
    // seconds. A missing record or a non-positive rate gives 1.0.
    return perSecond > 0 ? float(double(record->length_) / double(perSecond)) : 1.0f;
}

int32_t CameraTrack::FindCharacter(const char* name, const char* hierarchy)
{
    if (!name || !*name)
        return kNoCast;
    const std::string_view wanted(name);
    for (WorldObject* object : WorldObjectTable::Snapshot()) {
        const script::Role* role = object->GetRole();
        // Ids at or above kNoCast are skipped, so a found character's number stays non-negative
        // and never equals kNoCast.
        if (role && KeyMatches(role->identifier, wanted) && object->GetId() < uint32_t(kNoCast))
            return int32_t(object->GetId());
    }
    // Loaded cast come only from the game's own units folder.
    if (CommandFiles::Escapes(name) || (hierarchy && CommandFiles::Escapes(hierarchy)))
        return kNoCast;
    const std::string file = std::string(kCastFolder) + name;
    Hierarchy* tree = nullptr;
    // A named hierarchy is fetched directly. Without one, the file's hierarchy list is searched.
    if (hierarchy && *hierarchy) {
        tree = HierarchyCache::Get(file, hierarchy, SoundSystem::Global());
    } else {
        std::vector<const std::string*> listed;
        ChunkFileCache::ListHierarchies(file, listed);
        // The name without its extension; a name too short to have one
        // matches no hierarchy, and the first is taken.
        const std::string_view stem = wanted.size() > 4 ? wanted.substr(0, wanted.size() - 4) : std::string_view();
        const std::string* pick = listed.empty() ? nullptr : listed.front();
        for (const std::string* n : listed)
            if (!stem.empty() && SameIgnoringCase(*n, stem)) {
                pick = n;
                break;
            }
        if (pick)
            tree = HierarchyCache::Get(file, *pick, SoundSystem::Global());
    }
    if (!tree)
        return kNoCast;
    VeObject* object = VeObject::FromHierarchy(tree, true);
    if (!object) {
        // The hierarchy reference is dropped when no model can be built from it. On success, held_
        // keeps it.
        tree->Release();
        return kNoCast;
    }
    held_.push_back(tree);
    // A new model starts at the origin with no rotation until the scene places it.
    object->placement_.SetPosition({0, 0, 0});
    object->placement_.SetOrientation(Quaternion(0, 0, 0, 1));
    cast_.push_back(object);
    object->AddRef();
    drawList_.push_back(object);
    // The first model loaded returns -1, the second -2, matching CastMember's indexing.
    return -int32_t(cast_.size());
}

void CameraTrack::PlaceCastMember(int32_t cast, float seconds, const Vec3& position, const Quaternion& orientation)
{
    // Loaded models move at once. Level characters move over `seconds`, and only a successful
    // placement marks them highlighted and shown in cut-scenes, which is what lets Stop restore
    // them.
    if (VeObject* own = CastMember(cast)) {
        own->placement_.SetPosition(position);
        own->placement_.SetOrientation(orientation);
        return;
    }
    WorldObject* object = LevelCharacter(cast);
    if (!object || !object->SetPlacement(position, orientation, seconds))
        return;
    object->SetHighlight(true);
    if (object->TakesMotionOrders())
        static_cast<MovingObject*>(object)->PlacedByCutScene(position);
    object->SetShownInCutScenes(true);
}

int32_t CameraTrack::FindActor(const trevok::CutsceneUser& user)
{
    // A user without a name passes null, which yields kNoCast.
    return FindCharacter(user.hasName ? user.name.c_str() : nullptr,
                         user.hasHierarchyName ? user.hierarchyName.c_str() : nullptr);
}

void CameraTrack::PlaceActor(int32_t actor, const Vec3& position, const Quaternion& orientation)
{
    // Zero seconds places the actor at once.
    PlaceCastMember(actor, 0.0f, position, orientation);
}

int32_t CameraTrack::StartAnimation(int32_t actor, int32_t value, int32_t flags, float)
{
    PlayCastSequence(actor, value, flags, -1);
    // The sequence number is returned as given, whether or not it played.
    return value;
}

void CameraTrack::StopAnimations(int32_t actor) { StopCastSequences(actor); }

void CameraTrack::ShowText(const std::string& text) { ShowNextText(text); }

void CameraTrack::RequestFade(int32_t direction, float milliseconds)
{
    // Read from the file as a float: a value no 32-bit count holds is cut to one.
    const float held = std::isfinite(milliseconds) ? std::clamp(milliseconds, -2.0e9f, 2.0e9f) : 0.0f;
    Fade(direction, int32_t(held));
}
