/*
 * Reads, checks, writes and restores saved games. A file holds a head (level script and companion
 * names, a level-start flag, the unit inventories, and a level state block with its size),
 * followed for a full save by the world: game time, server objects and client replicas as
 * image-plus-state records, item owners, command lines, named values, part names, triggers, doors,
 * camera, fog grid and laser fences. SaveGame fills a File, capturing the world while
 * GameState::Hold parks the server thread, and Write serializes it. Loading goes ReadSave, Parse
 * (Parser, retried with the older trigger layout), then CheckAgainstTheGame while the level still
 * runs; LoadHeld then stops the level and RebuildWorld recreates objects, items and clocks. Other
 * modules add their own parts through the Hooks sections, which save, load and hear of restoring
 * in registration order.
 */
#include "session/saved_game.h"

#include "app/app_time.h"
#include "app/clock.h"
#include "objects/actor.h"
#include "objects/ai.h"
#include "objects/game_object.h"
#include "objects/image_fields.h"
#include "objects/inventory.h"
#include "objects/level_triggers.h"
#include "objects/object_registry.h"
#include "objects/projectile.h"
#include "objects/role_table.h"
#include "objects/server_kinds.h"
#include "objects/typed_objects.h"
#include "platform/os.h"
#include "script/records.h"
#include "session/game_state.h"
#include "session/level_session.h"
#include "session/message_queue.h"
#include "session/save_slots.h"
#include "session/server_objects.h"
#include "session/server_thread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace fs = std::filesystem;

// One process-wide block made on the first call; SaveGame copies it into the file and LoadHeld
// overwrites part of it through TakeLoaded.
LevelStateBlock& LevelStateBlock::Live()
{
    static LevelStateBlock block;
    return block;
}

// The field order here is the file format, and Read mirrors it exactly; Write(File) declares
// LevelStateBlock::kSize as the block's size, so the bytes written here must add up to kSize (16
// wait bytes plus the fields come to 104).
void LevelStateBlock::Write(trevok::ByteWriter& out) const
{
    out.Bytes(waitDeadlines.data(), waitDeadlines.size());
    out.U8(flag16);
    out.U8(flag17);
    out.U8(flag18);
    out.U8(flag19);
    out.U32(word20);
    out.U32(displayMode);
    for (uint32_t w : words28)
        out.U32(w);
    out.U32(word48);
    out.U32(word52);
    out.U32(sunWord56);
    for (float c : sunColour)
        out.F32(c);
    out.U32(sunWord76);
    for (float d : sunDirection)
        out.F32(d);
    out.F32(value92);
    out.U32(levelPhase);
    out.U8(clickWait);
    out.U8(clicked);
    // Two pad bytes close the block; Read skips them without checking their value.
    out.Zeros(2);
}

void LevelStateBlock::Read(trevok::ByteReader& in)
{
    in.Bytes(waitDeadlines.data(), waitDeadlines.size());
    flag16 = in.U8();
    flag17 = in.U8();
    flag18 = in.U8();
    flag19 = in.U8();
    word20 = in.U32();
    displayMode = in.U32();
    for (uint32_t& w : words28)
        w = in.U32();
    word48 = in.U32();
    word52 = in.U32();
    sunWord56 = in.U32();
    for (float& c : sunColour)
        c = in.F32();
    sunWord76 = in.U32();
    for (float& d : sunDirection)
        d = in.F32();
    value92 = in.F32();
    levelPhase = in.U32();
    clickWait = in.U8();
    clicked = in.U8();
    in.Skip(2);
}

// Only the listed fields come from the file: waitDeadlines, flag17, word20, displayMode, words28,
// word48, clickWait and clicked keep their live values.
void LevelStateBlock::TakeLoaded(const LevelStateBlock& stored)
{
    flag16 = stored.flag16;
    flag18 = stored.flag18;
    flag19 = stored.flag19;
    word52 = stored.word52;
    sunWord56 = stored.sunWord56;
    sunColour = stored.sunColour;
    sunWord76 = stored.sunWord76;
    sunDirection = stored.sunDirection;
    value92 = stored.value92;
    // The loading phase marks a load running in this program; a file that
    // stores it would leave the next level without its map objects.
    if (stored.levelPhase != kPhaseLoading)
        levelPhase = stored.levelPhase;
}

namespace SavedGame {
namespace {
using trevok::ByteReader;
using trevok::ByteWriter;

// Server classes. FindClass matches on the tag, OfKindIn on a nonzero kind number (first match
// wins), and ClassOf picks the kind-0 entries by its own tests; Objects requires a stored image to
// be exactly the entry's size.
constexpr ClassInfo kClasses[] = {
    {ClassTag::kPlain, 256, 0, false, false, false},
    {ClassTag::kActor, 440, 0, true, false, false},
    {ClassTag::kUnitActor, 648, 0, true, true, false},
    {ClassTag::kProjectile, 328, 0, false, false, true},
    {ClassTag::kKind5, 272, 5, false, false, false},
    {ClassTag::kKind8, 408, 8, false, false, false},
    {ClassTag::kKind9, 256, 9, false, false, false},
    {ClassTag::kKind10, 280, 10, false, false, false},
    {ClassTag::kKind11, 256, 11, false, false, false},
    {ClassTag::kKind12, 656, 12, true, true, false},
    {ClassTag::kKind13, 656, 13, true, true, false},
    {ClassTag::kKind14, 480, 14, true, false, false},
    {ClassTag::kKind16, 656, 16, true, true, false},
    {ClassTag::kKind17, 456, 17, true, false, false},
};

// The replica counterparts, used by FindReplicaClass, ReplicaClassOf and Objects for the client
// list; order matters for OfKindIn as it does for the server table.
constexpr ClassInfo kReplicaClasses[] = {
    {ClassTag::kReplica, 256, 0, false, false, false},
    {ClassTag::kReplicaMoving, 464, 0, true, false, false},
    {ClassTag::kReplicaUnit, 632, 0, true, true, false},
    {ClassTag::kReplicaProjectile, 320, 0, false, false, true},
    {ClassTag::kReplica5, 272, 5, false, false, false},
    {ClassTag::kReplica8, 416, 8, false, false, false},
    {ClassTag::kReplica9, 280, 9, false, false, false},
    {ClassTag::kReplica10, 272, 10, false, false, false},
    {ClassTag::kReplica11, 304, 11, false, false, false},
    // A chain segment (12) answers to 13 as well: it comes first.
    {ClassTag::kReplica12, 640, 12, true, true, false},
    {ClassTag::kReplica13, 640, 13, true, true, false},
    {ClassTag::kReplica14, 504, 14, true, false, false},
    {ClassTag::kReplica16, 640, 16, true, true, false},
    {ClassTag::kReplica17, 480, 17, true, false, false},
};
// Highest body slot a replica's equipped item may name; server objects are held to kMaxBodySlot
// instead, both passed as StateShape::lastSlot.
constexpr uint32_t kLastReplicaSlot = 12;

// Each stored order takes 36 bytes and each waypoint 16; an order of kind kMoveToWaypoint carries
// one more word after its 36 bytes.
constexpr uint32_t kOrderSize = 36, kWaypointSize = 16, kMoveToWaypoint = 2;
constexpr uint32_t kMaxBodySlot = 31;
// Weapon type + 1 and the ammunition type, as the unit's weapon takes them.
constexpr uint32_t kMaxWeaponType = script::kWeaponTypes, kMaxAmmoType = script::kAmmoTypes - 1;
// Byte offset of a server actor's path state in its image; Objects accepts only 0 through
// kLastPathState.
constexpr size_t kActorPathState = 0x150;
constexpr int32_t kLastPathState = 3;
// A fog side of 4096 gives at most 16,777,216 cells, 64 MiB at four bytes each, which stays under
// kMaxSaveBytes.
constexpr uint32_t kMaxFogSize = 4096;
// Offset in a kind-10 server image of the word that says whether a command file name follows in
// its state.
constexpr size_t kCommandFileWord = 0x10c;
constexpr uint32_t kTextOtherBlockSize = 268;  // the stored state block is not of this build's size

// A carried-item record's fields; the look and shape words are derived
// again from its role.
CarriedItem DecodeItem(std::span<const uint8_t, kItemRecordSize> bytes)
{
    // The reader spans exactly kItemRecordSize bytes, so the fixed field order below must match
    // what CarriedItem::WriteRecord produces.
    ByteReader in(bytes);
    CarriedItem item;
    item.kind = in.I32();
    in.Skip(16);
    item.value = in.I32();
    item.amount = in.I32();
    item.roleId = in.I32();
    item.subtype = in.I32();
    item.id = in.I32();
    item.limit = in.U32();
    item.count = in.U32();
    item.roleLimit = in.I32();
    return item;
}

// A negative role word names a row of the built-in item table.
bool BuiltinRowKnown(int32_t roleWord) { return roleWord > -InventorySnapshot::kBuiltinRows; }

// All seven position and orientation floats must pass ImageField::Sound; Objects applies this to
// actors only.
bool SoundPlacement(const ObjectRecord& record)
{
    const Vec3 p = record.Position();
    const Quaternion q = record.Orientation();
    return std::ranges::all_of(std::array{p.x, p.y, p.z, q.x, q.y, q.z, q.w}, ImageField::Sound);
}

// Every read names its field: a file that ends inside a field says so, and
// a field whose value is wrong says which value it holds.
class Parser {
public:
    // `oldTriggerWords`: the script-name word of each trigger stands where
    // earlier builds wrote it, at the start of the names list.
    Parser(std::span<const uint8_t> bytes, bool oldTriggerWords) : in_(bytes), oldTriggerWords_(oldTriggerWords) {}

