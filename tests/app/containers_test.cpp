/*
 * Tests the intrusive-style containers, the name hashes and reference counting by driving each
 * through its edge cases. List tests cover empty pops, the positional index that each change must
 * invalidate, erasing while iterating and cyclic iteration. HashTable tests cover duplicate and
 * unique inserts, bucket chains, removal during iteration, CopyFrom and freeing a million-node
 * chain through a specialised chain node that logs every free into g_freedNodes. Static counters
 * (Tracked::live, Counted::destroyed, g_freedNodes) are shared by the tests, so each test resets
 * the one it reads before checking it.
 */
#include "app/hash_table.h"
#include "app/list.h"
#include "app/ref_counted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects the values in iteration order so a whole sequence can be checked with one EXPECT_EQ.
template <typename T>
std::vector<T> Contents(const List<T>& list)
{
    std::vector<T> out;
    for (const T& v : list)
        out.push_back(v);
    return out;
}

// Counts live payloads so leaks and double destruction show.
struct Tracked {
    // Both constructors add one and the destructor takes one away, so after a reset to 0 it reads
    // as the number of payloads still alive.
    static inline int live = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++live; }
    // Copies count as live too, so a copy made while storing a value is balanced by its own
    // destruction.
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return value == o.value; }
};

TEST(List, PushPopAndEmptyCornerCases)
{
    List<int> list;
    // Popping an empty list must do nothing: the count stays 0 and At(0) still yields null.
    list.PopBack();
    list.PopFront();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.At(0), nullptr);
    list.PushBack(2);
    list.PushBack(3);
    // PushFront puts 1 ahead of the 2 and 3 pushed at the back; PopFront and PopBack then drop
    // both ends, leaving 2.
    list.PushFront(1);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
    list.PopFront();
    list.PopBack();
    EXPECT_EQ(Contents(list), (std::vector<int>{2}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.Remove(2));
    // Remove reports whether it found a match; the second call finds none.
    EXPECT_FALSE(list.Remove(2));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(List, PositionalAccessRebuildsItsIndexAfterEveryChange)
{
    List<int> list;
    for (int i = 0; i < 5; ++i)
        list.PushBack(i * 10);
    ASSERT_NE(list.At(4), nullptr);
    // At has just built the index; the pushes and removals below must each mark it stale.
    EXPECT_TRUE(list.IsIndexValid());
    EXPECT_EQ(*list.At(2), 20);
    // Valid positions run from 0 to Count minus 1, so with five elements both 5 and -1 give null.
    EXPECT_EQ(list.At(5), nullptr) << "position = count yields nothing";
    EXPECT_EQ(list.At(-1), nullptr);

    list.PushBack(50);
    EXPECT_FALSE(list.IsIndexValid());
    // At must rebuild the stale index to find the appended 50 at position 5.
    EXPECT_EQ(*list.At(5), 50);
    list.PopFront();
    EXPECT_EQ(*list.At(0), 10) << "a stale index would still say 0";
    // Removing the second node (20) from 10,20,30,40,50 leaves 10,30,40,50, so position 1 is 30
    // and position 4 is past the end.
    list.RemoveNode(list.First()->next);
    EXPECT_EQ(*list.At(1), 30);
    EXPECT_EQ(list.At(4), nullptr);
}

// One table row: the values pushed, a divisor whose multiples are erased, and the values expected
// to remain in order.
struct EraseCase {
    const char* name;
    std::vector<int> input;
    int removeMultiplesOf;
    std::vector<int> expected;
};

TEST(List, EraseWhileIterating)
{
    // "first and last" erases 3 and 6 at both ends of 3,1,2,6, leaving 1,2; "neighbours" erases 6,
    // 9 and 12 in a row.
    const EraseCase cases[] = {
        {"none", {1, 3, 5}, 2, {1, 3, 5}},
        {"all", {2, 4, 6}, 2, {}},
        {"first and last", {3, 1, 2, 6}, 3, {1, 2}},
        {"neighbours", {1, 6, 9, 12, 4}, 3, {1, 4}},
        {"empty", {}, 2, {}},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tracked::live = 0;
        {
            List<Tracked> list;
            for (int v : c.input)
                list.PushBack(v);
            ASSERT_NE(list.At(0) == nullptr, !c.input.empty());
            // Erase moves the iterator on by itself, so Next runs only when the element is kept;
            // doing both would skip the element after each erased one.
            for (List<Tracked>::Iterator it(list); !it.AtEnd();) {
                if (it.Get()->value % c.removeMultiplesOf == 0)
                    it.Erase();
                else
                    it.Next();
            }
            std::vector<int> left;
            for (const Tracked& t : list)
                left.push_back(t.value);
            EXPECT_EQ(left, c.expected);
            EXPECT_EQ(list.Count(), static_cast<int32_t>(c.expected.size()));
            // Every erased payload must be destroyed, so live equals the count kept; "neighbours"
            // keeps 1 and 4, so 2.
            EXPECT_EQ(Tracked::live, static_cast<int>(c.expected.size()));
            if (!c.expected.empty()) {
                // Reading the last position shows the index built before the erasures was rebuilt.
                EXPECT_EQ(list.At(static_cast<int32_t>(c.expected.size()) - 1)->value, c.expected.back());
            }
        }
        EXPECT_EQ(Tracked::live, 0) << "the list destroys what it holds";
    }
}

TEST(List, IteratorPeeksAndStopsAtTheEnd)
{
    List<int> list;
    list.PushBack(7);
    list.PushBack(8);
    // The iterator starts on the first element; PeekNext reads the following one without moving.
    List<int>::Iterator it(list);
    EXPECT_EQ(*it.PeekNext(), 8);
    it.Next();
    EXPECT_EQ(it.PeekNext(), nullptr);
    // From the last element NextUnlessEnd reaches the end, and calling it again stays there.
    it.NextUnlessEnd();
    EXPECT_TRUE(it.AtEnd());
    it.NextUnlessEnd();
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(it.Get(), nullptr);
    // At the end Erase has nothing to remove, so the count stays 2.
    it.Erase(); // nothing at the end
    EXPECT_EQ(list.Count(), 2);
}

TEST(List, CyclicIteratorAlternatesWithoutEnd)
{
    List<int> list;
    list.PushBack(1);
    list.PushBack(2);
    // The cyclic iterator wraps from the last element to the first, so seven steps over 1,2 read
    // 1,2,1,2,1,2,1.
    List<int>::CyclicIterator it(list);
    std::vector<int> seen;
    for (int i = 0; i < 7; ++i) {
        seen.push_back(*it.Get());
        it.Next();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 2, 1, 2, 1}));
}

