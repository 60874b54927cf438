// Every kind's keys: each accepted with its value form, ranges with their
// messages, defaults, required keys, references (none, unsuitable kinds,
// declared-only and abstract targets) and inheritance across kinds.
#include "script_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <cfloat>
#include <climits>
#include <cstdio>

namespace script {
namespace {

using K = DefinitionKind;
using test::Compile;
using test::Lines;
using ::testing::Contains;
using ::testing::Not;

// kAny stands for "no bound" on a real key, and kIntTop and kIntBottom for the limits of an int.
// The out-of-range test only probes a bound that is tighter than these.
constexpr double kAny = DBL_MAX;
constexpr double kIntTop = INT_MAX;
constexpr double kIntBottom = INT_MIN;

// Several key words may share one slot number. For example, "blast" and "blast damage" both write
// slot 39, and messages name it by display.
struct Key {
    const char* word;     // key word as written in a script
    int key;              // slot number
    const char* display;  // name in messages
    char type;            // b(ool) i(nt) r(eal) s(tring) f (reference)
    // Inclusive bounds for 'i' and 'r' keys. Messages quote them when a value is refused.
    double min, max;
    bool required;
    double def;           // default of numbers and booleans
    const char* sample;   // a value the key accepts
    // Whether the word none is accepted as the key's value.
    bool noneOk = false;
    // Kinds a reference key accepts. The first one is used as the sample target.
    std::vector<K> accepts = {};
};

// A boolean's display is always its own word, and its sample is yes.
Key B(const char* w, int k, bool req, double def = 0) { return {w, k, w, 'b', 0, 0, req, def, "yes"}; }
Key I(const char* w, int k, double min, double max, bool req, double def, const char* sample, const char* display = nullptr)
{
    // display falls back to the key word when no other name is given.
    return {w, k, display ? display : w, 'i', min, max, req, def, sample};
}
Key R(const char* w, int k, double min, double max, bool req, double def, const char* sample, const char* display = nullptr)
{
    return {w, k, display ? display : w, 'r', min, max, req, def, sample};
}
Key S(const char* w, int k, bool noneOk, bool req, const char* display = nullptr)
{
    // The sample is the quoted word text, which ExpectValue checks for.
    return {w, k, display ? display : w, 's', 0, 0, req, 0, "\"text\"", noneOk};
}
Key F(const char* w, int k, bool noneOk, bool req, std::vector<K> accepts, const char* display = nullptr)
{
    // References have no sample. Tests use RefName of an accepted kind instead.
    return {w, k, display ? display : w, 'f', 0, 0, req, 0, nullptr, noneOk, std::move(accepts)};
}

struct Kind {
    K kind;
    const char* word;
    std::vector<Key> keys;
    // Used as the base body that Without removes one key from.
    std::string required;  // a body giving every required key
};

// One defined object of each kind, named after its kind, for references.
const std::string kPrelude =
    "shape s_ref { name \"s\" file \"f\" }\n"
    "hierarchy h_ref { name \"h\" file \"f\" }\n"
    "light l_ref (red 1 green 1 blue 1 specular red 0 specular green 0 specular blue 0 range 1)\n"
    "pgenerator pg_ref { type 1 rate 1 x 0 y 0 z 0 red 1 green 1 blue 1 alpha 1 life infinite }\n"
    "projectile p_ref { damage 1 gravity no }\n"
    "character c_ref { walking speed 1 turning speed 1 strength 1 aim 1 sight angle 1 sight range 1 hearing range 1 "
    "aggression 0 }\n"
    "destructibility d_ref { type explode }\n"
    "frag script fs_ref { name \"fs\" }\n"
    "role r_ref { character c_ref light l_ref projectile p_ref identifier \"r\" alpha fogging no per vertex fogging no "
    "destructibility d_ref }\n"
    "frag data fd_ref { role r_ref scale 1 }\n"
    "ammo a_ref { name \"a\" file \"f\" ammo type 1 weapon type 1 round time 1 reload time 1 life timer 1 magazine size 1 "
    "firing speed 1 }\n"
    "ammo info ai_ref { ammo type 1 description 1 ammo name 1 max per slot 1 }\n"
    "camera track ct_ref { name \"c\" file \"f\" }\n"
    "map m_ref { name \"m\" file \"f\" bitmap none camera plane none max camera distance 10 }\n";
// Must equal the number of definitions in kPrelude. CompileKind expects the tested definition at
// exactly this index.
constexpr std::size_t kPreludeObjects = 14;

// Returns the prelude's defined object of each kind. Directories are not compiled with the
// prelude, so they have none.
const char* RefName(K k)
{
    switch (k) {
    case K::kShape: return "s_ref";
    case K::kHierarchy: return "h_ref";
    case K::kLight: return "l_ref";
    case K::kPGenerator: return "pg_ref";
    case K::kProjectile: return "p_ref";
    case K::kCharacter: return "c_ref";
    case K::kDestructibility: return "d_ref";
    case K::kFragScript: return "fs_ref";
    case K::kRole: return "r_ref";
    case K::kFragData: return "fd_ref";
    case K::kAmmo: return "a_ref";
    case K::kAmmoInfo: return "ai_ref";
    case K::kCameraTrack: return "ct_ref";
    case K::kMap: return "m_ref";
    case K::kDirectory: return nullptr;
    }
    // Reached only for a value outside the listed enumerators.
    return nullptr;
}

const std::vector<Kind>& Kinds()
{
    // Slot numbers are shared across kinds, for example red, green and blue are slots 28 to 30 in
    // both light and pgenerator. Samples may be named constants such as splatter or president,
    // which ExpectValue does not compare by number.
    static const std::vector<Kind> kinds = {
        {K::kDirectory, "directory",
         {S("name", 0, false, true), S("file", 1, false, true, "directory"), S("status window", 1, false, true, "directory")},
         "name \"rifs\" file \"rifs\""},
        {K::kShape, "shape", {S("name", 0, false, true), S("file", 1, false, true)}, "name \"n\" file \"f\""},
        {K::kHierarchy, "hierarchy",
         {S("name", 0, false, true), S("file", 1, false, true), S("hotspot", 3, true, false),
          S("alternate hotspot", 4, true, false)},
         "name \"n\" file \"f\""},
        {K::kCameraTrack, "camera track", {S("name", 0, false, true), S("file", 1, false, true)}, "name \"n\" file \"f\""},
        {K::kFragScript, "frag script", {S("name", 0, false, true), B("replace", 88, false, 0)}, "name \"n\""},
        {K::kDestructibility, "destructibility", {I("type", 59, 0, 1, true, 0, "splatter")}, "type explode"},
        {K::kLight, "light",
         {R("red", 28, 0, kAny, true, 0, "0.5"), R("green", 29, 0, kAny, true, 0, "0.5"),
          R("blue", 30, 0, kAny, true, 0, "0.5"), R("specular red", 32, 0, kAny, true, 0, "0.5"),
          R("specular green", 33, 0, kAny, true, 0, "0.5"), R("specular blue", 34, 0, kAny, true, 0, "0.5"),
          R("range", 35, 0, kAny, true, 0, "12")},
         "red 1 green 1 blue 1 specular red 0 specular green 0 specular blue 0 range 1"},
        {K::kProjectile, "projectile",
         {I("damage", 37, kIntBottom, kIntTop, true, 0, "-5"), I("blast damage", 39, 0, kIntTop, false, 0, "7"),
          I("blast", 39, 0, kIntTop, false, 0, "7", "blast damage"), R("blast range", 35, 0, kAny, false, 0, "2.5"),
          R("range", 35, 0, kAny, false, 0, "2.5", "blast range"), R("max range", 40, 0, kAny, false, 196, "50"),
          B("gravity", 46, true), F("hit_light", 26, true, false, {K::kLight}),
          I("sound", 27, 0, 256, false, 3, "256")},
         "damage 1 gravity no"},
        {K::kPGenerator, "pgenerator",
         {I("type", 59, 0, 12, true, 0, "sparks"), R("rate", 61, 0, kAny, true, 0, "20"),
          R("x", 62, -kAny, kAny, true, 0, "-1.5"), R("y", 63, -kAny, kAny, true, 0, "-1.5"),
          R("z", 64, -kAny, kAny, true, 0, "-1.5"), R("red", 28, 0, kAny, true, 0, "0.5"),
          R("green", 29, 0, kAny, true, 0, "0.5"), R("blue", 30, 0, kAny, true, 0, "0.5"),
          R("alpha", 31, 0, 1, true, 0, "1"), R("start scale", 84, 0, kAny, false, 1, "2"),
          R("end scale", 85, 0, kAny, false, 1, "2"), R("particle TTL", 87, 0, kAny, false, 0, "2"),
          R("spin", 86, -kAny, kAny, false, 0, "-0.5")},
         "type 1 rate 1 x 0 y 0 z 0 red 1 green 1 blue 1 alpha 1 life infinite"},
        {K::kFragData, "frag data",
         {F("role", 80, false, true, {K::kRole}), F("replace role", 81, true, false, {K::kRole}),
          S("remove", 82, true, false), I("scale", 83, 1, kIntTop, true, 0, "3"), B("replace", 88, false, 1),
          B("symmetric", 89, false, 0), I("blast damage", 39, 0, kIntTop, false, 0, "7"),
          I("blast", 39, 0, kIntTop, false, 0, "7", "blast damage"), R("blast range", 35, 0, kAny, false, 0, "2.5"),
          R("range", 35, 0, kAny, false, 0, "2.5", "blast range")},
         "role r_ref scale 1"},
        {K::kAmmo, "ammo",
         {S("name", 0, false, true), S("file", 1, false, true), I("ammo type", 18, 0, 16, true, 0, "16"),
          I("weapon type", 19, 0, 15, true, 0, "interface arm"), I("weapon", 19, 0, 15, true, 0, "laser", "weapon type"),
          R("round time", 15, 0, kAny, true, 0, "0.25"), R("reload time", 16, 0, kAny, true, 0, "0.25"),
          I("life timer", 17, 0, kIntTop, true, 0, "9"), I("magazine size", 13, 0, kIntTop, true, 0, "30"),
          I("salvo size", 14, 0, kIntTop, false, 0, "2"), I("sound", 27, 0, 256, false, 3, "laser sound"),
          F("projectile", 10, true, false, {K::kRole}), R("firing speed", 41, 0, kAny, true, 0, "60")},
         "name \"n\" file \"f\" ammo type 1 weapon type 1 round time 1 reload time 1 life timer 1 magazine size 1 "
         "firing speed 1"},
        {K::kAmmoInfo, "ammo info",
         {I("ammo type", 18, 0, 16, true, 0, "napalm"), F("shape", 5, true, false, {K::kShape, K::kHierarchy}),
          I("description", 21, 0, kIntTop, true, 0, "laser pickup"), I("ammo name", 23, 0, kIntTop, true, 0, "5"),
          I("max per slot", 24, 0, kIntTop, true, 0, "90")},
         "ammo type 1 description 1 ammo name 1 max per slot 1"},
        {K::kCharacter, "character",
         {R("walking speed", 11, 0, kAny, true, 0, "2.5"), R("turning speed", 12, 0, kAny, true, 0, "2.5"),
          I("strength", 36, 1, kIntTop, true, 0, "100"), R("aim", 47, 0, kAny, true, 0, "0.5"),
          R("sight angle", 48, 0, 89, true, 0, "89"), R("sight range", 51, 0, kAny, true, 0, "40"),
          R("hearing range", 52, 0, kAny, true, 0, "40"), R("alert radius", 53, 0, kAny, false, 30, "10"),
          R("aggression", 54, 0, 1, true, 0, "0.5"), R("gun yaw angle", 49, 0, 180, false, 60, "180"),
          R("elevation angle", 50, 0, 180, false, 80, "10"), R("radius", 90, 0, kAny, false, 0, "1.5"),
          R("height", 91, 0, kAny, false, 0, "1.5"), R("size", 92, 0, kAny, false, 1, "1.5"),
          R("damage multiplier", 38, 0, kAny, false, 1, "1.5"),
          R("firing speed", 41, 0, kAny, false, 1, "1.5", "shot speed multiplier"),
          R("target cycle time", 42, 0, kAny, false, 3, "1.5"), R("weapon cycle time", 43, 0, kAny, false, 0, "1.5"),
          R("weapon cycle time2", 44, 0, kAny, false, 0, "1.5"), R("alarm delay", 45, 0, kAny, false, 0, "1.5"),
          B("can turn", 55, false, 1), B("vision cone", 56, false, 1), B("alertable", 106, false, 1),
          B("always cpu controlled", 98, false, 0), B("latch trigger", 107, false, 0),
          F("customisation hierarchy", 100, true, false, {K::kHierarchy}),
          F("shadow hierarchy", 101, true, false, {K::kHierarchy}),
          I("weapon", 19, 0, kIntTop, false, kIntTop, "maxim laser"),
          I("weapon type", 19, 0, kIntTop, false, kIntTop, "3", "weapon"),
          I("secondary weapon", 20, 0, kIntTop, false, kIntTop, "epulsar"),
          I("status window u", 57, 0, 1024, false, 0, "1024"), I("status window v", 58, 0, 1024, false, 0, "512"),
          I("description", 21, 0, kIntTop, false, 0, "vell description"),
          I("generation limit", 105, 1, 10, false, 5, "10")},
         "walking speed 1 turning speed 1 strength 1 aim 1 sight angle 1 sight range 1 hearing range 1 aggression 0"},
        {K::kRole, "role",
         {F("character", 9, true, true, {K::kCharacter}),
          F("shape", 5, true, false, {K::kShape, K::kHierarchy, K::kPGenerator}),
          F("inventory shape", 6, true, false, {K::kShape, K::kHierarchy}), F("pgen", 7, true, false, {K::kPGenerator}),
          F("light", 25, true, true, {K::kLight}), F("projectile", 10, true, true, {K::kProjectile}),
          S("identifier", 65, true, true), S("sever point", 66, true, false),
          S("produces", 66, true, false, "sever point"), I("description", 21, 0, kIntTop, false, 0, "285"),
          I("pickup name", 22, 0, kIntTop, false, 0, "health pickup"), I("ai", 67, 0, 100, false, 4, "president"),
          I("armour", 77, 0, 100, false, 0, "100"), I("shields", 78, 0, kIntTop, false, 0, "50"),
          R("recharge rate", 79, -kAny, kAny, false, 0, "-2.5"), B("alpha fogging", 74, true),
          B("per vertex fogging", 75, true),
          F("destructibility", 76, true, true, {K::kDestructibility, K::kFragData, K::kFragScript}),
          B("destination selectable", 93, false, 0), B("frag control", 99, false, 0),
          B("moves on lifts", 95, false, 0), B("hit test ignore", 97, false, 0),
          B("destroy after collection", 94, false, 1), B("status display", 96, false, 1),
          I("limit", 102, 0, kIntTop, false, 0, "4")},
         "character c_ref light l_ref projectile p_ref identifier \"r\" alpha fogging no per vertex fogging no "
         "destructibility d_ref"},
        {K::kMap, "map",
         {S("name", 0, false, true), S("file", 1, false, true), S("bitmap", 2, true, true),
          S("camera plane", 68, true, true), R("max camera distance", 69, 10, 500, true, 0, "500"),
          S("max camera focus height", 70, true, false), S("min camera focus height", 71, true, false),
          S("shadow object rif", 72, true, false), S("shadow object name", 73, true, false),
          I("max vertices per section", 104, 700, 4096, false, 200, "700")},
         "name \"n\" file \"f\" bitmap none camera plane none max camera distance 10"},
    };
    return kinds;
}

// Drops a key's entry from the required body, whichever of its key words
// the body uses (longest first: "weapon type" before "weapon").
std::string Without(const Kind& kind, const Key& key)
{
    // Spaces are added at both ends so that every key word, including the first and last, matches
    // only as a whole word between spaces.
    std::string body = " " + kind.required + " ";
    std::vector<std::string> words;
    for (const Key& k : kind.keys)
        if (k.key == key.key)
            words.push_back(std::string(" ") + k.word + " ");
    // Longer words are tried first, so an alias that contains a shorter alias wins when both could
    // match.
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& word : words) {
        const std::size_t at = body.find(word);
        if (at == std::string::npos)
            continue;
        std::size_t end = at + word.size();
        // A quoted value runs to its closing quote; any other value runs to the next space, so
        // only one-word values are removed whole. For example, removing name from ` name "n" file
        // "f" ` finds the closing quote at index 8 and leaves ` file "f" `.
        if (body[end] == '"')
            end = body.find('"', end + 1) + 1;
        else
            end = body.find(' ', end);
        return body.substr(0, at) + body.substr(end);
    }
    // If the body uses none of the key's words, it comes back unchanged apart from the padding.
    return body;
}

struct Compiled {
    CompileResult result;
    const ScriptDefinition* object = nullptr;  // the definition under test when it was complete
    std::vector<std::string> own;              // messages on the definition's own line
};

// extra goes after the prelude and before the tested definition, so it can declare names that the
// body then uses.
Compiled CompileKind(const Kind& kind, const std::string& body, const std::string& extra = "")
{
    const bool directory = kind.kind == K::kDirectory;
    const std::string before = (directory ? "" : kPrelude) + extra;
    // Directories are compiled in directory-list mode without the prelude. Every other kind is
    // compiled in level-script mode after it.
    Compiled c{Compile(before + kind.word + " t { " + body + " }\n", directory ? kDirectoryListMode : kLevelScriptMode),
               nullptr,
               {}};
    const std::size_t objects = directory ? 0 : kPreludeObjects;
    // Incomplete definitions stay out of the list, so object is set only when the list holds
    // exactly one definition past the prelude.
    if (c.result.list && c.result.list->Count() == objects + 1)
        c.object = &(*c.result.list)[objects];
    // The tested definition sits on the line after all those in before, so its line number is the
    // count of newlines in before plus one.
    const unsigned line = static_cast<unsigned>(std::count(before.begin(), before.end(), '\n')) + 1;
    for (const auto& m : c.result.messages)
        if (m.line == line)
            c.own.push_back(m.text);
    return c;
}

std::string Number(char type, double v)
{
    char buffer[64];
    if (type == 'i')
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(v));
    else
        std::snprintf(buffer, sizeof buffer, "%f", v);
    return buffer;
}