    // Only the first message is kept, so a later failure while unwinding cannot hide the real
    // cause; the reader is put into its failed state so in_.Ok() is false afterwards.
    bool FailAt(size_t offset, std::string what)
    {
        if (error_.empty())
            error_ = "offset " + std::to_string(offset) + ": " + std::move(what);
        in_.Fail();
        return false;
    }
    // Uses the reader's current position, which may already be past the field just read; callers
    // that saved the field's start call FailAt instead.
    bool Fail(std::string what) { return FailAt(in_.Position(), std::move(what)); }
    // For example Ends(40, "camera") gives "offset 40: the file ends inside the camera".
    bool Ends(size_t offset, const std::string& what) { return FailAt(offset, "the file ends inside the " + what); }
    const std::string& Error() const { return error_; }
    // A trigger image that earlier builds could have written.
    bool SawOldTriggerWord() const { return sawOldTriggerWord_; }
    // Where the state block's size lies.
    size_t BlockSizeAt() const { return blockSizeAt_; }

    // The offset is taken before the read so the message names where the field starts, not where
    // the reader stopped.
    bool Word(uint32_t& value, const std::string& what)
    {
        const size_t at = in_.Position();
        value = in_.U32();
        return in_.Ok() || Ends(at, what);
    }
    // The bits are taken as they stand; no finiteness check happens here, CameraAndFog checks its
    // own values.
    bool Float(float& value, const std::string& what)
    {
        uint32_t bits = 0;
        if (!Word(bits, what))
            return false;
        value = std::bit_cast<float>(bits);
        return true;
    }
    // A flag stored as a word: 0 or 1.
    bool Flag(bool& value, const std::string& what)
    {
        const size_t at = in_.Position();
        uint32_t word = 0;
        if (!Word(word, what))
            return false;
        // A word of 2 at offset 40 gives "offset 40: level-start flag 2 is not 0 or 1".
        if (word > 1)
            return FailAt(at, what + " " + std::to_string(word) + " is not 0 or 1");
        value = word == 1;
        return true;
    }
    // A count whose records take at least `minSize` bytes each.
    bool Count(uint32_t& count, size_t minSize, const std::string& what)
    {
        const size_t at = in_.Position();
        if (!Word(count, what + " count"))
            return false;
        // The division avoids overflow and stops a huge count before any resize: a count of
        // 1,000,000 with 268-byte records needs 268,000,000 bytes left. A minSize of 0 skips the
        // bound.
        if (minSize != 0 && count > in_.Remaining() / minSize)
            return FailAt(at, what + " count " + std::to_string(count) + " beyond the file");
        return true;
    }
    // CountedString::Read reports its fault through `fault`, and Describe turns it into the
    // message at the string's start offset.
    bool String(std::string& out, const std::string& what, uint32_t maxLength = CountedString::kMaxLength)
    {
        const size_t at = in_.Position();
        CountedString::Fault fault{};
        auto text = CountedString::Read(in_, maxLength, &fault);
        if (!text)
            return FailAt(at, CountedString::Describe(fault, what, maxLength));
        out = std::move(*text);
        return true;
    }
    // A count, then that many strings.
    bool Strings(std::vector<std::string>& out, const std::string& what, uint32_t maxLength = CountedString::kMaxLength)
    {
        uint32_t count = 0;
        // Each string is taken to need at least 5 bytes, which bounds the count before resize
        // allocates.
        if (!Count(count, 5, what))
            return false;
        out.resize(count);
        for (std::string& text : out) {
            if (!String(text, what, maxLength))
                return false;
        }
        return true;
    }
    bool Objects(std::vector<ObjectRecord>& out, bool server);
    bool Head(File& file);
    bool FullWorld(World& world);

private:
    bool Owners(World& world);
    bool Triggers(World& world);
    bool Doors(World& world);
    bool CameraAndFog(World& world);

