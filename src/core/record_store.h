// Every record decoded since start-up or since the last file import, numbered from 1.
#pragma once

#include "core/telemetry_record.h"

#include <cstddef>
#include <vector>

namespace orvanta {

class RecordStore {
public:
    static constexpr int kDefaultCapacity = 10000;

    // A capacity of 0 means no limit.
    explicit RecordStore(int capacity = kDefaultCapacity);

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    bool full() const { return capacity_ > 0 && count_ >= capacity_; }

    // The slot of the new newest record, or nullptr when the store is full. The caller fills
    // every field; a reused slot still holds what an earlier import left there.
    TelemetryRecord* append();

    // n in 1..count().
    const TelemetryRecord& record(int n) const;

    // Slots are kept so that the next appends reuse their text buffers.
    void reset() { count_ = 0; }

private:
    int capacity_;
    int count_ = 0;
    std::vector<TelemetryRecord> slots_;
};

} // namespace orvanta
