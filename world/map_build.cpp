/*
 * Turns a compiled level script into a loaded level. LevelServices holds the script's service
 * callbacks, and each one calls its RecordServices base first. BuildMap opens the map's chunk
 * file. It takes the current level, or loads one from the level cache or builds it from the chunks
 * and caches it, which also sets the level as current, adds its lights and loads the camera tracks
 * asked for earlier. It then reads the dummy markers into ambient sounds, camera limits and
 * per-team object placements. BuildLevelScript installs the services globally and then compiles
 * and builds the script, and CheckLevelScript only compiles the script to find why it yields no
 * map.
 */
#include "world/map_build.h"

#include "Veapi/hierarchy.h"
#include "Veapi/shape_builder.h"
#include "Veapi/ve_object.h"
#include "Veapi/ve_shape.h"
#include "app/directories.h"
#include "app/string_table.h"
#include "loaders/environment_loader.h"
#include "loaders/hierarchy_loader.h"
#include "media/cutscene.h"
#include "media/sound_system.h"
#include "platform/data_path.h"
#include "script/compiler.h"
#include "script/game_options.h"
#include "script/kinds.h"
#include "world/level.h"
#include "world/level_cache.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Field indices of the map definition that this file reads through FieldText, IntValue and
// RealValue.
enum MapKey : int {
    kName = 0, kFile = 1, kCameraPlane = 68, kMaxCameraDistance = 69, kMaxFocus = 70, kMinFocus = 71,
    kShadowObjectRif = 72, kShadowObjectName = 73, kMaxVertices = 104,
};

// Line `index` of the text, counted from 0, with a trailing carriage return dropped. A missing
// line and an empty one both give "": for "Sound\r\nrain", index 1 gives "rain" and index 2 gives
// "".
std::string Line(const std::string& text, int index)
{
    std::istringstream in(text);
    std::string line;
    for (int i = 0; i <= index; ++i)
        if (!std::getline(in, line))
            return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The first dummy whose name matches ignoring case. A null name, as FieldText can give for an
// unset field, finds nothing.
const trevok::ChunkObject* FindDummy(const std::vector<trevok::ChunkObject>& dummies, const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& d : dummies)
        if (trevok::SameNameIgnoringCase(d.name_, name))
            return &d;
    return nullptr;
}

bool Given(const char* text)
{
    return text && *text;
}

// The level's triangle pairs join into quads where its shape's merge table
// says so: fewer, larger collision polygons.
constexpr uint32_t kLevelBuildOptions = ShapeBuild::kMergeTrianglePairs;

// The level from its cache, or cut from the chunk file and cached.
Level* LoadLevel(LevelServices& s, trevok::EnvironmentRecord& record, const script::ScriptDefinition& map,
                 const std::filesystem::path& levelFile)
{
    // The key joins the file's time, the vertex limit and the build options. A map giving 0 or a
    // negative limit splits as if it gave 1.
    const LevelCacheKey key{LevelCache::FileTime(levelFile),
                            static_cast<uint32_t>(std::max(map.IntValue(kMaxVertices), 1)), kLevelBuildOptions};
    const auto cachePath = LevelCache::PathFor(levelFile, s.scriptPath);
    // On a cache hit no chunks are read: the level is made from the cached tree, origin vector and
    // collision.
    if (auto content = LevelCache::Read(cachePath, key)) {
        auto* level = new Level(std::move(content->tree), content->vector, &content->collision);
        level->levelFileTime_ = key.fileTime;
        s.cacheRead = true;
        return level;
    }
    Vec3 position{0, 0, 0};
    Quaternion rotation{0, 0, 0, 1};
    VeShape* shape = trevok::LoadObjectFromChunks(record, map.FieldText(kName), &position, &rotation,
                                                  key.buildOptions);
    if (!shape) {
        s.NoLevel(std::string("map: no level object '") + map.FieldText(kName) + "' in " + map.FieldText(kFile));
        return nullptr;
    }
    // The collision is copied out before the shape is released. A shape without geometry leaves it
    // empty.
    CollisionSource collision;
    if (shape->geometry_)
        collision = CollisionSource::FromShape(*shape->geometry_);
    std::unique_ptr<ShapeInstance> tree(ShapeInstance::FromShape(shape, true));
    shape->Release();  // the node holds it
    s.ShowLoading(LevelServices::kLoadingText);
    // The tree is split before it is encoded, so the cache stores the split tree and a cache hit
    // needs no split.
    tree->SplitByVertexLimit(key.vertexLimit);
    s.SetProgress(33);
    // The image is encoded while `tree` still holds the nodes, since the next line moves it into
    // the level. A file time of 0 writes no cache.
    const auto image = LevelCache::Encode(key, position, *tree, collision);
    auto* level = new Level(std::move(tree), position, &collision);
    level->levelFileTime_ = key.fileTime;
    s.SetProgress(66);
    // A cache that cannot be written leaves the level loaded.
    s.cacheWritten = key.fileTime != 0 && LevelCache::Write(cachePath, image);
    s.SetProgress(99);
    return level;
}

} // namespace

