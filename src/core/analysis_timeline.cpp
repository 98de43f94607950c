#include "core/analysis_timeline.h"

#include "core/beacon_decoder.h"
#include "core/duplicate_merge.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace orvanta {
namespace {

constexpr std::size_t kRowsPerSlice = 65536;

std::size_t ColumnThreads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

} // namespace

std::int64_t AnalysisTimeline::refTime(std::uint32_t ref) const {
    if (fromStore(ref)) {
        return *store_->record(static_cast<int>(ref & ~kStoreBit) + 1).RxUtcMs;
    }
    return history_->utcMs(ref);
}

std::int64_t AnalysisTimeline::utcMs(std::size_t row) const { return refTime(refs_[row]); }

std::uint64_t AnalysisTimeline::refKey(std::uint32_t ref) const {
    if (fromStore(ref)) {
        return BeaconCopyKey(store_->record(static_cast<int>(ref & ~kStoreBit) + 1).Value);
    }
    return BeaconCopyKey(history_->frame(ref));
}

bool AnalysisTimeline::sameContent(std::uint32_t a, std::uint32_t b) const {
    if (!fromStore(a) && !fromStore(b)) {
        const auto fa = history_->frame(a);
        return std::memcmp(fa.data(), history_->frame(b).data(), fa.size()) == 0;
    }
    TelemetryRecord ra;
    TelemetryRecord rb;
    const auto decoded = [&](std::uint32_t ref, TelemetryRecord& scratch) -> const TelemetryRecord& {
        if (fromStore(ref)) {
            return store_->record(static_cast<int>(ref & ~kStoreBit) + 1);
        }
        history_->record(ref, scratch);
        return scratch;
    };
    const TelemetryRecord& x = decoded(a, ra);
    const TelemetryRecord& y = decoded(b, rb);
    return x.Value == y.Value && x.ObcTime == y.ObcTime && x.ObcTime2 == y.ObcTime2 &&
           x.Ch32Text == y.Ch32Text && x.Ch33Text == y.Ch33Text && x.Ch34Text == y.Ch34Text;
}

double AnalysisTimeline::refValue(std::uint32_t ref, int channel) const {
    if (fromStore(ref)) {
        return store_->record(static_cast<int>(ref & ~kStoreBit) + 1).Value[channel];
    }
    return DecodeBeaconValue(history_->frame(ref), channel);
}

void AnalysisTimeline::setTimeChannel(int channel, TimeChannel value) {
    timeChannels_[channel] = std::move(value);
    columns_.erase(channel);
}

bool AnalysisTimeline::isCopy(std::uint32_t earlier, std::uint32_t later) const {
    return refKey(earlier) == refKey(later) && sameContent(earlier, later);
}

AnalysisTimeline::HistoryCopies
AnalysisTimeline::FindHistoryCopies(const BeaconHistory* history, std::int64_t duplicateWindowMs) {
    HistoryCopies copies{history, duplicateWindowMs, {}, {}};
    const std::size_t n = history != nullptr ? history->size() : 0;
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
        return history->utcMs(a) < history->utcMs(b);
    };
    const bool sorted = std::is_sorted(order.begin(), order.end(), earlier);
    if (!sorted) {
        std::stable_sort(order.begin(), order.end(), earlier);
    }
    struct PlaceTimes {
        const BeaconHistory* history;
        const std::vector<std::uint32_t>* order;
        std::size_t size() const { return order->size(); }
        std::int64_t operator[](std::size_t k) const { return history->utcMs((*order)[k]); }
    } times{history, &order};
    const auto kept = MergeDuplicates(
        times, [&](std::size_t k) { return BeaconCopyKey(history->frame(order[k])); },
        [&](std::size_t a, std::size_t b) {
            const auto fa = history->frame(order[a]);
            return std::memcmp(fa.data(), history->frame(order[b]).data(), fa.size()) == 0;
        },
        duplicateWindowMs);
    copies.merged.assign(n, true);
    for (const std::size_t k : kept) {
        copies.merged[k] = false;
    }
    if (!sorted) {
        copies.order = std::move(order);
    }
    return copies;
}

void AnalysisTimeline::rebuild(const RecordStore* store, const BeaconHistory* history,
                               std::int64_t duplicateWindowMs) {
    rebuild(store, FindHistoryCopies(history, duplicateWindowMs));
}

