// Definition objects and the name tables: values given once, inheritance,
// defaults, use clauses of maps and the life clause of particle generators.
#include "script_test_support.h"

#include "script/name_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

namespace script {
namespace {

using test::Compile;
using test::Lines;
using ::testing::Contains;
using ::testing::Not;

// A role body giving every key a role requires, with none for each reference, so it compiles
// complete on its own. Scripts put it first, so the definitions after it sit on the script's
// second line and later roles can inherit from r. It leaves ai out, so ai keeps its default of 4.
const std::string kRole =
    "role r { character none light none projectile none identifier none alpha fogging no per vertex fogging no "
    "destructibility none }\n";
// The keys a map requires, without braces, so a test can splice extra clauses after them. A max
// camera distance of 10 is the lowest value that key accepts.
const std::string kMapKeys = "name \"m\" file \"f\" bitmap none camera plane none max camera distance 10";

// Messages carry script line numbers counted from 1. Texts come back in the order they were
// reported; a line with no messages gives an empty vector.
std::vector<std::string> OnLine(const CompileResult& r, unsigned line)
{
    std::vector<std::string> out;
    for (const auto& m : r.messages)
        if (m.line == line)
            out.push_back(m.text);
    return out;
}

// The hash adds the upper-cased character codes, so an empty name sums to 0. "ab" gives 65 + 66 =
// 131, the same as "AB", "Ab" or "ba".
TEST(NameHashUpperTest, SumsUpperCasedCharacters)
{
    EXPECT_EQ(NameHashUpper(""), 0);
    EXPECT_EQ(NameHashUpper("ab"), 'A' + 'B');
    EXPECT_EQ(NameHashUpper("Ab"), NameHashUpper("aB"));
    EXPECT_EQ(NameHashUpper("z_1"), 'Z' + '_' + '1');
}

// "rifle", "Rifle" and "lifer" have equal upper-case sums, so all three land in one bucket. Find
// must still tell them apart by exact text.
TEST(NameTableTest, CaseAndAnagramsShareABucketButStayApart)
{
    SymbolTable table;
    // Each row has a different kind, so comparing kinds after Find proves that each name returns
    // its own entry and not a bucket neighbour.
    const struct {
        const char* name;
        DefinitionKind kind;
    } rows[] = {{"rifle", DefinitionKind::kShape}, {"Rifle", DefinitionKind::kLight}, {"lifer", DefinitionKind::kRole}};
    for (const auto& row : rows)
        table.Insert(row.name, CreateDefinition(row.kind));
    EXPECT_EQ(SymbolTable::Bucket("rifle"), SymbolTable::Bucket("Rifle"));
    EXPECT_EQ(SymbolTable::Bucket("rifle"), SymbolTable::Bucket("lifer"));
    for (const auto& row : rows) {
        const DefinitionRef* found = table.Find(row.name);
        // The pointer is checked and then the reference it points to, since an entry could exist
        // and hold an empty reference.
        ASSERT_TRUE(found && *found) << row.name;
        EXPECT_EQ(KindWord((*found)->Kind()), KindWord(row.kind)) << row.name;
    }
    // The bucket ignores case, but the match does not: no entry is spelled "RIFLE".
    EXPECT_EQ(table.Find("RIFLE"), nullptr);
    EXPECT_EQ(table.Count(), 3);
    table.Clear();
    EXPECT_EQ(table.Find("rifle"), nullptr);
    EXPECT_EQ(table.Count(), 0);
}

// A second entry of a name hides the first; removing the newest shows the one
// it hid, and names removed and added again keep every other name findable,
// through the table's growth.
TEST(NameTableTest, NewestEntryHidesOlderAndRemovalShowsItAgain)
{
    // The entries hold vectors of text lines, and Count counts entries rather than distinct names.
    MacroTable table;
    auto body = [](const std::string& text) { return std::vector<std::string>{text}; };
    // Returns the first line of the newest body for the name, or the marker "(none)" when nothing
    // is found; no body stored in this test uses that text.
    auto text = [&](std::string_view name) -> std::string {
        const auto* found = table.Find(name);
        return found ? found->at(0) : std::string("(none)");
    };
    EXPECT_EQ(text("A"), "(none)") << "an empty table";
    // Removing from an empty table is a no-op and must not push the count below zero.
    table.Remove("A");
    EXPECT_EQ(table.Count(), 0);
    table.Insert("A", body("first"));
    table.Insert("A", body("second"));
    EXPECT_EQ(text("A"), "second");
    // Both entries of "A" are counted, because the second hides the first instead of replacing it.
    EXPECT_EQ(table.Count(), 2);
    table.Remove("A");
    EXPECT_EQ(text("A"), "first");
    table.Remove("A");
    EXPECT_EQ(text("A"), "(none)");
    EXPECT_EQ(table.Count(), 0);

    // Many names, every third removed and every sixth added back.
    constexpr int kNames = 3000;
    // 3000 names, enough to make the table grow several times while entries are present.
    for (int i = 0; i < kNames; ++i)
        table.Insert("name_" + std::to_string(i), body(std::to_string(i)));
    // Removes names 0, 3, …, 2997, which is 1000 entries.
    for (int i = 0; i < kNames; i += 3)
        table.Remove("name_" + std::to_string(i));
    // Adds back names 0, 6, …, 2994, which is 500 entries, each with a body that differs from the
    // original.
    for (int i = 0; i < kNames; i += 6)
        table.Insert("name_" + std::to_string(i), body("again " + std::to_string(i)));
    int wrong = 0;
    for (int i = 0; i < kNames; ++i) {
        // The sixes are tested first, because every multiple of 6 is also a multiple of 3. For
        // example, 12 expects "again 12", 9 expects "(none)" and 10 expects "10".
        const std::string want = i % 6 == 0 ? "again " + std::to_string(i)
                                 : i % 3 == 0 ? "(none)"
                                              : std::to_string(i);
        wrong += text("name_" + std::to_string(i)) != want;
    }
    EXPECT_EQ(wrong, 0);
    // 3000 − 1000 + 500 = 2500 entries remain.
    EXPECT_EQ(table.Count(), kNames - kNames / 3 + kNames / 6);
    // Lookup keeps case, so the upper-case spelling of a stored name finds nothing.
    EXPECT_EQ(text("NAME_1"), "(none)");
}

// Every key a character leaves out gets its default, each named once and in key
// order, from the first declared key to the last (107).
TEST(DefaultsTest, EveryOmittedKeyIsNamedOnceInKeyOrder)
{
    // The definition is abstract, so its missing required keys are not errors; only the optional
    // keys produce default warnings.
    const auto r = Compile("abstract character c { strength 100 }\n");
    const std::vector<std::string> want = {
        "weapon", "secondary weapon", "description", "damage multiplier", "shot speed multiplier",
        "target cycle time", "weapon cycle time", "weapon cycle time2", "alarm delay", "gun yaw angle",
        "elevation angle", "alert radius", "can turn", "vision cone", "status window u", "status window v",
        "radius", "height", "size", "always cpu controlled", "customisation hierarchy", "shadow hierarchy",
        "generation limit", "alertable", "latch trigger",
    };
    std::vector<std::string> named;
    // rfind with position 0 can only match at the start, so it acts as a starts-with test.
    for (const auto& m : r.messages)
        if (m.text.rfind("default value assumed for '", 0) == 0)
            named.push_back(m.text.substr(27, m.text.size() - 28));
    EXPECT_EQ(named, want);
}

TEST(NameTableTest, ScriptSymbolsDifferingInCaseAreTwoObjects)
{
    // Two shapes whose names differ only in case are both defined without a redefinition error.
    // The list keeps them in script order, and slot 0 holds each one's name text.
    const auto r = Compile("shape Box { name \"upper\" file \"f\" }\nshape box { name \"lower\" file \"f\" }\n");
    EXPECT_EQ(r.errors, 0);
    ASSERT_TRUE(r.list);
    ASSERT_EQ(r.list->Count(), 2u);
    EXPECT_STREQ((*r.list)[0].FieldText(0), "upper");
    EXPECT_STREQ((*r.list)[1].FieldText(0), "lower");
}

TEST(SetValueTest, SecondValueInOneBodyIsRefusedAndFirstKept)
{
    // twice inherits from r, so the body only has to give ai. The refusal of the second ai is
    // reported on the script's second line.
    const auto r = Compile(kRole + "role twice : r { ai 7 ai 9 }\n");
    EXPECT_THAT(OnLine(r, 2), Contains("value for 'ai' is defined more than once"));
    ASSERT_TRUE(r.list);
    // Index 1 is twice, because r comes first. Slot 67 is ai, and it keeps 7 from the first
    // clause.
    EXPECT_EQ((*r.list)[1].IntValue(67), 7);
}

TEST(SetValueTest, ChildMayGiveAgainWhatItsParentGave)
{
    // Giving a value again is refused only within one body. Here a child overrides an inherited ai
    // and identifier without any error.
    const auto r = Compile("role base { character none light none projectile none identifier \"a\" alpha fogging no "
                           "per vertex fogging no destructibility none ai 3 }\nrole child : base { ai 5 identifier \"b\" }\n");
    EXPECT_EQ(r.errors, 0);
    ASSERT_TRUE(r.list);
    ASSERT_EQ(r.list->Count(), 2u);
    EXPECT_EQ((*r.list)[0].IntValue(67), 3);
    EXPECT_EQ((*r.list)[1].IntValue(67), 5);
    EXPECT_STREQ((*r.list)[1].FieldText(65), "b");
    // Changing the child's text must leave the base's text in slot 65 unchanged, so the child
    // holds its own copy of the string.
    EXPECT_STREQ((*r.list)[0].FieldText(65), "a");  // the copy is the child's own
}

// Bytes above 127 (texts in a regional code page) are ordinary characters of
// a string and of a comment; every byte value reaches the scanner safely.
TEST(SetValueTest, TextsKeepBytesAbove127)
{
    // A string mixing plain letters with bytes above 127. The comment line before the role also
    // carries such bytes.
    const std::string text = "caf\xe9 \x80\xff";
    const auto r = Compile("// \xa0\xff comment\nrole base { character none light none projectile none identifier \"" +
                           text + "\" alpha fogging no per vertex fogging no destructibility none ai 3 }\n");
    // On failure, the message lines are printed to show which byte the scanner rejected.
    EXPECT_EQ(r.errors, 0) << ::testing::PrintToString(Lines(r.messages));
    ASSERT_TRUE(r.list);
    ASSERT_EQ(r.list->Count(), 1u);
    EXPECT_STREQ((*r.list)[0].FieldText(65), text.c_str());
    std::string everyByte;
    // Builds a source holding each byte value from 1 to 255 once, in order.
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    Compile(everyByte + "\n"); // errors, but no read outside the scanner's tables
}

TEST(SetValueTest, RangeErrorKeepsTheDefault)
{
    // ai has a range of 0 to 100, so 101 is one past the top.
    const auto r = Compile(kRole + "role high : r { ai 101 }\n");
    EXPECT_THAT(OnLine(r, 2), Contains("value for 'ai' cannot be more than 100"));
    ASSERT_TRUE(r.list);
    // The refused value is not stored. The slot keeps ai's default of 4 and stays marked as not
    // given.
    EXPECT_EQ((*r.list)[1].IntValue(67), 4);
    EXPECT_FALSE((*r.list)[1].GetSlot(67).given);
}

TEST(DefaultsTest, EveryInheritorWarnsForDefaultsItNeverGives)
{
    // a gives max range, and b and c inherit it. No definition gives blast damage. Only c gives
    // sound.
    const auto r = Compile("projectile a { damage 1 gravity no max range 50 }\nprojectile b : a { }\n"
                           "projectile c : b { sound 9 }\n");
    // The default warning is raised again by each definition that ends without the value, not only
    // by the first one.
    for (unsigned line : {1u, 2u, 3u}) {
        EXPECT_THAT(OnLine(r, line), Contains("default value assumed for 'blast damage'")) << line;
        EXPECT_THAT(OnLine(r, line), Not(Contains("default value assumed for 'max range'"))) << line;
    }
    // b inherits no sound from a, so it warns. c gives sound itself, so it does not.
    EXPECT_THAT(OnLine(r, 2), Contains("default value assumed for 'sound'"));
    EXPECT_THAT(OnLine(r, 3), Not(Contains("default value assumed for 'sound'")));
    ASSERT_TRUE(r.list);
    // c's max range reaches it through b from a.
    EXPECT_DOUBLE_EQ((*r.list)[2].RealValue(40), 50.0);
}

// No script can give it: it holds 100, and no warning asks for it.
TEST(DefaultsTest, SwitchSizeHasNoKeyWordAndStaysAtItsDefault)
{
    const auto r = Compile(kRole);
    ASSERT_TRUE(r.list);
    // Slot 103 reads 100 in a role that never mentions it.
    EXPECT_EQ((*r.list)[0].IntValue(103), 100);
    // Lines gives whole message entries, so this checks that no entry matches that exact warning.
    EXPECT_THAT(Lines(r.messages), Not(Contains("w 1 default value assumed for 'switch size'")));
}

TEST(DefaultsTest, DefaultOutsideTheRangeIsKeptButCannotBeWritten)
{
    // Without the key, slot 104 keeps its default of 200, even though 200 is below the key's
    // minimum of 700.
    const auto kept = Compile("map m { " + kMapKeys + " }\n");
    ASSERT_TRUE(kept.list);
    EXPECT_EQ((*kept.list)[0].IntValue(104), 200);
    const auto written = Compile("map m { " + kMapKeys + " max vertices per section 200 }\n");
    // The same value written explicitly goes through the range check and is refused.
    EXPECT_THAT(OnLine(written, 1), Contains("value for 'max vertices per section' cannot be less than 700"));
}

TEST(MapUseTest, AssignmentsInOrderWithTeamsAndVariables)
{
    // One use clause places role r in team 2 for two objects. Only "door" has an "as" variable.
    const auto r = Compile(kRole + "map m { " + kMapKeys + "\nuse r in team 2 for \"door\" as \"DOOR\" and \"lift\" }\n");
    ASSERT_TRUE(r.list);
    // Index 1 is the map, because the role from kRole is at index 0.
    const auto* map = dynamic_cast<const MapDefinition*>(&(*r.list)[1]);
    ASSERT_NE(map, nullptr);
    const auto all = map->Assignments();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->object, "door");
    EXPECT_EQ(all[0]->variable, std::optional<std::string>("DOOR"));
    EXPECT_EQ(all[0]->team, 2);
    // The assignment holds a reference to the role definition in the list, not a copy of it.
    EXPECT_EQ(all[0]->role.get(), &(*r.list)[0]);
    EXPECT_EQ(all[1]->object, "lift");
    // An object with no "as" part gets an empty optional, not an empty string.
    EXPECT_EQ(all[1]->variable, std::nullopt);
}

TEST(MapUseTest, ChildReplacesInheritedNamesButNotItsOwn)
{
    // Script lines: 1 role r, 2 role r2, 3 the parent map using "Door", 4 the child's first use of
    // "DOOR", 5 the child's use of "door". Object names are compared without case.
    const auto r = Compile(kRole + "role r2 : r { ai 2 }\n"
                           "map parent { " + kMapKeys + " use r in team 0 for \"Door\" as \"D\" }\n"
                           "map child : parent { use r2 in team 1 for \"DOOR\" as \"D2\"\n"
                           "use r in team 1 for \"door\" as \"D3\" }\n");
    // "door" on the script's fifth line clashes with the child's own "DOOR" from the line before,
    // so it is refused. The earlier "DOOR" only replaced a name the child had inherited, which is
    // allowed.
    EXPECT_THAT(OnLine(r, 5), Contains("object 'door' has already been used"));
    EXPECT_EQ(r.errors, 1);
    ASSERT_TRUE(r.list);
    const auto* child = dynamic_cast<const MapDefinition*>(&(*r.list)[3]);
    ASSERT_NE(child, nullptr);
    // The inherited "Door" was replaced rather than added to, so only one assignment remains.
    ASSERT_EQ(child->Assignments().size(), 1u);
    const ObjectAssignment* a = child->FindAssignment("door");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->variable, std::optional<std::string>("D2"));
    // Index 1 is r2, the role named in the replacing clause.
    EXPECT_EQ(a->role.get(), &(*r.list)[1]);
    EXPECT_FALSE(a->inherited);
    // The parent keeps its own placement.
    const auto* parent = dynamic_cast<const MapDefinition*>(&(*r.list)[2]);
    ASSERT_NE(parent, nullptr);
    // Looking up "DOOR" finds the parent's "Door", so FindAssignment also ignores case.
    const ObjectAssignment* own = parent->FindAssignment("DOOR");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->variable, std::optional<std::string>("D"));
}