void ExpectValue(const ScriptDefinition& d, const Key& key, const std::string& valueText)
{
    const Slot& s = d.GetSlot(key.key);
    switch (key.type) {
    case 'b': EXPECT_EQ(d.BoolValue(key.key), valueText == "yes"); break;
    case 'r': EXPECT_DOUBLE_EQ(d.RealValue(key.key), std::stod(valueText)); break;
    case 's': ASSERT_NE(d.FieldText(key.key), nullptr); EXPECT_STREQ(d.FieldText(key.key), "text"); break;
    // The value given was RefName of accepts[0], so the referent must be of that kind.
    case 'f': ASSERT_NE(d.ReferenceValue(key.key), nullptr); EXPECT_EQ(d.ReferenceValue(key.key)->Kind(), key.accepts[0]); break;
    case 'i':
        // Named constants are checked by their own test.
        if (valueText[0] == '-' || (valueText[0] >= '0' && valueText[0] <= '9')) {
            EXPECT_EQ(d.IntValue(key.key), std::stoi(valueText));
        }
        break;
    }
    // A value written in the definition's own body is both given and set here, unlike an inherited
    // or default value.
    EXPECT_TRUE(s.given);
    EXPECT_TRUE(s.setHere);
}

// Lets gtest print a Kind parameter by its key word.
void PrintTo(const Kind& c, std::ostream* os) { *os << c.word; }

