// Every record decoded since start-up or since the last file import, numbered from 1.
#pragma once

#include "core/telemetry_record.h"

#include <cstddef>
#include <vector>

namespace orvanta {

// Told when a store changes, by the thread that changes it; views follow the store this way
// rather than each other.
class RecordStoreObserver {
public:
    virtual ~RecordStoreObserver() = default;
    // Records first..last were appended and filled.
    virtual void recordsAppended(int first, int last) = 0;
    // Everything is new: emptied, or another store's records took its place.
    virtual void storeReplaced() = 0;
};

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
    void reset();
    // Takes other's records in place of its own; its observers stay and are told. (Assigning
    // a store takes the records too, but tells nobody.)
    void replaceWith(RecordStore&& other);

    // An observer stays registered until removed; it must outlive that. Watching changes no
    // record, so a store that a view may only read can be watched.
    void addObserver(RecordStoreObserver* observer) const;
    void removeObserver(RecordStoreObserver* observer) const;
    // Tells the observers of the records appended since the last call: appends fill their slots
    // first, so the news goes out once they are whole.
    void publish();

private:
    void replaced();

    int capacity_;
    int count_ = 0;
    // The records the observers know of.
    int published_ = 0;
    std::vector<TelemetryRecord> slots_;
    // Who watches this store stays with it: copies and moves of the records never take them.
    struct Observers {
        Observers() = default;
        Observers(const Observers&) {}
        Observers& operator=(const Observers&) { return *this; }
        std::vector<RecordStoreObserver*> list;
    };
    mutable Observers observers_;
};

} // namespace orvanta
