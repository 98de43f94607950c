/*
 * Checks how RecordStore counts, limits and announces its records. append hands out a slot, and
 * publish then tells the observers about all slots added since the last time. Records are numbered
 * from 1.
 */
#include "core/record_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanta {
namespace {

TEST(RecordStore, ResetHidesOldRecordsAndAppendsFromSlotOne) {
    RecordStore store(10);
    for (int i = 1; i <= 5; ++i) {
        store.append()->Value[0] = i;
    }
    store.reset();
    EXPECT_EQ(store.count(), 0);
    EXPECT_THROW(store.record(1), std::out_of_range) << "no record is valid after a reset";
    for (int i = 1; i <= 3; ++i) {
        store.append()->Value[1] = 10 * i;
    }
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(store.record(3).Value[1], 30);
    // Five records were written before the reset and three after it, so the limit must come from
    // the count and not from the slots in memory.
    EXPECT_THROW(store.record(4), std::out_of_range) << "slot 4 still holds an old record";
}

TEST(RecordStore, NeverGrowsPastItsCapacity) {
    RecordStore store(2);
    EXPECT_NE(store.append(), nullptr);
    EXPECT_NE(store.append(), nullptr);
    EXPECT_TRUE(store.full());
    EXPECT_EQ(store.append(), nullptr);
    EXPECT_EQ(store.count(), 2);
}

// 20000 is twice the default capacity checked at the end, so a limit of 0 cannot have fallen back
// to the default.
TEST(RecordStore, CapacityZeroMeansNoLimit) {
    RecordStore store(0);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_NE(store.append(), nullptr);
    }
    EXPECT_EQ(store.count(), 20000);
    EXPECT_EQ(RecordStore().capacity(), 10000);
}

// What an observer was told, as text: "+first..last" or "replaced".
class Heard final : public RecordStoreObserver {
public:
    void recordsAppended(int first, int last) override {
        told.push_back("+" + std::to_string(first) + ".." + std::to_string(last));
    }
    void storeReplaced() override { told.push_back("replaced"); }
    std::vector<std::string> told;
};

TEST(RecordStore, ObserversHearEachAppendOnceItIsPublishedAndEveryReplacement) {
    RecordStore store(3);
    Heard heard;
    store.addObserver(&heard);
    store.append();
    store.append();
    EXPECT_TRUE(heard.told.empty()) << "a slot is not whole until published";
    store.publish();
    // Nothing was added since the last call, so observers hear nothing.
    store.publish();
    store.append();
    EXPECT_EQ(store.append(), nullptr);
    store.publish();
    EXPECT_EQ(heard.told, (std::vector<std::string>{"+1..2", "+3..3"}));

    heard.told.clear();
    RecordStore other(0);
    other.append();
    other.append();
    // The capacity comes along with the records, and these count as published already: the next
    // message starts at record 3.
    store.replaceWith(std::move(other));
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.capacity(), 0);
    store.publish();
    store.append();
    store.publish();
    store.reset();
    store.publish();
    EXPECT_EQ(heard.told, (std::vector<std::string>{"replaced", "+3..3", "replaced"}));

    // A copy of the records is no store anyone watches; the watched one keeps its observers.
    heard.told.clear();
    RecordStore copy = store;
    copy.append();
    copy.publish();
    // Plain assignment keeps the observers but tells them nothing, unlike replaceWith; numbering
    // starts again at 1.
    store = RecordStore(5);
    store.append();
    store.publish();
    store.removeObserver(&heard);
    store.append();
    store.publish();
    EXPECT_EQ(heard.told, (std::vector<std::string>{"+1..1"}));
}

} // namespace
} // namespace orvanta