class KindTest : public ::testing::TestWithParam<Kind> {};

TEST_P(KindTest, RequiredBodyIsComplete)
{
    // With the prelude in place, the required body must give a complete definition without errors.
    const Compiled c = CompileKind(GetParam(), GetParam().required);
    EXPECT_EQ(c.result.errors, 0) << ::testing::PrintToString(Lines(c.result.messages));
    EXPECT_NE(c.object, nullptr);
}

TEST_P(KindTest, EachKeyAcceptsItsValueForm)
{
    const Kind& kind = GetParam();
    for (const Key& key : kind.keys) {
        SCOPED_TRACE(key.word);
        // References name the prelude object of the first accepted kind. Other keys use their
        // sample.
        const std::string value = key.type == 'f' ? RefName(key.accepts[0]) : key.sample;
        // The key's own entry is removed first, so the appended value is not a second value for
        // the same slot.
        const Compiled c = CompileKind(kind, Without(kind, key) + " " + key.word + " " + value);
        EXPECT_EQ(c.result.errors, 0) << ::testing::PrintToString(Lines(c.result.messages));
        ASSERT_NE(c.object, nullptr);
        ExpectValue(*c.object, key, value);
        // Every accepted kind of a reference slot is taken.
        for (K accepted : key.accepts) {
            // Each accepted kind is tried in turn, using the prelude object of that kind.
            const Compiled other = CompileKind(kind, Without(kind, key) + " " + key.word + " " + RefName(accepted));
            ASSERT_NE(other.object, nullptr);
            EXPECT_EQ(other.object->ReferenceValue(key.key)->Kind(), accepted);
        }
    }
}