TEST(MapUseTest, IncompleteRoleMakesTheMapIncomplete)
{
    // "later" is declared but never defined. The map that uses it is reported incomplete on the
    // script's second line.
    const auto r = Compile("declare role later\nmap m { " + kMapKeys + " use later in team 0 for \"a\" as \"A\" }\n");
    EXPECT_THAT(OnLine(r, 2), Contains("incomplete object definition found"));
}

TEST(MapUseTest, UseClauseOutsideAMapIsRefused)
{
    // A use clause is accepted only inside a map body.
    const auto r = Compile(kRole + "shape s { name \"s\" file \"f\" use r in team 0 for \"a\" as \"A\" }\n");
    EXPECT_THAT(OnLine(r, 2), Contains("invalid data type"));
}

// The expected mode and count for one life clause.
struct LifeRow {
    const char* clause;
    LifeMode mode;
    std::int64_t count;
};

TEST(LifeClauseTest, ModesAndCounts)
{
    // With 1000 ticks per second, timed lives count ticks: 2 seconds → 2000, 1.5 minutes → 90 s →
    // 90000, and 0.0015 seconds → 1.5 ticks, stored as 1. Particle lives count particles, and
    // infinite stores 0.
    const LifeRow rows[] = {
        {"life infinite", LifeMode::kInfinite, 0},
        {"life 2 seconds", LifeMode::kTimed, 2000},
        {"life 0.0015 seconds", LifeMode::kTimed, 1},  // rounds down
        {"life 1.5 minutes", LifeMode::kTimed, 90000},
        {"life 40 particles", LifeMode::kParticleCount, 40},
    };
    CompileOptions options;
    options.ticksPerSecond = 1000;
    for (const LifeRow& row : rows) {
        // The body gives every other required pgenerator key, so only the life clause varies
        // between rows.
        const auto r = test::Compile(std::string("pgenerator g { type 1 rate 1 x 0 y 0 z 0 red 1 green 1 blue 1 alpha 1 ") +
                                         row.clause + " }\n",
                                     kLevelScriptMode, options);
        ASSERT_TRUE(r.list) << row.clause;
        ASSERT_EQ(r.list->Count(), 1u) << row.clause;
        const auto* g = dynamic_cast<const ParticleGeneratorDefinition*>(&(*r.list)[0]);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Life().mode, row.mode) << row.clause;
        EXPECT_EQ(g->Life().count, row.count) << row.clause;
    }
}