TEST(List, CopyFromKeepsOrderAndPointerPayloadsAreNotDeleted)
{
    int a = 1, b = 2;
    List<int*> source;
    source.PushBack(&a);
    source.PushBack(&b);
    List<int*> copy(&b);
    // CopyFrom must leave the copy holding the source's pointers in the source's order.
    copy.CopyFrom(source);
    EXPECT_EQ(Contents(copy), (std::vector<int*>{&a, &b}));
    // Clearing a list of pointers must not delete what they point at; a and b live on the stack
    // and are read again afterwards.
    copy.Clear();
    EXPECT_EQ(a + b, 3);
}

struct Object {
    uint32_t id;
    std::string name;
    uint32_t HashKey() const { return id; }
    std::string_view Name() const { return name; }
};

// A key of its own makes a table type whose chain nodes record where they
// are freed.
struct CountedNodes {
    // Keys an element by its id, as HashKey does; being a type of its own, it lets the chain node
    // of this one table type be specialised below.
    uint32_t operator()(const Object* element) const { return element->id; }
};
// Addresses handed to the specialised node's operator delete, in the order they were freed.
std::vector<const void*> g_freedNodes;

} // namespace

// An explicit specialisation has to be declared outside the anonymous namespace, because it
// belongs to the template's own namespace.
template <>
struct HashTable<Object, CountedNodes>::ChainNode {
    Object* element;
    ChainNode* next;
    static void operator delete(void* node) noexcept
    {
        g_freedNodes.push_back(node);
        ::operator delete(node);
    }
};

namespace {

TEST(HashTable, InsertUniqueFindAndRemove)
{
    // An argument of 6 gives 2^6 = 64 buckets; 3 gives 8 and 4 gives 16 further down.
    HashTable<Object> table(6);
    EXPECT_EQ(table.BucketCount(), 64);
    Object a{5, "a"}, b{69, "b"}; // the same bucket (69 & 63 == 5)
    table.Insert(&a);
    // Insert adds the same element twice.
    table.Insert(&a);
    EXPECT_EQ(table.Count(), 2) << "Insert does not look for duplicates";
    table.Clear();
    EXPECT_TRUE(table.InsertUnique(&a));
    // InsertUnique refuses an element already filed.
    EXPECT_FALSE(table.InsertUnique(&a));
    EXPECT_TRUE(table.InsertUnique(&b));
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.FindByKey(69), &b);
    EXPECT_EQ(table.FindByKey(5), &a);
    // 133 & 63 is also 5, so key 133 walks the chain holding a and b and matches neither.
    EXPECT_EQ(table.FindByKey(133), nullptr);
    ASSERT_NE(table.Find(&a), nullptr);
    EXPECT_TRUE(table.Remove(&a));
    EXPECT_FALSE(table.Remove(&a));
    EXPECT_EQ(table.Find(&a), nullptr);
    EXPECT_EQ(table.FindByKey(69), &b);
    int inBucket = 0;
    // BucketIterator walks bucket 5's chain alone; once a is removed, only b is left there.
    for (HashTable<Object>::BucketIterator it(table, 5); it.Get(); it.Next())
        ++inBucket;
    EXPECT_EQ(inBucket, 1);
}