// The key words' slots carry their types; any key number the kind does not
// declare, and any number outside the keys, reads as an undeclared, empty slot.
TEST_P(KindTest, OnlyDeclaredKeysHaveSlots)
{
    const Kind& kind = GetParam();
    // A fresh definition, created without compiling any script.
    const DefinitionRef d = CreateDefinition(kind.kind);
    std::set<int> declared;
    for (const Key& key : kind.keys)
        declared.insert(key.key);
    int undeclared = 0;
    // Runs from −1 to kKeyCount inclusive, so both ends lie outside the valid key numbers.
    for (int k = -1; k <= kKeyCount; ++k) {
        const Slot& s = d->GetSlot(k);
        if (declared.count(k)) {
            EXPECT_NE(s.type, SlotType::kUndeclared) << k;
            continue;
        }
        // A valid number whose slot has a type, but no word in this table, is counted as neither
        // declared nor undeclared.
        if (k >= 0 && k < kKeyCount && s.type != SlotType::kUndeclared)
            continue; // a slot without a key word
        ++undeclared;
        EXPECT_FALSE(s.hasValue) << k;
        EXPECT_FALSE(s.reference) << k;
        EXPECT_EQ(d->FieldText(k), nullptr) << k;
    }
    // Each kind declares only a small part of the key numbers, so more than half of the probed
    // numbers must read as undeclared.
    EXPECT_GT(undeclared, kKeyCount / 2);
}