TEST(LifeClauseTest, RequiredOnceAndInherited)
{
    // Every key a pgenerator requires except life.
    const std::string keys = "type 1 rate 1 x 0 y 0 z 0 red 1 green 1 blue 1 alpha 1";
    const auto r = Compile("pgenerator none_given { " + keys + " }\n"
                           "pgenerator twice { " + keys + " life infinite life 3 particles }\n"
                           "pgenerator child : twice { life 5 particles }\n");
    // none_given has no life clause and is not abstract, so it fails as incomplete. Life is
    // therefore required.
    EXPECT_THAT(OnLine(r, 1), Contains("abstract definition not declared with 'abstract'"));
    EXPECT_THAT(OnLine(r, 2), Contains("value for life defined more than once"));
    ASSERT_TRUE(r.list);
    // none_given is left out of the list, so only twice and child are in it.
    ASSERT_EQ(r.list->Count(), 2u);
    const auto* twice = dynamic_cast<const ParticleGeneratorDefinition*>(&(*r.list)[0]);
    const auto* child = dynamic_cast<const ParticleGeneratorDefinition*>(&(*r.list)[1]);
    ASSERT_NE(twice, nullptr);
    ASSERT_NE(child, nullptr);
    // The second life clause was refused, so twice keeps the infinite life from the first.
    EXPECT_EQ(twice->Life().mode, LifeMode::kInfinite);
    // A child may replace an inherited life, the same as any inherited value.
    EXPECT_EQ(child->Life().count, 5);
    const auto inherited = Compile("pgenerator a { " + keys + " life 3 particles }\npgenerator b : a { }\n");
    ASSERT_TRUE(inherited.list);
    ASSERT_EQ(inherited.list->Count(), 2u);
    // With an empty body, b copies a's life count of 3.
    EXPECT_EQ(dynamic_cast<const ParticleGeneratorDefinition&>((*inherited.list)[1]).Life().count, 3);
}

} // namespace
} // namespace script