    ByteReader in_;
    std::string error_;
    bool oldTriggerWords_ = false, sawOldTriggerWord_ = false;
    size_t blockSizeAt_ = 0;
};

// Reads one list of records: image size, image, role, id, then a state block whose length
// StateLength works out from the state bytes and the class.
bool Parser::Objects(std::vector<ObjectRecord>& out, bool server)
{
    const std::string what = server ? "server object" : "client object";
    uint32_t count = 0;
    // The smallest record is the size word, the smallest image in either class table (256 bytes),
    // and the role and id words.
    if (!Count(count, 4 + 256 + 8, what))
        return false;
    // Ids are unique within one list only; the server and client lists get separate sets, so a
    // replica may carry its server object's id.
    std::unordered_set<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        ObjectRecord record;
        const size_t at = in_.Position();
        uint32_t size = 0;
        if (!Word(size, what + " image size"))
            return false;
        // The tag is the image's first word, so an image under 4 bytes cannot say its class.
        if (size < 4)
            return FailAt(at, what + " image size " + std::to_string(size) + " leaves no room for its class tag");
        if (!in_.Has(size))
            return FailAt(at, what + " image size " + std::to_string(size) + " beyond the file");
        auto image = in_.Take(size);
        // The tag is read from the image copy, leaving in_ at the role word that follows the
        // image.
        uint32_t tag = ByteReader(image).U32();
        record.info = server ? FindClass(tag) : FindReplicaClass(tag);
        if (!record.info)
            return Fail(what + " has unknown class tag " + std::to_string(tag));
        // The size must equal the class's exactly, since LoadState and the field offsets read the
        // image by that class's layout.
        if (record.info->size != size)
            return Fail(what + " image of " + std::to_string(size) + " bytes for a class of " +
                        std::to_string(record.info->size));
        record.image.assign(image.begin(), image.end());
        record.roleId = in_.I32();
        record.objectId = in_.U32();
        // Role and id sit right after the image, so an overrun is reported at at + 4 + size, where
        // they begin.
        if (!in_.Ok())
            return Ends(at + 4 + size, what + " record");
        if (record.roleId < -1)
            return Fail(what + " role " + std::to_string(record.roleId) + " out of range");
        // Only a projectile is made without a level role.
        if (record.roleId == -1 && !record.info->projectile)
            return Fail(what + " " + std::to_string(record.objectId) + " has no role");
        // Server ids start at 1; the client's count from 0.
        if ((server && record.objectId == 0) || !ids.insert(record.objectId).second)
            return Fail(what + " id " + std::to_string(record.objectId) + " stored twice or zero");
        if (server && record.info->actor) {
            // Server actors only: the path state is a signed word at kActorPathState in the image
            // and must lie in 0..kLastPathState.
            int32_t path = ByteReader(record.image).At(kActorPathState).I32();
            if (path < 0 || path > kLastPathState)
                return Fail(what + " path state " + std::to_string(path) + " out of range");
        }
        // The side is the signed word at image offset 0x04 and must be below kSides.
        int32_t side = record.Side();
        if (side < 0 || side >= kSides)
            return Fail(what + " side " + std::to_string(side) + " out of range");
        // An actor is placed where its image says before its own fields
        // are read (other kinds may stand outside the world on purpose).
        if (record.info->actor && !SoundPlacement(record))
            return Fail(what + " " + std::to_string(record.objectId) + " placed at no sound position");
        // The state's length is measured on a copy of the reader over the rest of the file, so
        // nothing is consumed until the length is known; a valid length is never 0 because the
        // lead bytes alone are 4 or 8.
        size_t remaining = in_.Remaining();
        ByteReader probe = in_;
        std::span<const uint8_t> tail = probe.Take(remaining);
        std::string why;
        const size_t length = server ? ServerStateLength(tail, *record.info, record.image, &why)
                                     : ReplicaStateLength(tail, *record.info, &why);
        if (length == 0)
            return Fail(what + " " + std::to_string(record.objectId) + " state block: " + why);
        auto state = in_.Take(length);
        record.state.assign(state.begin(), state.end());
        out.push_back(std::move(record));
    }
    return true;
}

// Reads the part every file has; a level-start file ends here and FullWorld is not called for it.
bool Parser::Head(File& file)
{
    if (!String(file.levelScript, "level script name") || !String(file.companion, "companion file name") ||
        !Flag(file.levelStart, "level-start flag"))
        return false;
    InventorySnapshot items;
    std::string why;
    if (!items.Read(in_, &why))
        return Fail(why);
    file.items = items.Units();
    uint32_t blockSize = 0;
    // Kept for Parse, which names this offset when a block of another size makes the later fields
    // fail.
    blockSizeAt_ = in_.Position();
    if (!Word(blockSize, "state block size"))
        return false;
    // Only as much as will be used must be present: for a 96-byte block, 96 bytes; for a 120-byte
    // block, 104 here and the other 16 checked below.
    if (!in_.Has(std::min(blockSize, LevelStateBlock::kSize)))
        return Ends(in_.Position(), "level state block");
    file.storedBlockSize = blockSize;
    // A stored block of another size: its first 104 bytes at most, over
    // the defaults, and the rest skipped.
    std::vector<uint8_t> scratch;
    // Writing a default block fills scratch with kSize bytes, and the stored bytes then cover its
    // front: a 96-byte stored block leaves the last 8 bytes at their defaults, a 120-byte block
    // gives its first 104 and 16 are skipped.
    ByteWriter defaults(scratch);
    LevelStateBlock().Write(defaults);
    auto stored = in_.Take(std::min(blockSize, LevelStateBlock::kSize));
    std::copy(stored.begin(), stored.end(), scratch.begin());
    if (blockSize > LevelStateBlock::kSize) {
        if (!in_.Has(blockSize - LevelStateBlock::kSize))
            return Ends(in_.Position(), "level state block");
        in_.Skip(blockSize - LevelStateBlock::kSize);
    }
    ByteReader block(scratch);
    // Read sees a full kSize block whatever size was stored; LoadHeld compares storedBlockSize to
    // kSize and prints a note when they differ.
    file.block.Read(block);
    return true;
}

// Layout: owner count, the next item id, then for each owner its id, an item count and that many
// records of kItemRecordSize bytes.
bool Parser::Owners(World& world)
{
    uint32_t owners = 0;
    // Each owner takes at least its id and item-count words.
    if (!Count(owners, 8, "item owner") || !Word(world.nextItemId, "next item id"))
        return false;
    std::unordered_set<uint32_t> ownerIds;
    for (uint32_t i = 0; i < owners; ++i) {
        ItemOwner owner;
        const size_t at = in_.Position();
        uint32_t items = 0;
        if (!Word(owner.ownerId, "item owner id") || !Count(items, kItemRecordSize, "carried item"))
            return false;
        // An owner id stored twice would give one inventory two item lists, so it is refused at
        // the owner's offset.
        if (!ownerIds.insert(owner.ownerId).second)
            return FailAt(at, "item owner " + std::to_string(owner.ownerId) + " stored twice");
        owner.items.resize(items);
        for (auto& item : owner.items) {
            const size_t itemAt = in_.Position();
            in_.Bytes(item.data(), item.size());
            // A negative role must name a row of the built-in table, with -kBuiltinRows and below
            // refused; non-negative roles are checked later against the running level by
            // RolesKnown and ReadItem.
            if (const int32_t role = DecodeItem(item).roleId; role < 0 && !BuiltinRowKnown(role))
                return FailAt(itemAt, "item of owner " + std::to_string(owner.ownerId) + " names built-in row " +
                                          std::to_string(-int64_t{role}) + ", beyond the table's " +
                                          std::to_string(InventorySnapshot::kBuiltinRows));
        }
        world.owners.push_back(std::move(owner));
    }
    return true;
}

// Each trigger is a fixed image, a script name when the image says one follows, then a counted
// list of names.
bool Parser::Triggers(World& world)
{
    uint32_t count = 0;
    // The smallest trigger is its image plus the names count word.
    if (!Count(count, kTriggerImageSize + 4, "trigger"))
        return false;
    world.triggers.resize(count);
    for (Trigger& trigger : world.triggers) {
        const size_t at = in_.Position();
        if (!in_.Has(kTriggerImageSize))
            return Ends(at, "trigger image");
        in_.Bytes(trigger.image.data(), trigger.image.size());
        const ByteReader image(trigger.image);
        uint32_t kind = image.At(0).U32();
        if (kind > kLastTriggerKind)
            return FailAt(at, "trigger kind " + std::to_string(kind) + " out of range");
        // Any nonzero word at the names-list position is recorded, which is what lets Parse retry
        // the file with oldTriggerWords set.
        const uint32_t listWord = image.At(kTriggerNamesList).U32();
        sawOldTriggerWord_ = sawOldTriggerWord_ || listWord != 0;
        // The old layout decides by the word at the names list's start, the current one by the
        // word at kTriggerScriptWord; WriteWorld always writes the current one.
        if ((oldTriggerWords_ ? listWord : image.At(kTriggerScriptWord).U32()) != 0) {
            std::string name;
            if (!String(name, "trigger script name"))
                return false;
            trigger.scriptName = std::move(name);
        }
        if (!Strings(trigger.names, "trigger name"))
            return false;
    }
    return true;
}

bool Parser::Doors(World& world)
{
    uint32_t count = 0;
    // The smallest door is its number, polygon count and closed flag, three words.
    if (!Count(count, 12, "door"))
        return false;
    world.doors.resize(count);
    for (Door& door : world.doors) {
        uint32_t polygons = 0;
        if (!Word(door.number, "door number") || !Count(polygons, 4, "door polygon"))
            return false;
        door.polygons.resize(polygons);
        // No per-word check is needed: Count already made sure the polygons fit in what is left.
        for (uint32_t& p : door.polygons)
            p = in_.U32();
        if (!Flag(door.closed, "door closed flag"))
            return false;
    }
    return true;
}

bool Parser::CameraAndFog(World& world)
{
    const size_t at = in_.Position();
    Camera& camera = world.camera;
    // All camera floats are read before one Ok check, since reads past the end leave the reader
    // failed.
    for (float& a : camera.angles)
        a = in_.F32();
    camera.target = {in_.F32(), in_.F32(), in_.F32()};
    camera.distance = in_.F32();
    if (!in_.Ok())
        return Ends(at, "camera");
    // A NaN or infinite angle, target or distance is refused at the camera's start offset.
    for (float v : {camera.angles[0], camera.angles[1], camera.angles[2], camera.target.x, camera.target.y,
                    camera.target.z, camera.distance}) {
        if (!std::isfinite(v))
            return FailAt(at, "camera value not finite");
    }
    const size_t fogAt = in_.Position();
    if (!Word(world.fogSize, "fog grid size"))
        return false;
    if (world.fogSize > kMaxFogSize)
        return FailAt(fogAt, "fog grid size " + std::to_string(world.fogSize) + " above " +
                                 std::to_string(kMaxFogSize));
    // The cell count is taken in 64 bits; even the largest side allowed, 4096, gives 16,777,216
    // cells, checked against the bytes left at four bytes each.
    uint64_t cells = uint64_t{world.fogSize} * world.fogSize;
    if (cells > in_.Remaining() / 4)
        return FailAt(fogAt, "fog grid " + std::to_string(world.fogSize) + " beyond the file");
    world.fogCells.resize(cells);
    for (uint32_t& cell : world.fogCells)
        cell = in_.U32();
    return true;
}

// The field order must match WriteWorld step for step; any change there needs the same change
// here.
bool Parser::FullWorld(World& world)
{
    if (!Float(world.gameTime, "game time") || !Word(world.nextObjectId, "next object id"))
        return false;
    if (!Objects(world.serverObjects, true) || !Objects(world.clientObjects, false))
        return false;
    // Every stored server id must lie below nextObjectId, which MakeServerObjects sets as the
    // registry's next id, so new objects cannot take a restored id.
    for (const ObjectRecord& record : world.serverObjects) {
        if (record.objectId >= world.nextObjectId)
            return Fail("object id " + std::to_string(record.objectId) + " not below the next id");
    }
    if (!Owners(world) || !Strings(world.lines, "command line", kMaxLineLength))
        return false;
    uint32_t count = 0;
    // Each named value takes at least a 5-byte string and a 4-byte float.
    if (!Count(count, 5 + 4, "named value"))
        return false;
    world.namedValues.resize(count);
    for (auto& [name, value] : world.namedValues) {
        if (!String(name, "named value name", kMaxNamedValueLength) || !Float(value, "named value"))
            return false;
    }
    // The count variable is reused for the fences; each fence is two points of three floats, 24
    // bytes.
    if (!Strings(world.partNames, "part name") || !Triggers(world) || !Doors(world) || !CameraAndFog(world) ||
        !Count(count, 24, "laser fence"))
        return false;
    world.fences.resize(count);
    for (Fence& fence : world.fences) {
        // The fence floats need no per-read check because Count ensured 24 bytes each are left.
        fence.start = {in_.F32(), in_.F32(), in_.F32()};
        fence.end = {in_.F32(), in_.F32(), in_.F32()};
    }
    return true;
}

void WriteStrings(ByteWriter& out, const std::vector<std::string>& texts)
{
    out.U32(static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts)
        CountedString::Write(out, text);
}

// Record layout: image size, image, role, id, state; Objects reads them in this order.
void WriteObjects(ByteWriter& out, const std::vector<ObjectRecord>& records)
{
    out.U32(static_cast<uint32_t>(records.size()));
    for (const ObjectRecord& record : records) {
        out.U32(static_cast<uint32_t>(record.image.size()));
        out.Bytes(record.image);
        out.I32(record.roleId);
        out.U32(record.objectId);
        out.Bytes(record.state);
    }
}

void WriteWorld(ByteWriter& out, const World& world)
{
    out.F32(world.gameTime);
    out.U32(world.nextObjectId);
    WriteObjects(out, world.serverObjects);
    WriteObjects(out, world.clientObjects);
    // The owner count comes before the next item id, as Owners reads them.
    out.U32(static_cast<uint32_t>(world.owners.size()));
    out.U32(world.nextItemId);
    for (const ItemOwner& owner : world.owners) {
        out.U32(owner.ownerId);
        out.U32(static_cast<uint32_t>(owner.items.size()));
        for (const auto& item : owner.items)
            out.Bytes(item.data(), item.size());
    }
    WriteStrings(out, world.lines);
    out.U32(static_cast<uint32_t>(world.namedValues.size()));
    for (const auto& [name, value] : world.namedValues) {
        CountedString::Write(out, name);
        out.F32(value);
    }
    WriteStrings(out, world.partNames);
    out.U32(static_cast<uint32_t>(world.triggers.size()));
    for (const Trigger& trigger : world.triggers) {
        // The script word says whether a name follows; a stored word that
        // says so already is kept as it was.
        std::array<uint8_t, kTriggerImageSize> image = trigger.image;
        // The word is rewritten only when it disagrees with having a name: a stored 7 with a name
        // stays 7, a 0 with a name becomes 1, a nonzero word with no name becomes 0.
        if ((ByteReader(image).At(kTriggerScriptWord).U32() != 0) != trigger.scriptName.has_value())
            ByteWriter(std::span<uint8_t>(image).subspan(kTriggerScriptWord)).U32(trigger.scriptName ? 1 : 0);
        out.Bytes(image.data(), image.size());
        if (trigger.scriptName)
            CountedString::Write(out, *trigger.scriptName);
        WriteStrings(out, trigger.names);
    }
    out.U32(static_cast<uint32_t>(world.doors.size()));
    for (const Door& door : world.doors) {
        out.U32(door.number);
        out.U32(static_cast<uint32_t>(door.polygons.size()));
        for (uint32_t p : door.polygons)
            out.U32(p);
        out.U32(door.closed ? 1 : 0);
    }
    for (float a : world.camera.angles)
        out.F32(a);
    out.F32(world.camera.target.x);
    out.F32(world.camera.target.y);
    out.F32(world.camera.target.z);
    out.F32(world.camera.distance);
    out.U32(world.fogSize);
    for (uint32_t cell : world.fogCells)
        out.U32(cell);
    out.U32(static_cast<uint32_t>(world.fences.size()));
    for (const Fence& fence : world.fences) {
        for (const Vec3& v : {fence.start, fence.end}) {
            out.F32(v.x);
            out.F32(v.y);
            out.F32(v.z);
        }
    }
}

// The error pointer may be null; returning false lets callers write return Fail(...).
bool Fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A reason about a saved game, with the file's name before it when known.
std::string Named(std::string_view name, std::string why)
{
    // For example Named("a.sav", "why") gives "a.sav: why", and an empty name leaves the reason
    // alone.
    return name.empty() ? why : std::string(name) + ": " + why;
}

// What a stored object's LoadState refused, with the image word when a
// number in it was the cause.
bool FailDamaged(std::string* error, const char* what, uint32_t id, std::optional<size_t> word)
{
    // With a word of 0x2c this reads "object 17 has a damaged state (image word 0x2c is not a
    // sound number)".
    std::string text = std::string(what) + " " + std::to_string(id) + " has a damaged state";
    if (word) {
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%zx", *word);
        text += std::string(" (image word ") + hex + " is not a sound number)";
    }
    return Fail(error, std::move(text));
}

// Largest saved game read: well above any level's world.
constexpr uint64_t kMaxSaveBytes = 256u << 20;

std::string UnknownRole(const char* what, const ObjectRecord& record)
{
    // Gives, for example, "object 17 has unknown role 40".
    return std::string(what) + " " + std::to_string(record.objectId) + " has unknown role " +
           std::to_string(record.roleId);
}

// Every role the objects and items of a save name is one of the running
// level's (role ids count the same way each time a level is built).
bool RolesKnown(const World& world, std::string* error)
{
    // Negative roles are skipped: -1 marks a projectile with no role, and item built-in rows were
    // checked while parsing.
    const RoleTable& roles = RoleTable::Global();
    // Both object lists are checked with the same loop; the label names which list a failure came
    // from.
    for (const auto& [records, what] : {std::pair{&world.serverObjects, "object"}, {&world.clientObjects, "replica"}}) {
        for (const ObjectRecord& record : *records) {
            if (record.roleId >= 0 && !roles.FindById(record.roleId))
                return Fail(error, UnknownRole(what, record));
        }
    }
    for (const ItemOwner& owner : world.owners) {
        for (const auto& bytes : owner.items) {
            if (const int32_t role = DecodeItem(bytes).roleId; role >= 0 && !roles.FindById(role))
                return Fail(error, "item of owner " + std::to_string(owner.ownerId) + " names unknown role " +
                                       std::to_string(role));
        }
    }
    return true;
}

// What a parsed save asks of the game that can be checked while the running
// level still plays.
bool CheckAgainstTheGame(const File& file, std::string* error)
{
    // The checkLevel hook is optional, and an empty level script skips it.
    Hooks& hooks = GetHooks();
    std::string why;
    if (!file.levelScript.empty() && hooks.checkLevel && !hooks.checkLevel({file.levelScript, file.companion}, &why))
        return Fail(error, "the level " + file.levelScript + " cannot be loaded: " + why);
    const std::string& running = CurrentLevel().script;
    // Same length plus a case-ignoring suffix match amounts to a case-ignoring equality of the two
    // script names.
    const bool runningLevel = Session::IsLevelLoaded() && running.size() == file.levelScript.size() &&
                              EndsWithNoCase(running, file.levelScript);
    // Roles are checked only when the save's level is the running one, and a level-start file,
    // having no world, passes here.
    return !file.world || !runningLevel || RolesKnown(*file.world, error);
}

std::optional<CarriedItem> ReadItem(std::span<const uint8_t, kItemRecordSize> bytes)
{
    CarriedItem item = DecodeItem(bytes);
    // A negative role must be a known built-in row; any other must exist in the running role
    // table, otherwise the item is refused.
    if (item.roleId < 0 ? !BuiltinRowKnown(item.roleId) : RoleTable::Global().FindById(item.roleId) == nullptr)
        return std::nullopt;
    FindLooksAgain(item);
    return item;
}

// A server object or a replica, as the record of the class given.
template <typename Object>
ObjectRecord Capture(const Object& object, const ClassInfo& info)
{
    // The image is zero-filled at the class size before WriteImage fills it, then its first word
    // is set to the class tag, so a reload always finds the tag that matches info.
    ObjectRecord record;
    record.info = &info;
    record.image.assign(record.info->size, 0);
    object.WriteImage(record.image);
    ByteWriter(std::span<uint8_t>(record.image)).U32(static_cast<uint32_t>(record.info->tag));
    record.roleId = object.GetRole() ? object.GetRole()->id : -1;
    record.objectId = object.GetId();
    // SaveState's output becomes the record's state, and its length must be what ServerStateLength
    // or ReplicaStateLength works out on load, or the file will not parse.
    ByteWriter state(record.state);
    object.SaveState(state);
    return record;
}

World CaptureWorld()
{
    World world;
    Hooks& hooks = GetHooks();
    // Without a gameSeconds hook the time is stored as 0.
    world.gameTime = hooks.gameSeconds ? hooks.gameSeconds() : 0.0f;
    ObjectRegistry& registry = ObjectRegistry::Global();
    // Peeked, not taken: saving must not move the registry's id counter.
    world.nextObjectId = registry.PeekNextId();
    for (GameObject* object : registry.Snapshot()) {
        world.serverObjects.push_back(Capture(*object, ClassOf(*object)));
        if (Inventory* inventory = object->GetInventory()) {
            // An owner is stored for each object with an inventory, even one whose saved list ends
            // up empty.
            ItemOwner owner{object->GetId(), {}};
            for (const CarriedItem& item : inventory->Items()) {
                // Items of kind kInitial are left out of the file.
                if (item.kind == ItemKind::kInitial)
                    continue;
                std::vector<uint8_t> bytes;
                item.WriteRecord(bytes);
                auto& record = owner.items.emplace_back();
                std::copy_n(bytes.begin(), record.size(), record.begin());
            }
            world.owners.push_back(std::move(owner));
        }
    }
    // A replica without a role could not be made again on load; only a
    // shot is made without one.
    for (const WorldObject* object : WorldObjectTable::Snapshot()) {
        if (object->GetRole() || object->IsKind(0))
            world.clientObjects.push_back(Capture(*object, ReplicaClassOf(*object)));
    }
    world.nextItemId = static_cast<uint32_t>(CarriedItemIds::Peek());
    // Each registered section adds its own part of the world, in registration order.
    for (const Hooks::Section& section : hooks.sections) {
        if (section.save)
            section.save(world);
    }
    return world;
}

// Makes every stored server object under its stored id; false on the first
// one that cannot be made as stored.
bool MakeServerObjects(const World& world, std::string* error)
{
    // Objects made before a failure stay in the registry; RebuildWorld's caller ends the session
    // then.
    Hooks& hooks = GetHooks();
    ObjectRegistry& registry = ObjectRegistry::Global();
    for (const ObjectRecord& record : world.serverObjects) {
        script::Role* role = nullptr;
        if (record.roleId >= 0 && !(role = RoleTable::Global().FindById(record.roleId)))
            return Fail(error, UnknownRole("object", record));
        // The stored id must be free, since Rekey moves the new object onto it.
        if (registry.Find(record.objectId))
            return Fail(error, "object id " + std::to_string(record.objectId) + " already in use");
        GameObject* object = nullptr;
        if (record.info->projectile) {
            // Made where it flies now; its start and velocity come from the image.
            const uint32_t id = registry.TakeNextId();
            object = hooks.createDynamic ? hooks.createDynamic(record, id)
                                         : new Projectile(record.Side(), role, record.Position(),
                                                          record.Orientation(), 0, 0, 0xFFFFFFFFu, id);
        } else {
            // A negative id means the level object could not be made.
            int32_t id = Server::CreateLevelObject(record.Side(), role, record.Position(), record.Orientation());
            object = id < 0 ? nullptr : registry.Find(static_cast<uint32_t>(id));
        }
        // The new object must be of the stored class and size, since LoadState reads the stored
        // image and state by that class's layout.
        if (!object || object->SizeInBytes() != record.info->size || &ClassOf(*object) != record.info)
            return Fail(error, "object " + std::to_string(record.objectId) + " cannot be made as stored");
        registry.Rekey(*object, record.objectId);
        ByteReader state(record.state);
        // UnsoundWord gives the image offset that made LoadState refuse, when one did.
        if (!object->LoadState(state, record.image))
            return FailDamaged(error, "object", record.objectId, object->UnsoundWord());
    }
    // Set after all objects are made, since making them may advance the counter.
    registry.SetNextId(world.nextObjectId);
    return true;
}

// Makes every stored replica under its stored id, the way the server
// objects are made; the client's id counter goes on from the stored one.
bool MakeReplicas(const World& world, std::string* error)
{
    for (const ObjectRecord& record : world.clientObjects) {
        script::Role* role = nullptr;
        if (record.roleId >= 0 && !(role = RoleTable::Global().FindById(record.roleId)))
            return Fail(error, UnknownRole("replica", record));
        if (WorldObjectTable::FindById(record.objectId))
            return Fail(error, "replica id " + std::to_string(record.objectId) + " already in use");
        WorldObject* object = nullptr;
        // A projectile replica takes a fresh client id that Rekey replaces below; other replicas
        // are made from their role.
        if (record.info->projectile)
            object = new WorldProjectile(record.Side(), role, record.Position(), record.Orientation(), 0, 0, -1,
                                         WorldObjectTable::TakeNextId());
        else
            object = WorldObject::CreateByRole(record.Side(), role, record.Position(), record.Orientation());
        if (!object)
            return Fail(error, "replica " + std::to_string(record.objectId) + " cannot be made as stored");
        // A replica that cannot take its stored class or id is released before failing, so it does
        // not linger in the table.
        if (object->SizeInBytes() != record.info->size || &ReplicaClassOf(*object) != record.info ||
            !WorldObjectTable::Rekey(*object, record.objectId)) {
            object->Release();
            return Fail(error, "replica " + std::to_string(record.objectId) + " cannot be made as stored");
        }
        ByteReader state(record.state);
        if (!object->LoadState(state, record.image))
            return FailDamaged(error, "replica", record.objectId, object->UnsoundWord());
    }
    // Never below a stored replica's id: a new replica must not take one in use.
    uint32_t next = world.nextObjectId;
    // Ids at or above kFirstClientOnlyId do not move the counter: with nextObjectId 50 and stored
    // replicas 12 and 63 (both below that id), next becomes 64.
    for (const ObjectRecord& record : world.clientObjects) {
        if (record.objectId < WorldObjectTable::kFirstClientOnlyId)
            next = std::max(next, record.objectId + 1);
    }
    WorldObjectTable::SetNextId(next);
    return true;
}

// The server object's items, and a copy in its replica's inventory when
// the replica keeps one.
bool GiveItems(const World& world, std::string* error)
{
    // The item id counter is restored before any item is given back.
    CarriedItemIds::Set(static_cast<int32_t>(world.nextItemId));
    for (const ItemOwner& owner : world.owners) {
        GameObject* object = ObjectRegistry::Global().Find(owner.ownerId);
        Inventory* inventory = object ? object->GetInventory() : nullptr;
        if (!inventory)
            return Fail(error, "item owner " + std::to_string(owner.ownerId) + " has no inventory");
        // The replica is found by the owner's server id, relying on replicas keeping their server
        // objects' ids.
        WorldObject* replica = WorldObjectTable::FindById(owner.ownerId);
        Inventory* copy = replica ? replica->GetInventory() : nullptr;
        for (const auto& bytes : owner.items) {
            auto item = ReadItem(bytes);
            if (!item)
                return Fail(error, "item of owner " + std::to_string(owner.ownerId) + " names an unknown role");
            // The same decoded item goes to the server inventory and, when present, the replica's
            // copy.
            inventory->Restore(*item);
            if (copy)
                copy->Restore(*item);
        }
    }
    return true;
}

// An actor wearing the untracked module leaves no noises to follow; one
// that only carries it is tracked like any other. Run once the objects are
// active: a squad unit's activation files it anew.
void DropUntrackedOwnersTrackers()
{
    // Runs over a snapshot, since RemoveFor may change the trackers while the registry is walked.
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        if (object->IsActor() && static_cast<const Actor*>(object)->WearsUntrackedModule())
            ObjectTrackers::RemoveFor(*object);
    }
}