// The reference walk that cycle collection uses sees every reference a body
// gives, once each.
TEST_P(KindTest, ReferenceWalkSeesEveryGivenReference)
{
    const Kind& kind = GetParam();
    std::string body;
    std::vector<const Key*> references;
    for (const Key& key : kind.keys)
        if (key.type == 'f') {
            // Every reference key names the prelude object of its first accepted kind.
            body += " " + std::string(key.word) + " " + RefName(key.accepts[0]);
            references.push_back(&key);
        }
    if (references.empty())
        return; // nothing to walk
    Kind rest = kind; // its required body without the reference keys
    for (const Key* key : references)
        rest.required = Without(rest, *key);
    const Compiled c = CompileKind(kind, rest.required + body);
    ASSERT_NE(c.object, nullptr) << ::testing::PrintToString(Lines(c.result.messages));
    // Multisets keep duplicates, so the walk must report each reference once per key. In a role,
    // shape and inventory shape both name s_ref, and s_ref must appear twice in both sets.
    std::multiset<const ScriptDefinition*> seen;
    c.object->ForEachReference([&](ScriptDefinition& target) { seen.insert(&target); });
    std::multiset<const ScriptDefinition*> given;
    for (const Key* key : references)
        given.insert(c.object->ReferenceValue(key->key));
    EXPECT_EQ(seen, given);
}