namespace script {
namespace {

TEST(LifetimeTest, DefinitionsAreFreedWithTheirList)
{
    // Each row's definitions must all be freed once its list is gone. The rows cover references
    // that form rings through declared names, an abstract ring, a referent never defined, a
    // referent defined after its user, and compiles that fail partway through.
    const struct {
        const char* name;
        std::string source;
    } rows[] = {
        {"plain", kRole + "role r2 : r { ai 1 }\n"},
        {"declared only", "declare shape never\nrole x { character none light none projectile none identifier none "
                          "alpha fogging no per vertex fogging no destructibility none shape never }\n"},
        {"ring through declare",
         "declare frag data debris\nrole r { character none light none projectile none identifier none alpha fogging no "
         "per vertex fogging no destructibility debris }\nfrag data debris { role r scale 1 }\n"},
        {"map holding a role defined later", "declare role r\nmap m { " + kMapKeys + " use r in team 0 for \"a\" as \"A\" }\n" + kRole},
        {"abstract ring", "declare frag data d\nabstract role r { destructibility d }\nabstract frag data d { role r }\n"},
        {"failed compile", "declare frag data d\nrole r { destructibility d }\nfrag data d { role r scale 1 }\nlight (\n"},
        // The map's use clause holds the role; the compile fails after the
        // map ends, so the map dies while the group collects.
        {"map dying with its role's last holder",
         "role r {} map{name\"\nbitmap\"\"cameraplane\"\nmaxcameradistance 60use r for\"\n\"t\"file\"\"}c"},
    };
    for (const auto& row : rows) {
        // The count is read before each row, so definitions still alive from earlier tests do not
        // affect the comparison.
        const long before = ScriptDefinition::LiveCount();
        {
            // The inner scope destroys the result, and with it the list, before the count is
            // checked.
            CompileResult r = Compile(row.source);
            if (r.list) {
                std::vector<int> progress;
                // Building is included because it must not leave extra holds on definitions
                // either. The progress values are collected but not examined.
                r.list->BuildAll([&](int p) { progress.push_back(p); });
            }
        }
        EXPECT_EQ(ScriptDefinition::LiveCount(), before) << row.name;
    }
}

// Each role holds the next through its frag data, so the list's last release
// frees the whole chain at once. Compiled on a thread with a small stack, the chain
// is far longer than that stack is deep.
TEST(LifetimeTest, ALongChainIsFreedWithoutRecursingAlongIt)
{
    // The first definition is r10000. Then, for i from 9999 down to 0, frag data f_i refers to
    // role r_{i+1}, and role r_i refers to f_i. Each definition refers only to one defined before
    // it, so the source holds 20001 definitions in a single chain.
    constexpr int kLinks = 10000;
    // Static, because the thread body is a capture-free lambda that becomes a plain function
    // pointer and cannot capture locals.
    static std::string source;
    source = "role r" + std::to_string(kLinks) + " {}\n";
    for (int i = kLinks - 1; i >= 0; --i) {
        const std::string n = std::to_string(i);
        source += "frag data f" + n + " { role r" + std::to_string(i + 1) + " }\nrole r" + n +
                  " { destructibility f" + n + " }\n";
    }
    static bool listed;
    // Reset so that a repeated run of the test cannot pass on a stale true.
    listed = false;
    const long before = ScriptDefinition::LiveCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    pthread_attr_setstacksize(&attr, std::size_t{1} << 20);  // instrumented frames are larger
#else
    // 256 KiB of stack, far too little for 10000 nested releases.
    pthread_attr_setstacksize(&attr, std::size_t{256} << 10);
#endif
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, [](void*) -> void* {
        // Compiling and then destroying the result both happen on the small-stack thread, so the
        // chain's release runs there too.
        listed = Compile(source).list != nullptr;
        return nullptr;
    }, nullptr), 0);
    // Joining before the checks ensures the thread's writes to listed, and its frees, have
    // finished.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(listed);
    EXPECT_EQ(ScriptDefinition::LiveCount(), before);
}

