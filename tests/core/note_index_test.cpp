// The chunked sorted array behind the note indexes, against a sorted vector,
// with enough elements to split, merge and empty chunks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/indexed_array.h"

namespace {

// Puts TIndexedArray and a plain vector of the same Item pointers through the same changes and
// checks that the array matches the vector sorted by ItemOrder. ExpectSame compares size, order,
// indexing and Find, while ExpectHeavyVisit checks the walk that selects chunks by weight. The
// array holds pointers to items the tests own, so an item edited in place has to be reported:
// Reposition after a new key, UpdateWeight after a new weight.
struct Item {
    uint32_t key;
    uint32_t id;
    uint32_t weight;
};

// Ids are unique within a test, so no two items compare equal and each has one definite place,
// even among equal keys. Weight takes no part in the order.
struct ItemOrder {
    static constexpr bool HasWeight = true;
    static bool Less(const Item* a, const Item* b) {
        return a->key != b->key ? a->key < b->key : a->id < b->id;
    }
    static uint32_t Weight(const Item* a) { return a->weight; }
};

using Array = TIndexedArray<Item, ItemOrder>;

// The model comes by value, so sorting it here leaves the caller's vector in its own order. A
// fatal assertion merely returns from this function, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void ExpectSame(const Array& arr, std::vector<Item*> model) {
    std::sort(model.begin(), model.end(), ItemOrder::Less);
    ASSERT_EQ(arr.Size(), static_cast<int>(model.size()));
    int i = 0;
    for (Item* x : arr) {
        ASSERT_EQ(x, model[static_cast<size_t>(i)]) << "iteration at " << i;
        ++i;
    }
    for (size_t k = 0; k < model.size(); k += 7) {
        ASSERT_EQ(arr[static_cast<int>(k)], model[k]) << "index " << k;
        ASSERT_EQ(arr.Find(model[k]), static_cast<int>(k));
    }
}

// Every element with weight >= threshold among the first `limit` must be visited.
void ExpectHeavyVisit(const Array& arr, int limit, uint32_t threshold) {
    // Lighter items that share a chunk with a heavy one may be visited as well, so only a missing
    // heavy item is a failure.
    std::vector<Item*> seen;
    arr.ForEachInHeavyChunks(limit, threshold, [&](Item* x) { seen.push_back(x); });
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < limit; ++i) {
        Item* x = arr[i];
        if (x->weight >= threshold) {
            ASSERT_TRUE(std::binary_search(seen.begin(), seen.end(), x)) << i;
        }
    }
}