TEST_P(KindTest, OutOfRangeValuesAreRefused)
{
    const Kind& kind = GetParam();
    for (const Key& key : kind.keys) {
        if (key.type != 'i' && key.type != 'r')
            continue;
        SCOPED_TRACE(key.word);
        const bool integer = key.type == 'i';
        // The widest bounds the key's type allows. A bound equal to them has nothing beyond it to
        // probe.
        const double bottom = integer ? kIntBottom : -kAny;
        const double top = integer ? kIntTop : kAny;
        if (key.min > bottom) {
            // One below the minimum, for example −1 for ai, whose minimum is 0.
            const Compiled c = CompileKind(kind, Without(kind, key) + " " + key.word + " " + Number(key.type, key.min - 1));
            EXPECT_THAT(c.own, Contains("value for '" + std::string(key.display) + "' cannot be less than " +
                                        Number(key.type, key.min)));
            // A required key's refusal leaves the definition incomplete, so there may be no object
            // to inspect.
            if (c.object) {
                EXPECT_FALSE(c.object->GetSlot(key.key).setHere);
            }
        }
        if (key.max < top) {
            const Compiled c = CompileKind(kind, Without(kind, key) + " " + key.word + " " + Number(key.type, key.max + 1));
            EXPECT_THAT(c.own, Contains("value for '" + std::string(key.display) + "' cannot be more than " +
                                        Number(key.type, key.max)));
        }
    }
}