void AnalysisTimeline::rebuild(const RecordStore* store, HistoryCopies copies) {
    store_ = store;
    history_ = copies.history;
    duplicateWindowMs_ = copies.windowMs;
    copies_ = std::move(copies);
    ++generation_;
    refs_.clear();
    columns_.clear();
    merged_ = 0;
    untimed_ = 0;
    std::vector<std::uint32_t> storeRefs;
    storeTaken_ = store_ != nullptr ? store_->count() : 0;
    for (int n = 1; n <= storeTaken_; ++n) {
        if (store_->record(n).RxUtcMs) {
            storeRefs.push_back(static_cast<std::uint32_t>(n - 1) | kStoreBit);
        } else {
            ++untimed_;
        }
    }
    // The store's records are in arrival order.
    std::stable_sort(storeRefs.begin(), storeRefs.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return refTime(a) < refTime(b); });

    // The rows are the history's and the store's by time, the history's first at equal times. A
    // row is a copy when an earlier row within the window holds the same content; the history's
    // rows among themselves were settled before, so only pairs with a store record are left.
    const std::size_t n = history_ != nullptr ? history_->size() : 0;
    const auto place = [&](std::size_t k) {
        return copies_.order.empty() ? static_cast<std::uint32_t>(k) : copies_.order[k];
    };
    const auto placeTime = [&](std::size_t k) { return history_->utcMs(place(k)); };
    // The first place whose time is above t, or at least t when inclusive.
    const auto firstPlace = [&](std::int64_t t, bool inclusive) {
        std::size_t lo = 0;
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (inclusive ? placeTime(mid) < t : placeTime(mid) <= t) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    };
    std::vector<bool> merged = copies_.merged;
    std::vector<bool> storeMerged(storeRefs.size(), false);
    for (std::size_t s = 0; s < storeRefs.size(); ++s) {
        const std::uint32_t ref = storeRefs[s];
        const std::int64_t t = refTime(ref);
        const std::size_t after = firstPlace(t, false);
        for (std::size_t k = firstPlace(t - duplicateWindowMs_, true); k < after && !storeMerged[s];
             ++k) {
            storeMerged[s] = isCopy(place(k), ref);
        }
        for (std::size_t e = s; e-- > 0 && !storeMerged[s];) {
            if (t - refTime(storeRefs[e]) > duplicateWindowMs_) {
                break;
            }
            storeMerged[s] = isCopy(storeRefs[e], ref);
        }
        for (std::size_t k = after; k < n && placeTime(k) - t <= duplicateWindowMs_; ++k) {
            if (!merged[k] && isCopy(ref, place(k))) {
                merged[k] = true;
            }
        }
    }
    refs_.reserve(n + storeRefs.size());
    std::size_t k = 0;
    for (std::size_t s = 0; s <= storeRefs.size(); ++s) {
        const bool last = s == storeRefs.size();
        for (; k < n && (last || placeTime(k) <= refTime(storeRefs[s])); ++k) {
            if (merged[k]) {
                ++merged_;
            } else {
                refs_.push_back(place(k));
            }
        }
        if (last) {
            break;
        }
        if (storeMerged[s]) {
            ++merged_;
        } else {
            refs_.push_back(storeRefs[s]);
        }
    }
    refs_.shrink_to_fit();
}

void AnalysisTimeline::takeNewStoreRecords() {
    if (store_ == nullptr) {
        return;
    }
    const int count = store_->count();
    if (count < storeTaken_) {
        rebuild(store_, HistoryCopies(copies_));
        return;
    }
    const std::size_t before = refs_.size();
    for (int n = storeTaken_ + 1; n <= count; ++n) {
        const TelemetryRecord& r = store_->record(n);
        if (!r.RxUtcMs) {
            ++untimed_;
            continue;
        }
        if (!refs_.empty() && *r.RxUtcMs < utcMs(refs_.size() - 1)) {
            rebuild(store_, HistoryCopies(copies_));
            return;
        }
        const auto ref = static_cast<std::uint32_t>(n - 1) | kStoreBit;
        const std::uint64_t key = refKey(ref);
        bool copy = false;
        for (std::size_t row = refs_.size(); row-- > 0;) {
            if (*r.RxUtcMs - utcMs(row) > duplicateWindowMs_) {
                break;
            }
            if (refKey(refs_[row]) == key && sameContent(refs_[row], ref)) {
                copy = true;
                break;
            }
        }
        if (copy) {
            ++merged_;
        } else {
            refs_.push_back(ref);
        }
    }
    storeTaken_ = count;
    for (auto& [channel, values] : columns_) {
        const auto time = timeChannels_.find(channel);
        for (std::size_t row = before; row < refs_.size(); ++row) {
            values.push_back(time != timeChannels_.end() ? time->second(utcMs(row))
                                                         : refValue(refs_[row], channel));
        }
    }
}

void AnalysisTimeline::record(std::size_t row, TelemetryRecord& out) const {
    const std::uint32_t ref = refs_[row];
    if (fromStore(ref)) {
        out = store_->record(static_cast<int>(ref & ~kStoreBit) + 1);
    } else {
        history_->record(ref, out);
    }
}

std::optional<int> AnalysisTimeline::storeRecord(std::size_t row) const {
    const std::uint32_t ref = refs_[row];
    if (!fromStore(ref)) {
        return std::nullopt;
    }
    return static_cast<int>(ref & ~kStoreBit) + 1;
}

const ChannelColumn& AnalysisTimeline::column(int channel) {
    auto [it, added] = columns_.try_emplace(channel);
    if (!added) {
        return it->second;
    }
    ChannelColumn& values = it->second;
    values.resize(refs_.size());
    // A mission's column is decoded in slices on several threads, while the window waits for it.
    const std::size_t slices =
        std::clamp<std::size_t>(refs_.size() / kRowsPerSlice, 1, ColumnThreads());
    const std::size_t per = (refs_.size() + slices - 1) / slices;
    const auto time = timeChannels_.find(channel);
    const auto decodeSlice = [&](std::size_t first) {
        const std::size_t end = std::min(refs_.size(), first + per);
        if (time != timeChannels_.end()) {
            for (std::size_t row = first; row < end; ++row) {
                values[row] = time->second(utcMs(row));
            }
            return;
        }
        for (std::size_t row = first; row < end; ++row) {
            if (fromStore(refs_[row])) {
                values[row] = refValue(refs_[row], channel);
            }
        }
        DecodeBeaconColumn(channel, std::span(values).subspan(first, end - first),
                           [&](std::size_t i) -> std::span<const std::uint8_t> {
                               const std::uint32_t ref = refs_[first + i];
                               if (fromStore(ref)) {
                                   return {};
                               }
                               return history_->frame(ref);
                           });
    };
    std::vector<std::thread> threads;
    for (std::size_t s = 1; s < slices; ++s) {
        threads.emplace_back(decodeSlice, s * per);
    }
    decodeSlice(0);
    for (std::thread& t : threads) {
        t.join();
    }
    return values;
}

} // namespace orvanta
