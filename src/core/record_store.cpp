/*
 * Holds records in a row of slots that outlive a reset and are filled again, and tells observers
 * what changed. A writer appends, fills the slot, then publishes; published_ trails count_ in
 * between, and their difference is the news.
 */
#include "core/record_store.h"

#include <algorithm>
#include <stdexcept>

namespace orvanta {

RecordStore::RecordStore(int capacity) : capacity_(capacity < 0 ? 0 : capacity) {
    if (capacity_ > 0) {
        slots_.resize(static_cast<std::size_t>(capacity_));
    }
}

TelemetryRecord* RecordStore::append() {
    if (full()) {
        return nullptr;
    }
    // Without a limit the slots grow one at a time. Growing can move the earlier ones, so a
    // pointer from a previous append may no longer hold.
    if (static_cast<std::size_t>(count_) == slots_.size()) {
        slots_.emplace_back();
    }
    return &slots_[static_cast<std::size_t>(count_++)];
}

void RecordStore::reset() {
    count_ = 0;
    replaced();
}

void RecordStore::replaceWith(RecordStore&& other) {
    capacity_ = other.capacity_;
    count_ = other.count_;
    slots_ = std::move(other.slots_);
    other.count_ = 0;
    other.published_ = 0;
    replaced();
}

void RecordStore::replaced() {
    published_ = count_;
    for (RecordStoreObserver* o : observers_.list) {
        o->storeReplaced();
    }
}

void RecordStore::addObserver(RecordStoreObserver* observer) const {
    observers_.list.push_back(observer);
}

void RecordStore::removeObserver(RecordStoreObserver* observer) const {
    std::erase(observers_.list, observer);
}

void RecordStore::publish() {
    if (count_ == published_) {
        return;
    }
    const int first = published_ + 1;
    // Moved up before the calls: a nested publish then finds nothing new. With 3 known and 5
    // stored, observers hear 4..5.
    published_ = count_;
    for (RecordStoreObserver* o : observers_.list) {
        o->recordsAppended(first, count_);
    }
}

const TelemetryRecord& RecordStore::record(int n) const {
    if (n < 1 || n > count_) {
        throw std::out_of_range("record number outside 1..count");
    }
    return slots_[static_cast<std::size_t>(n - 1)];
}

} // namespace orvanta