// Scans for the letters I, R, V and P in either case, each followed by a number, and sets the
// matching field. Other characters are skipped. For example, "i12 r40 v80.7 p-6" gives inner 12,
// outer 40, volume 80 and octaves -0.5.
void ApplyAmbientCodes(const std::string& codes, EnvironmentalSound& e)
{
    const char* p = codes.c_str();
    while (*p) {
        // Clearing bit 0x20 makes 'i' match 'I'. Other characters may change too, but only the
        // four code letters are acted on.
        const char code = static_cast<char>(*p++ & ~0x20);
        if (code != 'I' && code != 'R' && code != 'V' && code != 'P')
            continue;
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        // With no finite number after a letter, p stays just past the letter and the following
        // characters are scanned as possible codes.
        if (end == p || !std::isfinite(value))
            continue;
        p = end;
        switch (code) {
        case 'I': e.inner = static_cast<float>(value); break;
        case 'R': e.outer = static_cast<float>(value); break;
        // Unsigned in the text; the sound system takes at most 100.
        case 'V': e.volume = value <= 0 ? 0 : value >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(value); break;
        // P counts semitones, and twelve of them make an octave.
        case 'P': e.octaves = static_cast<float>(value / 12.0); break;
        }
    }
}

namespace {

// A record's handle on a shape: one use, given back when the last record goes.
// Objects the player can select are hit-tested triangle by triangle under
// the pointer, which reads each shape's own copy of its positions.
bool KeepPositions(VeShape& shape)
{
    // Returns false so that AnyNode goes on through every node, building each missing buffer,
    // instead of stopping at the first one.
    if (!shape.HasPositionBuffer())
        shape.BuildPositionBuffer();
    return false;
}

// The record takes over one reference on the shape, and its deleter releases it when the last copy
// goes. The box comes from the shape's own min and max.
script::ShapeRef Hold(VeShape* shape)
{
    script::ShapeRef ref;
    if (!shape)
        return ref;
    KeepPositions(*shape);
    ref.shape = std::shared_ptr<void>(shape, [](void* p) { static_cast<VeShape*>(p)->Release(); });
    ref.hasBox = true;
    ref.minimum = {shape->min_.x, shape->min_.y, shape->min_.z};
    ref.maximum = {shape->max_.x, shape->max_.y, shape->max_.z};
    ref.hasCollision = shape->geometry_ != nullptr;
    return ref;
}

} // namespace

namespace {

// True when `test` holds for a shape of any slot of any node of the tree.
template <typename Test>
bool AnyNode(const Hierarchy& node, Test test)
{
    for (VeShape* shape : node.shapes_)
        if (shape && test(*shape))
            return true;
    for (const Hierarchy* child : node.children_)
        if (AnyNode(*child, test))
            return true;
    return false;
}

// Gives the origin when no name is given or the node is not found, whatever FindNodePosition left
// in `at`.
script::Float3 Hotspot(const Hierarchy& root, const std::optional<std::string>& name)
{
    Vec3 at{0, 0, 0};
    if (!name || !root.FindNodePosition(at, *name))
        at = {0, 0, 0};
    return {at.x, at.y, at.z};
}

} // namespace

void ReadHierarchyFacts(const Hierarchy& root, const std::optional<std::string>& hotspot,
                        const std::optional<std::string>& alternateHotspot, script::ShapeRef& out)
{
    out.hotspot = Hotspot(root, hotspot);
    out.alternateHotspot = Hotspot(root, alternateHotspot);
    out.lowSequences = out.highSequences = 0;
    // Counts which of sequences 21 to 30 exist: 21 to 25 are counted as low and 26 to 30 as high.
    for (int32_t i = 21; i <= 30; ++i)
        if (Sequences::Has(root.sequences_.get(), i))
            ++(i <= 25 ? out.lowSequences : out.highSequences);
    // Sequence 1 is the walk: its speed turns walking speed into metres.
    const bool hasWalk = root.sequences_ && root.sequences_->entries_.size() > 1 && root.speeds_.size() > 1;
    out.walkFactor = hasWalk && std::isfinite(root.speeds_[1]) ? root.speeds_[1] : 0.0f;
}