TEST(HashTable, RemovalWhileIterating)
{
    struct Case {
        const char* name;
        bool byErase; // Iterator::Erase, else the table's Remove on the current element
        uint32_t removeMultiplesOf;
    };
    // The cases are Erase on even ids, the table's Remove of the current element for multiples of
    // 3, and Erase of every element (divisor 1).
    for (const Case c : {Case{"erase", true, 2}, Case{"remove current", false, 3}, Case{"everything", true, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Object>> objects;
        HashTable<Object> table(3); // 8 buckets: long chains
        // 50 ids over 8 buckets give chains of 6 or 7 nodes.
        for (uint32_t id = 0; id < 50; ++id) {
            objects.push_back(std::make_unique<Object>(Object{id, ""}));
            table.Insert(objects.back().get());
        }
        std::vector<uint32_t> visited;
        for (HashTable<Object>::Iterator it(table); !it.AtEnd();) {
            Object* o = it.Get();
            visited.push_back(o->id);
            if (o->id % c.removeMultiplesOf == 0) {
                if (c.byErase) {
                    it.Erase();
                } else {
                    // The iterator moves past the element first, so it never rests on the node
                    // Remove frees.
                    it.Next();
                    table.Remove(o);
                }
            } else {
                it.Next();
            }
        }
        // Iteration follows buckets, not insertion, so the ids are sorted before they are
        // compared.
        std::sort(visited.begin(), visited.end());
        ASSERT_EQ(visited.size(), 50u) << "every element visited exactly once";
        for (uint32_t id = 0; id < 50; ++id)
            EXPECT_EQ(visited[id], id);
        int left = 0;
        for (HashTable<Object>::Iterator it(table); !it.AtEnd(); it.Next()) {
            EXPECT_NE(it.Get()->id % c.removeMultiplesOf, 0u);
            ++left;
        }
        EXPECT_EQ(left, table.Count());
        // Multiples of d among 0..49 number 49/d+1, counting 0: for d=3 that is 17, leaving 33;
        // for d=1 all 50 go.
        EXPECT_EQ(table.Count(), static_cast<int32_t>(50 - (49 / c.removeMultiplesOf + 1)));
    }
}

TEST(HashTable, CopyFromTakesTheBucketCount)
{
    Object a{1, ""}, b{2, ""};
    HashTable<Object> source(4);
    source.Insert(&a);
    source.Insert(&b);
    HashTable<Object> copy(6);
    // The copy starts with 64 buckets and must end with the source's 16, with lookups working
    // against them.
    copy.CopyFrom(source);
    EXPECT_EQ(copy.BucketCount(), 16);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.FindByKey(2), &b);
}

// A chain far longer than any table holds: freeing it must not recurse
// once per node, and must free every node once and never an element.
TEST(HashTable, FreeChainTakesLongChainsAndNull)
{
    using Table = HashTable<Object, CountedNodes>;
    g_freedNodes.clear();
    // Reserving every entry up front means the logging inside operator delete never has to grow
    // the vector while the chain is being freed.
    g_freedNodes.reserve(1000000);
    // A null chain frees nothing.
    Table::FreeChain(nullptr);
    EXPECT_TRUE(g_freedNodes.empty());
    Object o{1, "kept"};
    std::vector<const void*> made;
    Table::ChainNode* head = nullptr;
    for (int i = 0; i < 1000000; ++i) {
        // Each node is pushed in front, so head links all million nodes in one chain, each
        // pointing at the same o.
        head = new Table::ChainNode{&o, head};
        made.push_back(head);
    }
    Table::FreeChain(head);
    std::sort(made.begin(), made.end());
    std::sort(g_freedNodes.begin(), g_freedNodes.end());
    // After sorting, the two lists match only if every node made was freed exactly once and
    // nothing else was freed.
    EXPECT_EQ(g_freedNodes, made);
    // The element is not deleted: o is on the stack and keeps its name.
    EXPECT_EQ(o.name, "kept");
}

TEST(NameHashes, SumLetterCaseFoldedBytes)
{
    // HashName sums the lower-cased bytes (97+98+99 = 294) and NameHashUpper the upper-cased ones
    // (65+66+67 = 198).
    EXPECT_EQ(HashName("AbC"), 'a' + 'b' + 'c');
    EXPECT_EQ(NameHashUpper("AbC"), 'A' + 'B' + 'C');
    // 0xE9 is 233, and read as a signed char that is 233-256 = -23.
    EXPECT_EQ(HashName("\xE9"), -23) << "bytes above 127 count as signed";
    // Letter case is ignored but the digits are not, so "01" and "1" differ.
    EXPECT_TRUE(CompareName("Door_01", "DOOR_01"));
    EXPECT_FALSE(CompareName("Door_01", "Door_1"));
}

// Lookups by a stand-in element that carries only the name, as the model
// cache looks a file up before it files it.
TEST(NameHashTable, FindsTheNodeOfANameInAnyLetterCase)
{
    // font1 and 1tnof hold the same bytes in another order, so their sums, and so their buckets,
    // are equal.
    Object texture{0, "Bitmaps\\Particles.RIM"}, font{0, "font1"}, anagram{0, "1tnof"}, utf8{0, "Caf\xC3\xA9.rif"};
    ASSERT_EQ(HashName(font.name), HashName(anagram.name)) << "the fixture needs two names in one bucket";
    NameHashTable<Object> table;
    for (Object* o : {&texture, &font, &anagram, &utf8})
        table.Insert(o);
    const struct {
        const char* key;
        const Object* found;  // null: no node
    } cases[] = {
        {"Bitmaps\\Particles.RIM", &texture},
        {"bitmaps\\particles.rim", &texture},
        {"BITMAPS\\PARTICLES.RIM", &texture},
        {"FONT1", &font},        // its bucket also holds 1tnof
        {"1TnOf", &anagram},     // told apart from font1 by the compare
        {"1fnot", nullptr},      // the same sum, filed under no such name
        {"font", nullptr},       // a prefix is another name
        {"font1 ", nullptr},
        {"CAF\xC3\xA9.RIF", &utf8},  // the multi-byte letter kept as it is
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Object key{0, c.key};
        NameHashTable<Object>::ChainNode* node = table.Find(&key);
        EXPECT_EQ(node ? node->element : nullptr, c.found);
    }
    // Two elements of one name: the one filed last is at its chain's head.
    Object again{0, "Font1"};
    table.Insert(&again);
    const Object key{0, "FONT1"};
    ASSERT_NE(table.Find(&key), nullptr);
    EXPECT_EQ(table.Find(&key)->element, &again);
    // A count of 5 shows that Insert keeps both elements of one name.
    EXPECT_EQ(table.Count(), 5);
}

// Counts destructions so a test sees exactly when the last release destroys an object.
struct Counted : RefCounted {
    static inline int destroyed = 0;
    ~Counted() override { ++destroyed; }
};

TEST(RefCounted, LastReleaseDestroys)
{
    Counted::destroyed = 0;
    auto* object = new Counted;
    // A new object starts at 1, so its creator holds the first reference.
    EXPECT_EQ(object->RefCount(), 1);
    object->AddRef();
    // Release returns the count left; the object is destroyed only when that reaches 0.
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(Counted::destroyed, 1);

    {
        // Adopt takes over the initial reference without adding one, so copying holder into second
        // makes 2.
        RefPtr<Counted> holder = RefPtr<Counted>::Adopt(new Counted);
        RefPtr<Counted> second = holder;
        EXPECT_EQ(holder->RefCount(), 2);
        second = RefPtr<Counted>::Adopt(new Counted); // releases the old reference first
        EXPECT_EQ(holder->RefCount(), 1);
        EXPECT_EQ(Counted::destroyed, 1);
    }
    // Leaving the scope releases holder's object and the one second adopted: 1 + 2 = 3.
    EXPECT_EQ(Counted::destroyed, 3);
}

TEST(RefCounted, CountHelpers)
{
    struct Case {
        int32_t from, to, expected;
        bool destroyed;
    };
    // Each row gives a starting count, a count to set, the value returned and whether the object
    // dies; setting -5 returns 0 and destroys, as setting 0 does.
    const Case cases[] = {{1, 4, 4, false}, {4, 2, 2, false}, {3, 3, 3, false}, {2, 0, 0, true}, {1, -5, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Counted::destroyed = 0;
        auto* object = new Counted;
        // A new object starts at 1, so from-1 calls to AddRef reach from.
        for (int i = 1; i < c.from; ++i)
            object->AddRef();
        EXPECT_EQ(ComRefCount(object), c.from);
        EXPECT_EQ(ComSetRefCount(object, c.to), c.expected);
        EXPECT_EQ(Counted::destroyed, c.destroyed ? 1 : 0);
        if (!c.destroyed) {
            EXPECT_EQ(ComRefCount(object), c.expected);
            // Setting a surviving object's count to 0 destroys it, which cleans up the case.
            ComSetRefCount(object, 0);
            EXPECT_EQ(Counted::destroyed, 1);
        }
    }
    // A null object reports a count of 0.
    EXPECT_EQ(ComRefCount(static_cast<Counted*>(nullptr)), 0);
}

} // namespace