// While a full load rebuilds the world: no pick-up spawns what the save
// brings back, and the console skips waits and world-changing lines.
class RestoringScope {
public:
    // Constructing turns restoring on for ServerKinds and every section, and destruction turns it
    // off, so an early return from RebuildWorld still ends it.
    RestoringScope() { Tell(true); }
    ~RestoringScope() { Tell(false); }
    RestoringScope(const RestoringScope&) = delete;
    RestoringScope& operator=(const RestoringScope&) = delete;

private:
    static void Tell(bool on)
    {
        ServerKinds::SetRestoring(on);
        for (const Hooks::Section& section : GetHooks().sections) {
            if (section.restoring)
                section.restoring(on);
        }
    }
};

// Everything after the running level stopped; false leaves a partial world
// that the caller ends.
bool RebuildWorld(const File& file, std::string* error)
{
    // Steps run in a fixed order: level, server objects, replicas, items, references, sections,
    // queues, clocks, activation.
    Hooks& hooks = GetHooks();
    const World& world = *file.world;
    std::string why;
    // A missing loadLevel hook skips loading; the hook's reason, when given, goes on a second
    // line.
    if (hooks.loadLevel && !hooks.loadLevel(CurrentLevel(), &why))
        return Fail(error, "the level " + file.levelScript + " did not load" + (why.empty() ? "" : "\n" + why));
    // Replicas come after server objects and items after both, since GiveItems finds each owner
    // and its replica by id.
    if (!MakeServerObjects(world, error) || !MakeReplicas(world, error) || !GiveItems(world, error))
        return false;
    // Every reference is resolved before any object runs.
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        // Any AfterLoad failure stops the load, so no object runs with an unresolved reference.
        if (!object->AfterLoad())
            return Fail(error, "object " + std::to_string(object->GetId()) + " refers to a missing object or role");
    }
    // One snapshot serves both the fix-up pass and activation at the end.
    const std::vector<WorldObject*> replicas = WorldObjectTable::Snapshot();
    for (WorldObject* replica : replicas)
        replica->FixUpAfterLoad();
    for (const Hooks::Section& section : hooks.sections) {
        // A section without a load hook is skipped; one whose hook returns false fails the load.
        if (section.load && !section.load(world))
            return Fail(error, "the level state could not be restored");
    }
    // What making the objects told the client is the save's already.
    ServerToClientQueue.Clear();
    CommandFileQueue.Clear();
    // Both clocks go on from the saved time: the replicas advance by the
    // client's, and the server objects' saved times (reloads, orders, the
    // next refresh) are on the server's.
    const uint64_t savedTicks = WorldObject::SecondsToTicks(world.gameTime);
    AppTime::SetGameTime(static_cast<int64_t>(savedTicks));
    Server::ServerClock().SetTicks(savedTicks);
    // Each server object goes on from its own saved clock: activated at 0,
    // its first pass would take the whole saved time as one step.
    for (GameObject* object : ObjectRegistry::Global().Snapshot()) {
        // Activate overwrites these two fields, so they are saved first and put back after it.
        const uint64_t previous = object->previous_;
        const float last = object->lastUpdate_;
        object->Activate(object->now_, object->nowSeconds_);
        object->previous_ = previous;
        object->lastUpdate_ = last;
    }
    DropUntrackedOwnersTrackers();
    for (WorldObject* replica : replicas)
        replica->ActivateLoaded();
    return true;
}
} // namespace