script::ShapeRef LevelServices::CachedShape(const std::string& file, const std::string& name)
{
    // A set shapeSource replaces loading from the level folder.
    RecordServices::CachedShape(file, name);
    if (shapeSource)
        return Hold(shapeSource(file, name));
    // The loader's reference on the shape passes straight to the record without an AddRef, since
    // no tree keeps the shape here.
    auto record = trevok::LoadEnvironmentFile(levelFolder, file);
    if (!record)
        return {};
    // Built as the shape cache builds them.
    return Hold(trevok::LoadObjectFromChunks(*record, name, nullptr, nullptr, ShapeBuild::kMergeTrianglePairs));
}

script::ShapeRef LevelServices::HierarchyShape(const std::string& file, const std::string& name,
                                               const std::optional<std::string>& hotspot,
                                               const std::optional<std::string>& alternateHotspot)
{
    RecordServices::HierarchyShape(file, name, hotspot, alternateHotspot);
    trevok::EnvironmentRecordPtr record;
    HierarchyPtr tree;
    if (hierarchySource)
        tree.reset(hierarchySource(file, name));
    else if ((record = trevok::LoadEnvironmentFile(levelFolder, file)))
        // Sequence sounds get their ids from the running sound system (0 without one).
        tree = trevok::LoadHierarchyFromChunks(name, *record, SequenceSounds());
    // Without a slot-0 shape the result is empty, and HierarchyPtr disposes of the tree.
    if (!tree || !tree->shapes_[0])
        return {};
    VeShape* shape = tree->shapes_[0];
    // The tree keeps slot 0 while the record's deleter releases one reference, so the record needs
    // its own.
    shape->AddRef();
    script::ShapeRef ref = Hold(shape);
    ReadHierarchyFacts(*tree, hotspot, alternateHotspot, ref);
    // When the tree's bounds are valid, they replace the box taken from the slot-0 shape.
    if (tree->boundsValid_) {
        ref.minimum = {tree->minimum_.x, tree->minimum_.y, tree->minimum_.z};
        ref.maximum = {tree->maximum_.x, tree->maximum_.y, tree->maximum_.z};
    }
    // Builds position buffers for every node's shapes, not only slot 0.
    AnyNode(*tree, KeepPositions);
    ref.hasCollision = AnyNode(*tree, [](VeShape& s) { return s.geometry_ != nullptr; });
    // The record now owns the tree and releases it when its last copy goes.
    ref.hierarchy = std::shared_ptr<void>(tree.release(), [](void* p) { static_cast<Hierarchy*>(p)->Release(); });
    return ref;
}

trevok::SequenceSoundSystem* LevelServices::SequenceSounds() const
{
    // May be null when no sound system runs, and then sequence sounds get id 0.
    return SoundSystem::Global();
}

// A hierarchy takes precedence over a lone shape. With neither, there is no object.
VeObject* MakeRoleObject(const script::ShapeRef& ref, bool withBox)
{
    if (ref.hierarchy)
        return VeObject::FromHierarchy(static_cast<Hierarchy*>(ref.hierarchy.get()), withBox);
    if (ref.shape)
        return VeObject::FromShape(static_cast<VeShape*>(ref.shape.get()), withBox);
    return nullptr;
}

Hierarchy* RoleHierarchy(const script::ShapeRef& ref)
{
    return static_cast<Hierarchy*>(ref.hierarchy.get());
}

trevok::CutsceneReceiver& LevelCutsceneRegistry()
{
    // One receiver for the whole program, created on the first call.
    static trevok::CutsceneRegistryReceiver receiver;
    return receiver;
}

void OnLevelStop()
{
    trevok::CutScene::ClearAll();
}

namespace {

// Fails when the file will not load, no level is current or no cutscene receiver is set. Otherwise
// it loads the named specials relative to the level's origin.
bool LoadTrackNow(const LevelServices& services, const std::string& file, const std::string& name)
{
    auto record = trevok::LoadEnvironmentFile(services.levelFolder, file);
    Level* level = Level::Current();
    if (!record || !level || !services.cutscenes)
        return false;
    return trevok::LoadEnvironmentSpecials(*services.cutscenes, *record, name, level->origin_);
}

} // namespace

// Before a level exists this returns false. BuildMap loads every entry of cameraTracks again once
// it has made the level.
bool LevelServices::LoadCameraTrack(const std::string& file, const std::string& name)
{
    RecordServices::LoadCameraTrack(file, name);
    // A track defined ahead of the map waits for the level the map makes.
    return LoadTrackNow(*this, file, name);
}

