#include "core/record_store.h"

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
    if (static_cast<std::size_t>(count_) == slots_.size()) {
        slots_.emplace_back();
    }
    return &slots_[static_cast<std::size_t>(count_++)];
}

const TelemetryRecord& RecordStore::record(int n) const {
    if (n < 1 || n > count_) {
        throw std::out_of_range("record number outside 1..count");
    }
    return slots_[static_cast<std::size_t>(n - 1)];
}

} // namespace orvanta
