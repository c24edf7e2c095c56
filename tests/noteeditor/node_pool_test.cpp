// The selection's node pool: nodes are reused rather than taken anew, and every node goes back to
// the pool that made it when containers swap or move their contents (the whole-track operations
// set the selection aside that way). Under AddressSanitizer a node released to the wrong pool or
// used after its pool went is reported.

#include "noteeditor/node_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <map>
#include <thread>

#include "core/note_container.h"
#include "noteeditor/note_group.h"

namespace {

using PooledList = std::list<int, TPoolAllocator<int>>;

TEST(NodePool, ARefilledContainerReusesItsNodes) {
    PooledList list;
    for (int i = 0; i < 10000; ++i) list.push_back(i);
    const std::size_t held = list.get_allocator().Pool().HeldBytes();
    EXPECT_EQ(list.get_allocator().Pool().LiveNodes(), 10000u);
    list.clear();
    EXPECT_EQ(list.get_allocator().Pool().LiveNodes(), 0u);
    for (int i = 0; i < 10000; ++i) list.push_front(i);
    EXPECT_EQ(list.get_allocator().Pool().HeldBytes(), held);
    // Nodes freed out of order come back in any order.
    for (auto it = list.begin(); it != list.end();) it = (*it % 3 == 0) ? list.erase(it) : std::next(it);
    for (int i = 0; i < 3334; ++i) list.push_back(-i);
    EXPECT_EQ(list.get_allocator().Pool().HeldBytes(), held);
    EXPECT_EQ(list.size(), 10000u);
}

// Past half a megabyte the blocks are whole huge-page-sized mappings; their nodes must neither
// overlap nor be lost, and a refill reuses them.
TEST(NodePool, ALargeContainerKeepsEveryNodeAcrossLargeBlocks) {
    constexpr int count = 400000;  // several megabytes of nodes
    PooledList list;
    for (int i = 0; i < count; ++i) list.push_back(i);
    const std::size_t held = list.get_allocator().Pool().HeldBytes();
    int expected = 0;
    for (int v : list) ASSERT_EQ(v, expected++);
    list.clear();
    for (int i = 0; i < count; ++i) list.push_front(i);
    EXPECT_EQ(list.get_allocator().Pool().HeldBytes(), held);
    EXPECT_EQ(list.get_allocator().Pool().LiveNodes(), static_cast<std::size_t>(count));
    expected = count;
    for (int v : list) ASSERT_EQ(v, --expected);
}

// Memory made ready on the pool's own thread: a large fill takes the ready blocks (so their
// nodes must be as good as fresh ones), a pool that goes while preparing waits for its thread,
// and a selection asks for about what selecting every note takes.
TEST(NodePool, PreparedBlocksServeALargeFill) {
    constexpr int count = 400000;  // blocks of 2 MB past the first half megabyte
    PooledList list;
    list.get_allocator().PreparePool(std::size_t(8) << 20);
    const TNodePool& pool = list.get_allocator().Pool();
    for (int i = 0; i < 2000 && pool.PreparedBlocksReady() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(pool.PreparedBlocksReady(), 4u);
    for (int i = 0; i < count; ++i) list.push_back(i);
    EXPECT_EQ(pool.PreparedBlocksTaken(), 4u);
    EXPECT_EQ(pool.PreparedBlocksReady(), 0u);
    EXPECT_EQ(pool.LiveNodes(), static_cast<std::size_t>(count));
    int expected = 0;
    for (int v : list) ASSERT_EQ(v, expected++);

    // A second request does nothing; a pool destroyed mid-way stops and joins its thread.
    list.get_allocator().PreparePool(std::size_t(8) << 20);
    EXPECT_EQ(pool.PreparedBlocksReady(), 0u);
    { PooledList other; other.get_allocator().PreparePool(std::size_t(64) << 20); }

    TNoteGroup group;
    group.PrepareFor(100000);
    const TNodePool& copies = group.Copies.get_allocator().Pool();
    for (int i = 0; i < 2000 && copies.PreparedBlocksReady() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(copies.PreparedBlocksReady(), 0u);
}

TEST(NodePool, NodesFollowTheirContainersThroughSwapAndMove) {
    std::multimap<int, int, std::less<int>, TPoolAllocator<std::pair<const int, int>>> kept;
    {
        decltype(kept) aside;
        for (int i = 0; i < 100; ++i) aside.emplace(i, i);
        kept.swap(aside);  // kept now holds aside's nodes and pool
        for (int i = 0; i < 50; ++i) aside.emplace(-i, i);
    }  // aside and its pool (kept's former) go
    for (int i = 100; i < 200; ++i) kept.emplace(i, i);
    EXPECT_EQ(kept.size(), 200u);
    decltype(kept) moved;
    moved = std::move(kept);
    kept.emplace(1, 1);  // a moved-from container still allocates
    kept.clear();
    moved.erase(moved.begin(), moved.find(150));
    EXPECT_EQ(moved.size(), 50u);
    EXPECT_EQ(moved.begin()->second, 150);
}

TEST(NodePool, ASelectionSetAsideAndPutBackKeepsEveryCopy) {
    TNotes notes;
    TNoteGroup group;
    std::vector<TNote*> made;
    for (uint32_t i = 0; i < 300; ++i) made.push_back(notes.AddNote(i * 100, i * 100 + 50, 40, -600, 0, 1, 1));
    for (std::size_t i = 0; i < 100; ++i) group.AddNote(made[i]);
    {
        TNoteGroup::CopyMap copies;
        TNoteGroup::OrderList order;
        copies.swap(group.Copies);
        order.swap(group.Order);
        group.Reset();
        for (std::size_t i = 100; i < 300; ++i) group.AddNote(made[i]);
        group.Reset();
        group.Copies.swap(copies);
        group.Order.swap(order);
    }
    group.Reload();
    ASSERT_EQ(group.Size(), 100u);
    EXPECT_EQ(group.Order.size(), 100u);
    EXPECT_EQ(group.FirstNote()->Time(), 0u);
    EXPECT_EQ(group.LastEndingNote()->EndTime(), 99u * 100 + 50);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_TRUE(group.Contains(made[i]));
}

}  // namespace