// The level names live in the session; setting them here is what the level hooks later read.
LevelNames& CurrentLevel() { return Session::Names(); }

Hooks& GetHooks()
{
    // One hook set for the process, built on first use.
    static Hooks hooks;
    return hooks;
}

// Sections run in the order they were added, for saving, loading and restoring alike.
void AddSection(Hooks::Section section) { GetHooks().sections.push_back(std::move(section)); }

std::optional<std::vector<uint8_t>> ReadSave(std::string_view name, std::string* error)
{
    // PathOf refuses names holding a separator, "." or "..", so a read never leaves the saves
    // folder.
    fs::path path = SavedGames::PathOf(name);
    if (path.empty()) {
        Fail(error, std::string(name) + ": not a saved-game name");
        return std::nullopt;
    }
    // The whole file is read with kMaxSaveBytes (268,435,456 bytes) as the upper bound.
    return platform::ReadWholeFile(path, kMaxSaveBytes, error);
}

namespace {
const ClassInfo* FindIn(std::span<const ClassInfo> classes, uint32_t tag)
{
    // Linear search; the first entry with the tag wins.
    for (const ClassInfo& info : classes) {
        if (static_cast<uint32_t>(info.tag) == tag)
            return &info;
    }
    return nullptr;
}

// The class kept for the object's own kind number; null for the kinds
// told apart otherwise.
template <typename Object>
const ClassInfo* OfKindIn(std::span<const ClassInfo> classes, const Object& object)
{
    // Entries of kind 0 are skipped; the first kind the object answers to wins, which is why 12
    // comes before 13 in the replica table.
    for (const ClassInfo& info : classes) {
        if (info.kind != 0 && object.IsKind(info.kind))
            return &info;
    }
    return nullptr;
}
} // namespace