std::string LevelServices::FindString(std::int32_t id)
{
    // A negative id returns "" without a lookup, and so does an id missing from the table.
    const char* text = id < 0 ? nullptr : StringTable::Global().Find(static_cast<uint32_t>(id));
    return text ? text : "";
}

void LevelServices::DropCollision(script::ShapeRef& ref)
{
    // Resets the slot-0 shape's geometry. The hierarchy pass below resets every node's geometry,
    // since its lambda returns false and so visits every node.
    if (ref.shape)
        static_cast<VeShape*>(ref.shape.get())->geometry_.reset();
    // Objects made from a tree file every part's mesh, so every part lets go.
    if (Hierarchy* tree = RoleHierarchy(ref))
        AnyNode(*tree, [](VeShape& s) {
            s.geometry_.reset();
            return false;
        });
    ref.hasCollision = false;
}

void LevelServices::Warning(const std::string& text)
{
    warnings.push_back(text);
}

void LevelServices::NoLevel(const std::string& reason)
{
    // Only the first reason is kept as the level's failure, but every reason becomes a warning.
    if (noLevelReason.empty())
        noLevelReason = reason;
    Warning(reason);
}

// Server objects are only queued and get id -1. Client objects get increasing ids from
// nextObjectId.
int32_t LevelServices::CreateServerObject(const Placement& p)
{
    serverObjects.push_back(p);
    return -1;
}

int32_t LevelServices::CreateClientObject(const Placement& p)
{
    clientObjects.push_back(p);
    return nextObjectId++;
}

double LevelServices::TicksPerSecond()
{
    return script::GameTicksPerSecond();
}

int32_t LevelServices::LoadSound(const std::string& name)
{
    // The name is recorded even with no sound system, and then 0 is returned, which BuildMap
    // treats as no sound.
    sounds.push_back(name);
    SoundSystem* system = SoundSystem::Global();
    return system ? system->LoadSoundChunks(name) : 0;
}

bool AsksForStaticShadows(const script::ScriptDefinition& map)
{
    // Either shadow field being non-empty is enough.
    return Given(map.FieldText(kShadowObjectRif)) || Given(map.FieldText(kShadowObjectName));
}

