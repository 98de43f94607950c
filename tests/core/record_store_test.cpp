#include "core/record_store.h"

#include <gtest/gtest.h>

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

TEST(RecordStore, CapacityZeroMeansNoLimit) {
    RecordStore store(0);
    for (int i = 0; i < 20000; ++i) {
        ASSERT_NE(store.append(), nullptr);
    }
    EXPECT_EQ(store.count(), 20000);
    EXPECT_EQ(RecordStore().capacity(), 10000);
}

} // namespace
} // namespace orvanta