TEST(LifetimeTest, DefinitionsHeldOutsideTheListSurviveIt)
{
    const long before = ScriptDefinition::LiveCount();
    DefinitionRef kept;
    {
        // Role r refers to the frag data debris, and debris refers back to r, forming a two-member
        // ring.
        const CompileResult r = Compile("declare frag data debris\nrole r { character none light none projectile none "
                                        "identifier \"x\" alpha fogging no per vertex fogging no destructibility debris }\n"
                                        "frag data debris { role r scale 1 }\n");
        ASSERT_TRUE(r.list && r.list->Count() == 2);
        // Share takes an additional hold on the role, one that outlives the list.
        kept = DefinitionRef::Share(&(*r.list)[0]);
    }
    // A holder such as a runtime record keeps the role and what it refers to.
    ASSERT_NE(kept->ReferenceValue(76), nullptr);
    // Slot 76 is the role's destructibility, which leads to debris. Slot 80 is the frag data's
    // role, which leads back to the same object, so the ring stays whole after the list is gone.
    EXPECT_EQ(kept->ReferenceValue(76)->ReferenceValue(80), kept.get());
    EXPECT_STREQ(kept->FieldText(65), "x");
    // When the last outside holder lets go, the ring goes too.
    kept.reset();
    // Releasing the only outside hold frees both members of the ring, even though each still
    // refers to the other.
    EXPECT_EQ(ScriptDefinition::LiveCount(), before);
}

} // namespace
} // namespace script
