// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/format/object_list.h"

#include <gtest/gtest.h>

#include <vector>

using namespace archive::format;

namespace {

struct Item {
    // The optional counter lets a case count exactly how many items the list deleted.
    explicit Item(int v, int* destroyed = nullptr) : value(v), destroyedCounter(destroyed) {}
    ~Item()
    {
        if (destroyedCounter != nullptr) {
            ++*destroyedCounter;
        }
    }
    int value;
    int* destroyedCounter;
};

class IntList : public TSortedObjectList<Item> {
public:
    using TSortedObjectList<Item>::TSortedObjectList;
    // The value difference sorts ascending, which is enough for the small values used here.
    int Compare(const Item* a, const Item* b) const override { return a->value - b->value; }
};

} // namespace

TEST(ObjectList, GrowsInFixedSteps)
{
    TObjectList<Item> list;
    std::vector<int> seen = {list.Capacity()};
    for (int i = 0; i < 40; ++i) {
        list.AddObject(new Item(i));
        if (list.Capacity() != seen.back()) {
            seen.push_back(list.Capacity());
        }
    }
    // Only distinct capacities are recorded. Growth goes 4, 8, 16, then steps of 4, 4, 5, 5 and 6
    // up to 40 items.
    EXPECT_EQ(seen, (std::vector<int>{0, 4, 8, 16, 20, 24, 29, 34, 40}));
}

TEST(ObjectList, IndexErrorsAndMisuse)
{
    int destroyed = 0;
    {
        TObjectList<Item> list;
        Item* a = new Item(1, &destroyed);
        Item* b = new Item(2, &destroyed);
        list.AddObject(a);
        list.AddObject(b);
        // A null slot is allowed and counts, giving a count of 3.
        list.AddObject(nullptr);

        try {
            (void)list.Items(3);
            FAIL() << "no exception";
        } catch (const archive::EListError& e) {
            EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (3)");
        }
        EXPECT_THROW(list.Insert(4, nullptr), archive::EListError);
        EXPECT_THROW(list.Delete(-1), archive::EListError);
        // A capacity below the count of 3 is refused. None of these failed calls changes the
        // count.
        EXPECT_THROW(list.SetCapacity(2), archive::EListError);
        EXPECT_EQ(list.Count(), 3);

        Item stranger(9);
        try {
            // An item that is not in the list is neither removed nor deleted; the call throws
            // instead.
            list.FreeObject(&stranger);
            FAIL() << "no exception";
        } catch (const archive::EListError& e) {
            EXPECT_STREQ(e.what(), "tObject Item not in item list");
        }
        EXPECT_THROW((void)list.Next(&stranger, true), archive::EListError);

        // Next(nullptr, true) yields the first item.
        EXPECT_EQ(list.Next(nullptr, true), a);
        EXPECT_EQ(list.Next(a, true), b);
        EXPECT_EQ(list.Next(a, false), nullptr);
        // Pack removes the null slot, so the count falls from 3 to 2.
        list.Pack();
        EXPECT_EQ(list.Count(), 2);
        // Moving slot 0 to slot 1 puts a after b.
        list.Move(0, 1);
        EXPECT_EQ(list.First(), b);
        // FreeObject both removes b and deletes it, which raises the counter to 1.
        list.FreeObject(b);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_EQ(destroyed, 2); // the list freed what it still held
}

TEST(SortedObjectList, DuplicatePolicies)
{
    int destroyed = 0;
    {
        // With dupIgnore an equal item is neither added nor deleted.
        IntList ignore(dupIgnore);
        ignore.AddObject(new Item(5, &destroyed));
        Item twin(5, &destroyed);
        ignore.AddObject(&twin);
        EXPECT_EQ(ignore.Count(), 1);
        EXPECT_EQ(destroyed, 0); // not freed, still the caller's

        IntList error(dupError);
        error.AddObject(new Item(5, &destroyed));
        // With dupError the add throws and the list is left unchanged.
        EXPECT_THROW(error.AddObject(&twin), archive::EListError);
        EXPECT_EQ(error.Count(), 1);

        IntList accept(dupAccept);
        for (int v : {3, 1, 2, 2, 9}) {
            accept.AddObject(new Item(v, &destroyed));
        }
        auto* later = new Item(2, &destroyed);
        // With dupAccept the new 2 is placed ahead of the two earlier 2s, at index 1.
        accept.AddObject(later);
        std::vector<int> order;
        for (Item* it : accept) {
            order.push_back(it->value);
        }
        EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 2, 3, 9}));
        EXPECT_EQ(accept.Items(1), later); // a new item lands before its equals
        // Writing a slot directly is refused on the sorted list.
        EXPECT_THROW(accept.SetItem(0, nullptr), archive::EListError);

        Item key(9);
        // IndexOf searches with Compare, not by pointer, so a separate key object with value 9 is
        // found at index 5.
        EXPECT_EQ(accept.IndexOf(&key), 5);
        Item missing(4);
        EXPECT_EQ(accept.IndexOf(&missing), -1);
    }
    // The deletions are the 5 from ignore, the 5 from error, the six items in accept, and twin.
    EXPECT_EQ(destroyed, 1 + 1 + 6 + 1); // twin leaves scope too
}