const ClassInfo* FindClass(uint32_t tag) { return FindIn(kClasses, tag); }

const ClassInfo& ClassOf(const GameObject& object)
{
    // The first test that holds picks the class, so an object that is both a unit and an actor
    // gets kUnitActor. The looked-up tags are in kClasses, so dereferencing is sound.
    if (const ClassInfo* info = OfKindIn(kClasses, object))
        return *info;
    if (object.IsProjectile())
        return *FindClass(static_cast<uint32_t>(ClassTag::kProjectile));
    if (object.IsUnit())
        return *FindClass(static_cast<uint32_t>(ClassTag::kUnitActor));
    if (object.IsActor())
        return *FindClass(static_cast<uint32_t>(ClassTag::kActor));
    // Anything not matched above is stored as the plain class, the table's first entry.
    return kClasses[0];
}

const ClassInfo* FindReplicaClass(uint32_t tag) { return FindIn(kReplicaClasses, tag); }

const ClassInfo& ReplicaClassOf(const WorldObject& object)
{
    // Same order of tests as ClassOf; a kind-0 replica is stored as the projectile class.
    if (const ClassInfo* info = OfKindIn(kReplicaClasses, object))
        return *info;
    if (object.IsKind(0))
        return *FindReplicaClass(static_cast<uint32_t>(ClassTag::kReplicaProjectile));
    if (object.IsUnit())
        return *FindReplicaClass(static_cast<uint32_t>(ClassTag::kReplicaUnit));
    if (object.IsMobile())
        return *FindReplicaClass(static_cast<uint32_t>(ClassTag::kReplicaMoving));
    return kReplicaClasses[0];
}