TEST(NoteIndex, RandomChangesMatchSortedVector) {
    std::mt19937 rng(3);
    // The array and the model keep raw pointers, so the items live on the heap, where growth of
    // this vector does not move them, and stay until the test ends.
    std::vector<std::unique_ptr<Item>> store;
    std::vector<Item*> model;
    Array arr;
    uint32_t nextId = 0;
    for (int step = 0; step < 12000; ++step) {
        // 0 to 4 insert, 5 and 6 erase, 7 to 9 change a key. Five inserts for two erasures let the
        // array grow by about 3 items per 10 steps, to roughly 3600.
        const int op = static_cast<int>(rng() % 10);
        if (op < 5 || model.empty()) {
            // Bursts of appends at the end, as a piece loaded in time order.
            const uint32_t key = op == 0 ? 100000 + static_cast<uint32_t>(step)
                                         : static_cast<uint32_t>(rng() % 5000);
            store.push_back(
                std::make_unique<Item>(Item{key, nextId++, static_cast<uint32_t>(rng() % 100000)}));
            model.push_back(store.back().get());
            arr.Insert(store.back().get());
        } else if (op < 7) {
            const size_t at = rng() % model.size();
            Item* x = model[at];
            const int index = arr.Find(x);
            ASSERT_GE(index, 0);
            arr.Erase(index);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            Item* x = model[rng() % model.size()];
            // Find relies on the order, so the index has to be taken while the old key is still in
            // place.
            const int index = arr.Find(x);
            x->key = static_cast<uint32_t>(rng() % 6000);
            const int moved = arr.Reposition(index);
            ASSERT_EQ(arr[moved], x);
        }
        if (step % 97 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
            // Half the size as the limit checks a walk that stops part of the way; about a tenth
            // of the weights reach 90000.
            ASSERT_NO_FATAL_FAILURE(ExpectHeavyVisit(arr, arr.Size() / 2, 90000));
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
    // Erase everything, from the middle out.
    while (arr.Size() > 0)
        arr.Erase(arr.Size() / 2);
    EXPECT_TRUE(arr.Empty());
    EXPECT_EQ(arr.begin(), arr.end());
}

TEST(NoteIndex, InsertOfPresentItemAndFindOfAbsentOne) {
    // absent shares key 15 with c and differs in id, so a search by key alone would wrongly find
    // it.
    Item a{10, 1, 0}, b{20, 2, 0}, c{15, 3, 0}, absent{15, 9, 0};
    Array arr;
    EXPECT_EQ(arr.Find(&a), -1);
    EXPECT_EQ(arr.Insert(&a), 0);
    EXPECT_EQ(arr.Insert(&b), 1);
    EXPECT_EQ(arr.Insert(&c), 1);
    EXPECT_EQ(arr.Insert(&c), 1);
    EXPECT_EQ(arr.Insert(&b), 2);
    EXPECT_EQ(arr.Size(), 3);
    EXPECT_EQ(arr.Find(&absent), -1);
    // Counts the leading items that pass the test: 10 and 15 do, 20 does not, giving 2. The test
    // must not turn true again after a false.
    EXPECT_EQ(arr.PartitionPoint([](const Item* x) { return x->key <= 15; }), 2);
    EXPECT_EQ(arr.PartitionPoint([](const Item*) { return true; }), 3);
}

TEST(NoteIndex, WeightsFollowErasuresAndUpdates) {
    std::vector<std::unique_ptr<Item>> store;
    Array arr;
    for (uint32_t i = 0; i < 3000; ++i) {
        store.push_back(std::make_unique<Item>(Item{i, i, 10}));
        arr.Insert(store.back().get());
    }
    Item* heavy = store[100].get();
    heavy->weight = 1000;
    // The item already holds the new weight, so the old one, 10, is passed along.
    arr.UpdateWeight(arr.Find(heavy), 10);
    int visited = 0;
    arr.ForEachInHeavyChunks(arr.Size(), 500, [&](Item*) { ++visited; });
    EXPECT_GT(visited, 0);
    EXPECT_LE(visited, Array::ChunkCapacity);
    heavy->weight = 10;
    // Now the heaviest item of its chunk gets lighter, so the chunk's maximum must fall back to 10
    // or the walk below would still enter it.
    arr.UpdateWeight(arr.Find(heavy), 1000);
    visited = 0;
    arr.ForEachInHeavyChunks(arr.Size(), 500, [&](Item*) { ++visited; });
    EXPECT_EQ(visited, 0);
}

// Runs of removals and insertions at one place, the way an editor deletes a
// selection and its undo puts the notes back (last to first): front, middle
// and back of the array, each order, checked against the sorted model.  Then
// moves into and out of the refilled place.
TEST(NoteIndex, RunsOfChangesAtOnePlaceMatchSortedVector) {
    enum Where { Front, Middle, Back };
    struct Case {
        Where where;
        bool removeForward;
        bool addForward;
        int maxGrowthPercent; // bytes afterwards against bytes after building
    };
    // Deleting a selection and undoing it (forward, then reverse) at either
    // end keeps the chunks full; nothing doubles the memory.
    const Case cases[] = {
        {Front, true, false, 105},  {Front, false, true, 200},   {Front, true, true, 200},
        {Front, false, false, 105}, {Middle, true, false, 200},  {Middle, false, true, 200},
        {Middle, true, true, 200},  {Middle, false, false, 200}, {Back, true, false, 105},
        {Back, false, true, 105},   {Back, true, true, 105},     {Back, false, false, 105},
    };
    constexpr int Count = 3000, Run = 1700;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "where " << k.where << ", remove forward "
                                        << k.removeForward << ", add forward " << k.addForward);
        std::mt19937 rng(11);
        std::vector<std::unique_ptr<Item>> store;
        std::vector<Item*> model;
        Array arr;
        for (uint32_t i = 0; i < Count; ++i) {
            // Pairs of equal keys, ordered by id; a few weights, so the
            // heaviest element of a chunk leaves it again and again.
            store.push_back(
                std::make_unique<Item>(Item{i / 2, i, static_cast<uint32_t>(rng() % 4) * 30000}));
            model.push_back(store.back().get());
            arr.Insert(store.back().get());
        }
        const size_t builtBytes = arr.AllocatedBytes();
        const size_t from = k.where == Front    ? 0
                            : k.where == Middle ? (Count - Run) / 2
                                                : Count - Run;
        // The model was filled in sorted order, so this slice is also a contiguous run in the
        // array.
        const std::vector<Item*> run(model.begin() + static_cast<std::ptrdiff_t>(from),
                                     model.begin() + static_cast<std::ptrdiff_t>(from + Run));
        std::vector<Item*> order = run;
        if (!k.removeForward) std::reverse(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_TRUE(arr.Remove(order[i]));
            ASSERT_FALSE(arr.Remove(order[i]));
            model.erase(std::find(model.begin(), model.end(), order[i]));
            if (i % 61 == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
                ASSERT_NO_FATAL_FAILURE(ExpectHeavyVisit(arr, arr.Size(), 60000));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
        // Starts again from ascending order, so addForward means the same whichever way the run
        // was removed.
        order = run;
        if (!k.addForward) std::reverse(order.begin(), order.end());
        for (size_t i = 0; i < order.size(); ++i) {
            arr.Add(order[i]);
            arr.Add(order[i]); // present: not added again
            model.push_back(order[i]);
            if (i % 61 == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
                ASSERT_NO_FATAL_FAILURE(ExpectHeavyVisit(arr, arr.Size() - 1, 90000));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
        // Each weight is at least 0, so this visit has to cover the whole array.
        ASSERT_NO_FATAL_FAILURE(ExpectHeavyVisit(arr, arr.Size(), 0));
        // Both sides are scaled by 100 to stay in integers: 105 allows 5 percent more bytes than
        // after building, 200 twice as many.
        EXPECT_LE(arr.AllocatedBytes() * 100, builtBytes * static_cast<size_t>(k.maxGrowthPercent));
        for (int step = 0; step < 300; ++step) {
            Item* x = model[rng() % model.size()];
            const int index = arr.Find(x);
            ASSERT_GE(index, 0);
            // New keys fall in the range the run had: for Middle, 325 plus 0 to 849 gives
            // 325..1174, the original keys of items 650 to 2349.
            x->key = static_cast<uint32_t>(from / 2 + rng() % (Run / 2));
            const int moved = arr.Reposition(index);
            ASSERT_EQ(arr[moved], x);
            if (step % 37 == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(arr, model));
        ASSERT_NO_FATAL_FAILURE(ExpectHeavyVisit(arr, arr.Size(), 60000));
    }
}

} // namespace