void LevelServices::BuildMap(script::ScriptDefinition& map)
{
    RecordServices::BuildMap(map);
    // An incomplete map builds nothing beyond the base call.
    if (!map.IsComplete())
        return;
    const char* fileName = map.FieldText(kFile);
    std::string error;
    auto record = trevok::LoadEnvironmentFile(levelFolder, fileName, &error);
    if (!record) {
        NoLevel(std::string("map: cannot load ") + fileName + (error.empty() ? "" : ": " + error));
        return;
    }
    Level* level = Level::Current();
    // Loading, the camera-track replay and lights happen only when no level is current. A second
    // map reuses that level and reads only its markers.
    if (!level) {
        const auto levelFile = platform::ResolveDataPath(levelFolder, fileName);
        level = levelFile ? LoadLevel(*this, *record, map, *levelFile) : nullptr;
        if (!level)
            return;
        // The level is made current before the track replay, because LoadTrackNow reads
        // Level::Current.
        Level::Current() = level;
        level->RebuildMeshes();
        for (const ShapeRequest& track : cameraTracks)
            LoadTrackNow(*this, track.file, track.name);
        std::vector<std::string> problems;
        float scale = 1;
        trevok::GetEnvironmentScale(scale, *record);
        AddChunkLights(level->Lights(), *record->file_, scale, &problems);
        for (const std::string& p : problems)
            Warning(std::string("map: ") + fileName + ": " + p);
    }
    level->staticShadows_ = AsksForStaticShadows(map);
    // Markers are loaded shifted by minus the level origin, into the frame the level was placed
    // in.
    const Vec3 vector = -level->origin_;

    // The loader already applies the file's environment scale; scaling the
    // markers a second time would shrink them towards the origin.
    std::vector<trevok::ChunkObject> dummies;
    trevok::LoadDummyObjects(dummies, *record, vector);
    level->dummies_.clear();
    for (const auto& d : dummies) {
        const bool sound = d.hasText_ && trevok::SameNameIgnoringCase(Line(d.text_, 0), "Sound");
        level->dummies_.push_back({d.name_, d.position_, d.rotation_, sound});
    }

    for (const auto& d : dummies) {
        if (!d.hasText_ || !trevok::SameNameIgnoringCase(Line(d.text_, 0), "Sound"))
            continue;
        const int32_t sound = LoadSound(Line(d.text_, 1));
        if (sound == 0)
            continue;
        // The sound's own distances and variant pitch, unless the dummy says otherwise.
        EnvironmentalSound& e = EnvironmentalSounds::Append(sound);
        const SoundSystem* system = SoundSystem::Global();
        if (const SoundRecord* own = system ? system->Sound(sound) : nullptr) {
            e.inner = own->inner;
            e.outer = own->outer;
            e.octaves = own->variantPitch;
        }
        e.position = d.position_;
        ApplyAmbientCodes(Line(d.text_, 2), e);
    }

    camera = CameraLimits{};
    if (const auto* d = FindDummy(dummies, map.FieldText(kCameraPlane))) {
        // The plane through the marker, facing along its forward vector.
        Vec3 n = d->rotation_.Rotate(d->first_);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0 && std::isfinite(length)) {
            n = n * (1 / length);
            camera.plane[0] = n.x;
            camera.plane[1] = n.y;
            camera.plane[2] = n.z;
            camera.plane[3] = -(n.x * d->position_.x + n.y * d->position_.y + n.z * d->position_.z);
        }
    }
    camera.maxDistance = static_cast<float>(map.RealValue(kMaxCameraDistance));
    if (const auto* d = FindDummy(dummies, map.FieldText(kMaxFocus)))
        camera.highestFocus = d->position_.y;
    if (const auto* d = FindDummy(dummies, map.FieldText(kMinFocus)))
        camera.lowestFocus = d->position_.y;
    else
        camera.lowestFocus = level->floorHeight_;

    LoadNavigation();

    const auto* mapDefinition = dynamic_cast<const script::MapDefinition*>(&map);
    // A saved game being restored brings its own objects, and only a MapDefinition carries
    // assignments.
    if (restoringSavedGame || !mapDefinition)
        return;
    for (const script::ObjectAssignment* a : mapDefinition->Assignments()) {
        // Team numbers are signed in the script; a negative one has no slot.
        if (a->team < 0 || a->team >= kTeamSlots || !teamSlotInUse[a->team] || !a->role)
            continue;
        // Every dummy with the object's name gets its own object, so repeated names place several
        // objects.
        for (const auto& d : dummies) {
            if (!trevok::SameNameIgnoringCase(d.name_, a->object))
                continue;
            Placement p{script::MakeRoleRecord(*a->role), a->team, d.position_, d.rotation_};
            if (!p.role)
                continue;
            // When both sides run, the variable gets the client id. With only a server running, it
            // gets -1.
            int32_t id = serverRunning ? CreateServerObject(p) : -1;
            if (clientRunning)
                id = CreateClientObject(p);
            if (a->variable)
                SetVariable(*a->variable, static_cast<float>(id));
        }
    }
}

LevelServices* BuildLevelScript(const std::filesystem::path& dataRoot, const std::filesystem::path& script,
                                std::unique_ptr<LevelServices> services)
{
    // The services are installed in the global record tables before compiling, so the build's
    // callbacks reach them, and `s` stays valid while the tables hold them.
    if (!services)
        services = std::make_unique<LevelServices>();
    LevelServices* s = services.get();
    s->levelFolder = dataRoot;
    s->scriptPath = script;
    script::RecordTables::Global().SetServices(std::move(services));
    script::CompileOptions options = script::GameCompileOptions();
    // Kept with the build's warnings, which the session logs once.
    options.sink = nullptr;
    auto result = script::CompileScriptFile(script, script::kLevelScriptMode, options);
    for (const auto& m : result.messages)
        s->warnings.push_back(script::FormatMessage(m));
    // Errors in values only skip those values: the level is built all the same.
    if (!result.list)
        return nullptr;
    // Build progress is passed on as the services' progress percentage.
    result.list->BuildAll([s](int percent) { s->SetProgress(percent); });
    return s;
}

std::string NoMapReason(const std::filesystem::path& script)
{
    return script.string() + ": the level script holds no map";
}

// Returns "" when the script compiles to a list with any map definition. Otherwise it returns the
// first error message if there is one, else a fixed reason.
std::string CheckLevelScript(const std::filesystem::path& script)
{
    script::CompileOptions options = script::GameCompileOptions();
    options.sink = nullptr;
    const auto result = script::CompileScriptFile(script, script::kLevelScriptMode, options);
    // An error is the better reason for a script that yields no map.
    std::string error;
    for (const auto& m : result.messages) {
        if (m.severity == script::Severity::kError) {
            error = script::FormatMessage(m);
            break;
        }
    }
    if (!result.list)
        return error.empty() ? script.string() + ": the level script did not compile" : error;
    for (const auto& definition : *result.list) {
        if (definition->Kind() == script::DefinitionKind::kMap)
            return {};
    }
    return error.empty() ? NoMapReason(script) : error;
}