namespace {
// What a server object's state and a client replica's state differ in; the
// rest of the walk is one.
struct StateShape {
    size_t leadBytes;      // the lead words before the class parts
    uint32_t lastSlot;     // highest body slot a held item may name
    bool paths;            // the actor's destination and two waypoint lists follow its orders
    bool commandFile;      // a command file name follows the projectile part
};

// Walks the state without keeping anything and returns how many bytes it takes, or 0 with `why`
// set. A plain server actor with one equipped slot, two orders of kind 1 and empty waypoint lists
// takes 8 + 12 + 76 + 4 + 8 = 108 bytes.
size_t StateLength(std::span<const uint8_t> state, const ClassInfo& info, const StateShape& shape, std::string* why)
{
    ByteReader in(state);
    // Returns 0, the value every refusal gives, after storing the reason when the caller asked for
    // one.
    auto refuse = [why](std::string what) -> size_t {
        if (why)
            *why = std::move(what);
        return 0;
    };
    // A count whose records fit in what is left; `bad` says why not.
    std::string bad;
    auto count = [&](size_t minSize, const char* what) -> std::optional<uint32_t> {
        uint32_t n = in.U32();
        if (!in.Ok())
            bad = std::string("the file ends inside its ") + what + " count";
        else if (n > in.Remaining() / minSize)
            bad = std::string(what) + " count " + std::to_string(n) + " beyond the file";
        else
            return n;
        return std::nullopt;
    };
    // For example above("body slot", 40, 31) gives "body slot 40 above 31".
    auto above = [](const char* what, uint32_t value, uint32_t last) {
        return std::string(what) + " " + std::to_string(value) + " above " + std::to_string(last);
    };
    // Skips and reads may run past the end; the reader then stays failed and the final Ok check
    // refuses the state.
    in.Skip(shape.leadBytes);
    if (info.actor) {
        // Each equipped slot is two words, the second being the body slot checked below.
        auto slots = count(8, "equipped slot");
        if (!slots)
            return refuse(bad);
        for (uint32_t i = 0; i < *slots; ++i) {
            in.U32();
            if (uint32_t slot = in.U32(); slot > shape.lastSlot)
                return refuse(above("body slot", slot, shape.lastSlot));
        }
        auto orders = count(kOrderSize, "order");
        if (!orders)
            return refuse(bad);
        for (uint32_t i = 0; i < *orders; ++i) {
            // The kind is the first of the order's 36 bytes; the rest are skipped before it is
            // checked.
            uint32_t kind = in.U32();
            in.Skip(kOrderSize - 4);
            if (kind > static_cast<uint32_t>(kMaxOrderKind))
                return refuse(above("order kind", kind, kMaxOrderKind));
            if (kind == kMoveToWaypoint)
                in.U32();
        }
        if (shape.paths) {
            in.U32();  // destination polygon + 1
            for (const char* list : {"waypoint", "second waypoint"}) {
                auto waypoints = count(kWaypointSize, list);
                if (!waypoints)
                    return refuse(bad);
                // Waypoint bytes are skipped unread; size_t keeps the product from overflowing 32
                // bits.
                in.Skip(size_t{*waypoints} * kWaypointSize);
            }
        }
    }
    if (info.unit) {
        uint32_t weapon = in.U32();
        uint32_t ammo = in.U32();
        // Both limits are taken from the script's weapon and ammunition counts.
        if (weapon > kMaxWeaponType)
            return refuse(above("weapon type + 1", weapon, kMaxWeaponType));
        if (ammo > kMaxAmmoType)
            return refuse(above("ammunition type", ammo, kMaxAmmoType));
        in.Skip(8);  // weapon item and target, id + 1
    }
    if (info.projectile)
        in.Skip(4);
    if (shape.commandFile) {
        CountedString::Fault fault{};
        // The name is read only to learn its length and whether it is well formed.
        if (!CountedString::Read(in, CountedString::kMaxLength, &fault))
            return refuse(CountedString::Describe(fault, "command file name"));
    }
    // Only kind 8 carries a rider list of one word each.
    if (info.kind == 8) {
        auto riders = count(4, "rider");
        if (!riders)
            return refuse(bad);
        in.Skip(size_t{*riders} * 4);
    }
    // The position reached is the state's length, and it is never 0 since the lead bytes are
    // always skipped.
    return in.Ok() ? in.Position() : refuse("the file ends inside it");
}
} // namespace

size_t ReplicaStateLength(std::span<const uint8_t> state, const ClassInfo& info, std::string* why)
{
    // The lead word is the shown role + 1.
    return StateLength(state, info, {.leadBytes = 4, .lastSlot = kLastReplicaSlot, .paths = false, .commandFile = false},
                       why);
}

// The side is the signed word at image offset 0x04, right after the class tag.
int32_t ObjectRecord::Side() const { return ByteReader(image).At(0x04).I32(); }

Vec3 ObjectRecord::Position() const
{
    // Three floats from offset 0x08.
    ByteReader in = ByteReader(image).At(0x08);
    return {in.F32(), in.F32(), in.F32()};
}

Quaternion ObjectRecord::Orientation() const
{
    // Four floats from offset 0x14.
    ByteReader in = ByteReader(image).At(0x14);
    return {in.F32(), in.F32(), in.F32(), in.F32()};
}

size_t ServerStateLength(std::span<const uint8_t> state, const ClassInfo& info, std::span<const uint8_t> image,
                         std::string* why)
{
    // The lead words are the replacement role and the held object, resolved
    // after loading. A kind-10 object's command file name follows when its
    // image's word at 0x10c says it has one.
    const bool commandFile = info.kind == 10 && ByteReader(image).At(kCommandFileWord).U32() != 0;
    return StateLength(state, info, {.leadBytes = 8, .lastSlot = kMaxBodySlot, .paths = true, .commandFile = commandFile},
                       why);
}