TEST_P(KindTest, DefaultsAndRequiredKeys)
{
    const Kind& kind = GetParam();
    for (const Key& key : kind.keys) {
        SCOPED_TRACE(key.word);
        // The body omits the key entirely, so its default or the required-key check applies.
        const Compiled c = CompileKind(kind, Without(kind, key));
        const std::string assumed = "default value assumed for '" + std::string(key.display) + "'";
        if (key.required) {
            // Leaving out a required key makes the definition incomplete, so it is kept out of the
            // list. Such a key gets an error, not a default warning.
            EXPECT_EQ(c.object, nullptr);
            EXPECT_THAT(c.own, Contains("abstract definition not declared with 'abstract'"));
            EXPECT_THAT(c.own, Not(Contains(assumed)));
            continue;
        }
        ASSERT_NE(c.object, nullptr);
        EXPECT_THAT(c.own, Contains(assumed));
        const Slot& s = c.object->GetSlot(key.key);
        // A default counts as a value but not as given.
        EXPECT_TRUE(s.hasValue);
        EXPECT_FALSE(s.given);
        switch (key.type) {
        case 'b': EXPECT_EQ(c.object->BoolValue(key.key), key.def != 0); break;
        case 'i': EXPECT_EQ(c.object->IntValue(key.key), static_cast<int>(key.def)); break;
        case 'r': EXPECT_DOUBLE_EQ(c.object->RealValue(key.key), key.def); break;
        // Strings and references have no default and read back as null.
        case 's': EXPECT_EQ(c.object->FieldText(key.key), nullptr); break;
        case 'f': EXPECT_EQ(c.object->ReferenceValue(key.key), nullptr); break;
        }
    }
}

TEST_P(KindTest, NoneAndUnsuitableReferences)
{
    const Kind& kind = GetParam();
    for (const Key& key : kind.keys) {
        if (key.type != 'f' && key.type != 's')
            continue;
        SCOPED_TRACE(key.word);
        // Only string and reference keys are probed with none here.
        const Compiled none = CompileKind(kind, Without(kind, key) + " " + key.word + " none");
        const std::string refused = "value for '" + std::string(key.display) + "' cannot be none";
        if (key.noneOk) {
            ASSERT_NE(none.object, nullptr);
            EXPECT_TRUE(none.object->GetSlot(key.key).given);
        } else {
            EXPECT_THAT(none.own, Contains(refused));
        }
        if (key.type != 'f')
            continue;
        // Tries every kind number from 1 upward that the key does not accept, using that kind's
        // prelude object.
        for (int k = 1; k < kKindCount; ++k) {
            const K other = static_cast<K>(k);
            if (std::find(key.accepts.begin(), key.accepts.end(), other) != key.accepts.end())
                continue;
            const Compiled c = CompileKind(kind, Without(kind, key) + " " + key.word + " " + RefName(other));
            EXPECT_THAT(c.own, Contains("value for '" + std::string(key.display) + "' is not a suitable type"))
                << KindWord(other);
        }
    }
}

TEST_P(KindTest, DeclaredOnlyAndAbstractTargets)
{
    const Kind& kind = GetParam();
    for (const Key& key : kind.keys) {
        if (key.type != 'f')
            continue;
        SCOPED_TRACE(key.word);
        const std::string target = KindWord(key.accepts[0]);
        // Declared only: accepted, but the referring definition is incomplete at the end.
        const Compiled declared =
            CompileKind(kind, Without(kind, key) + " " + key.word + " later", "declare " + target + " later\n");
        ASSERT_NE(declared.object, nullptr);
        EXPECT_THAT(Lines(declared.result.messages), Contains(::testing::HasSubstr("incomplete object definition found")));
        // Abstract (defined but incomplete): a warning, and incomplete at the end as well.
        const Compiled abstract =
            CompileKind(kind, Without(kind, key) + " " + key.word + " half", "abstract " + target + " half { }\n");
        EXPECT_THAT(Lines(abstract.result.messages), Contains(::testing::HasSubstr("symbol 'half' is abstract")));
        EXPECT_THAT(Lines(abstract.result.messages), Contains(::testing::HasSubstr("incomplete object definition found")));
    }
}

