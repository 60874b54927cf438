// Ring links: rings of one, moves within a ring and between two, unlinks;
// every ring walked both ways after each change.
#include "app/ring_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The owners met walking `next` from `start` until it comes round, each
// step checked against the `previous` walk back.
std::vector<int> Ring(RingLink& start)
{
    std::vector<int> owners;
    RingLink* l = &start;
    do {
        owners.push_back(*static_cast<int*>(l->owner));
        EXPECT_EQ(l->next->previous, l);
        l = l->next;
    } while (l != &start && owners.size() < 16);
    return owners;
}

struct Links {
    int ids[5] = {0, 1, 2, 3, 4};
    RingLink link[5];
    Links()
    {
        for (int i = 0; i < 5; ++i)
            link[i].Init(&ids[i]);
    }
};

TEST(RingLink, MovesAndUnlinksKeepBothRingsConsistent)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> moves;  // (link, before link); before -1 unlinks
        int start;
        std::vector<int> ring;
    } cases[] = {
        {"a ring of one", {}, 0, {0}},
        {"one moved before another", {{1, 0}}, 0, {0, 1}},
        {"three in order", {{1, 0}, {2, 0}}, 0, {0, 1, 2}},
        {"moved within its own ring", {{1, 0}, {2, 0}, {2, 1}}, 0, {0, 2, 1}},
        {"moved before its own successor", {{1, 0}, {2, 0}, {1, 2}}, 0, {0, 1, 2}},
        {"moved before its own predecessor", {{1, 0}, {2, 0}, {2, 1}, {1, 2}}, 0, {0, 1, 2}},
        {"moved before itself stays", {{1, 0}, {2, 0}, {1, 1}}, 0, {0, 1, 2}},
        {"moved to another ring", {{1, 0}, {3, 2}, {1, 2}}, 0, {0}},
        {"the other ring gains it", {{1, 0}, {3, 2}, {1, 2}}, 2, {2, 3, 1}},
        {"unlinked from three", {{1, 0}, {2, 0}, {1, -1}}, 0, {0, 2}},
        {"unlinked, then moved back in", {{1, 0}, {2, 0}, {1, -1}, {1, 0}}, 0, {0, 2, 1}},
        {"unlinking a ring of one leaves it pointing to itself", {{4, -1}}, 4, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Links l;
        for (auto [from, before] : c.moves) {
            if (before < 0) {
                l.link[from].Unlink();
                continue;
            }
            RingLink* oldPredecessor = l.link[before].previous;
            EXPECT_EQ(l.link[from].MoveBefore(&l.link[before]), &l.link[before]);
            if (from != before) {
                // From the other link's old predecessor: this link, then the other.
                RingLink* walk = oldPredecessor == &l.link[from] ? l.link[from].previous : oldPredecessor;
                EXPECT_EQ(walk->next, &l.link[from]);
                EXPECT_EQ(walk->next->next, &l.link[before]);
            }
        }
        EXPECT_EQ(Ring(l.link[c.start]), c.ring);
    }
}

} // namespace