// The head is always written; the world follows only for a full save that has one. The block size
// written is always kSize.
std::vector<uint8_t> Write(const File& file)
{
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    CountedString::Write(out, file.levelScript);
    CountedString::Write(out, file.companion);
    out.U32(file.levelStart ? 1 : 0);
    InventorySnapshot::WriteUnits(out, file.items);
    out.U32(LevelStateBlock::kSize);
    file.block.Write(out);
    if (!file.levelStart && file.world)
        WriteWorld(out, *file.world);
    return bytes;
}

bool Parse(std::span<const uint8_t> bytes, File& out, std::string* error, std::string_view name)
{
    // One parse attempt; it returns an empty string on success, else the reason, and reports
    // through sawOld whether any trigger held an old-layout word.
    auto parse = [bytes](bool oldTriggerWords, File& file, bool& sawOld) -> std::string {
        Parser parser(bytes, oldTriggerWords);
        const bool head = parser.Head(file);
        // A level-start file has no world; a full one gets a fresh world emplaced and filled.
        const bool parsed = head && (file.levelStart || parser.FullWorld(file.world.emplace()));
        sawOld = parser.SawOldTriggerWord();
        if (parsed)
            return {};
        // A block of another size moves every field after it: that size is
        // the fault to name, the field that then failed only its sign.
        if (head && file.storedBlockSize != LevelStateBlock::kSize)
            return "offset " + std::to_string(parser.BlockSizeAt()) + ": state block size " +
                   std::to_string(file.storedBlockSize) + " is not " + std::to_string(LevelStateBlock::kSize) +
                   " (the full save read past it fails at " + parser.Error() + ")";
        return parser.Error();
    };
    File file;
    bool sawOld = false;
    // The current layout is tried first. The older one is tried only when that failed and some
    // trigger showed a nonzero names-list word, and if it fails too the first reason is the one
    // reported.
    std::string why = parse(false, file, sawOld);
    // Earlier builds put each trigger's script-name word at the start of its
    // names list: a file that reads only that way is one of theirs.
    if (!why.empty() && sawOld) {
        File old;
        if (parse(true, old, sawOld).empty()) {
            file = std::move(old);
            why.clear();
        }
    }
    if (!why.empty())
        return Fail(error, Named(name, why));
    out = std::move(file);
    return true;
}

bool Check(std::span<const uint8_t> bytes, File& out, std::string* error, std::string_view name)
{
    // Parse names the file in its message; the game check's reason is named here the same way.
    if (!Parse(bytes, out, error, name))
        return false;
    std::string why;
    return CheckAgainstTheGame(out, &why) || Fail(error, Named(name, why));
}

namespace {
// The load inside the hand-over; `startTicks` is set once a full load
// rebuilt the world.
bool LoadHeld(std::span<const uint8_t> bytes, std::string* error, std::optional<uint64_t>& startTicks)
{
    File file;
    // No name is passed, so the error stays unprefixed; Load adds the name once.
    if (!Check(bytes, file, error))
        return false;
    LevelNames& level = CurrentLevel();
    // The level names are set before the level is stopped and rebuilt, since the hooks read them
    // through CurrentLevel.
    level.script = file.levelScript;
    level.companion = file.companion;
    InventorySnapshot::Global().Set(file.items);
    // A block of another size was read over defaults; the player is told through the session's
    // print and text hooks when both are set.
    if (file.storedBlockSize != LevelStateBlock::kSize) {
        const SessionHooks& session = Session::Hooks();
        if (session.print && session.text)
            session.print(session.text(kTextOtherBlockSize));
    }
    LevelStateBlock::Live().TakeLoaded(file.block);
    Hooks& hooks = GetHooks();
    // A level-start file ends the session and opens the briefing; no world is rebuilt and
    // startTicks stays unset, so Load skips the handshake.
    if (file.levelStart) {
        EndSession();
        if (hooks.enterBriefing)
            hooks.enterBriefing(1);
        return true;
    }
    // The hold lasts to the end of the function, covering the stop, the rebuild and the clean-up
    // after a failure.
    GameState::Hold hold;
    // A full load always replaces the running level, whatever the stored phase.
    if (hooks.stopLevel)
        hooks.stopLevel();
    uint32_t& phase = LevelStateBlock::Live().levelPhase;
    const uint32_t running = phase;  // as saved
    // The loading phase is set only while the rebuild runs; TakeLoaded never takes it from a file.
    phase = LevelStateBlock::kPhaseLoading;
    bool rebuilt = false;
    {
        RestoringScope restoring;
        rebuilt = RebuildWorld(file, error);
    }
    // Either way the load is over: a failed one must not leave the next
    // level start thinking a save is being restored.
    phase = running;
    if (rebuilt) {
        // Setting startTicks is how Load learns the world was rebuilt and the other players must
        // be told.
        startTicks = WorldObject::SecondsToTicks(file.world->gameTime);
        return true;
    }
    // A failed rebuild leaves a partial world, so the level is stopped and the session ended.
    if (hooks.stopLevel)
        hooks.stopLevel();
    EndSession();
    return false;
}
} // namespace

bool Load(std::span<const uint8_t> bytes, std::string* error, std::string_view name)
{
    std::string why;
    // With no error pointer the reason still lands in a local, so LevelNotLoaded always gets a
    // message.
    std::string& reason = error ? *error : why;
    // Taken before loading, so a session that the failed load ended can be told from one that was
    // never running.
    const bool running = Session::IsStarted();
    std::optional<uint64_t> startTicks;
    if (!LoadHeld(bytes, &reason, startTicks)) {
        reason = Named(name, reason);
        // A load that stopped the running level and could not build the
        // saved one ended the session: the player is not left in it.
        if (running && !Session::IsStarted())
            LevelNotLoaded(reason, false);
        return false;
    }
    Hooks& hooks = GetHooks();
    // The handshake runs only after a full load; a missing hook counts as agreement.
    if (!startTicks || !hooks.handshake || hooks.handshake(*startTicks))
        return true;
    // The others refused the loaded game, so it is stopped and the session ended as after a failed
    // load.
    reason = Named(name, "the other players did not start the loaded game");
    if (hooks.stopLevel)
        hooks.stopLevel();
    EndSession();
    LevelNotLoaded(reason, false);
    return false;
}
} // namespace SavedGame

bool SaveGame(const char* name, int full, std::string* error)
{
    using namespace SavedGame;
    // A null name is taken as empty, and PathOf decides whether it names a save.
    fs::path path = SavedGames::PathOf(name ? name : "");
    if (path.empty()) {
        Fail(error, std::string(name ? name : "") + ": not a saved-game name");
        return false;
    }
    File file;
    file.levelScript = CurrentLevel().script;
    file.companion = CurrentLevel().companion;
    // A zero `full` stores a level-start file with the head only; anything else captures the
    // world.
    file.levelStart = full == 0;
    file.items = InventorySnapshot::Global().Units();
    // The file gets a copy of the live block, taken when the save starts.
    file.block = LevelStateBlock::Live();
    if (full) {
        // The server thread is parked while its tables are read.
        GameState::Hold hold;
        file.world = CaptureWorld();
    }
    std::vector<uint8_t> bytes = Write(file);
    std::error_code ec;
    // The folder is made on demand; its error goes into ec and is not looked at, and the result
    // returned is the write's.
    fs::create_directories(path.parent_path(), ec);
    return platform::WriteWholeFile(path, bytes.data(), bytes.size(), error);
}

bool SavePlayedGame(const char* name, std::string* error)
{
    // Without a loaded level there is no world to capture, so nothing is written.
    if (!Session::IsLevelLoaded()) {
        SavedGame::Fail(error, std::string(name ? name : "") + ": no level is loaded, so there is nothing to save");
        return false;
    }
    // A played game is always saved in full.
    return SaveGame(name, 1, error);
}

bool LoadSavedGame(const char* name, std::string* error)
{
    const std::string file = name ? name : "";
    // The name is kept so Load can put it before any failure message.
    auto bytes = SavedGame::ReadSave(file, error);
    return bytes && SavedGame::Load(*bytes, error, file);
}