TEST_P(KindTest, InheritsOnlyFromItsOwnKind)
{
    const Kind& kind = GetParam();
    if (kind.kind == K::kDirectory) {
        // Directories have no other kind to inherit from, so only inheritance within their own
        // kind is checked, in directory mode.
        const auto r = Compile("directory base { " + kind.required + " }\ndirectory t : base { }\n", kDirectoryListMode);
        EXPECT_EQ(r.errors, 0);
        ASSERT_TRUE(r.list);
        EXPECT_EQ(r.list->Count(), 2u);
        return;
    }
    // Every kind except shape inherits from the prelude's shape; shape itself inherits from the
    // hierarchy.
    const char* foreign = kind.kind == K::kShape ? "h_ref" : "s_ref";
    // Confirms the required body alone compiles to a complete definition, so the cross-kind
    // failure below comes from inheritance alone.
    const Compiled refused = CompileKind(kind, kind.required, "");
    ASSERT_NE(refused.object, nullptr);
    const auto cross = Compile(kPrelude + kind.word + " t : " + foreign + " { " + kind.required + " }\n");
    EXPECT_THAT(Lines(cross.messages), Contains(::testing::HasSubstr("cannot inherit from a different type")));
    // The same kind: the child copies every value and is complete with an empty body.
    const auto same = Compile(kPrelude + kind.word + " base { " + kind.required + " }\n" + kind.word + " t : base { }\n");
    EXPECT_EQ(same.errors, 0);
    ASSERT_TRUE(same.list);
    ASSERT_EQ(same.list->Count(), kPreludeObjects + 2);
    const ScriptDefinition& child = (*same.list)[kPreludeObjects + 1];
    for (const Key& key : kind.keys)
        EXPECT_EQ(child.GetSlot(key.key).given, key.required) << key.word;
}

TEST_P(KindTest, KindOnlySuitsItsFileMode)
{
    const Kind& kind = GetParam();
    const bool directory = kind.kind == K::kDirectory;
    // Each kind is compiled in the mode that does not suit it: directories in level-script mode,
    // and all other kinds in directory-list mode.
    const auto r = Compile(std::string(kind.word) + " t { " + (directory ? kind.required : std::string()) + " }\n",
                           directory ? kLevelScriptMode : kDirectoryListMode);
    if (directory) {
        EXPECT_THAT(Lines(r.messages), Contains(::testing::HasSubstr("unsuitable script object type ignored")));
    } else if (r.list) {
        // A kind unsuitable for directory mode adds no definition when a list is produced.
        EXPECT_EQ(r.list->Count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Script, KindTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             // Test names cannot contain spaces, so "frag data" becomes frag_data.
                             std::string name = p.param.word;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Named constants stand for their numbers wherever an integer goes.
TEST(NamedConstantTest, ConstantsEqualTheirNumbers)
{
    const struct {
        const char* word;
        int value;
    } rows[] = {{"big explosion", 6}, {"laser trail", 10}, {"sparks", 12}, {"none needed", 16}, {"enemy grenade launcher", 12},
                {"nanotech dismantler", 15}, {"decoy mine", 3}, {"audio cloak", 5}, {"grenade sound", 16},
                {"president", 17}, {"sight pickup plus description", 226}, {"nanotech dismantler pickup", 13027},
                {"junkpile empty pickup", 7086}, {"explode", 0}, {"splatter", 1}};
    // Each constant is written where projectile damage takes an integer. Damage accepts the whole
    // int range, so every row's number is in range.
    for (const auto& row : rows) {
        const auto r = Compile(std::string("projectile p { gravity no damage ") + row.word + " }\n");
        ASSERT_TRUE(r.list) << row.word;
        ASSERT_EQ(r.list->Count(), 1u) << row.word;
        // Slot 37 is damage, and it must hold the constant's number.
        EXPECT_EQ((*r.list)[0].IntValue(37), row.value) << row.word;
    }
}

} // namespace
} // namespace script
