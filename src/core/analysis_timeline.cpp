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
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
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

void AnalysisTimeline::mergeInto(const std::vector<std::uint32_t>& candidates) {
    struct CandidateTimes {
        const AnalysisTimeline* t;
        const std::vector<std::uint32_t>* refs;
        std::size_t size() const { return refs->size(); }
        std::int64_t operator[](std::size_t i) const { return t->refTime((*refs)[i]); }
    } times{this, &candidates};
    const auto kept = MergeDuplicates(
        times, [&](std::size_t i) { return refKey(candidates[i]); },
        [&](std::size_t a, std::size_t b) { return sameContent(candidates[a], candidates[b]); },
        duplicateWindowMs_);
    merged_ += candidates.size() - kept.size();
    for (const std::size_t i : kept) {
        refs_.push_back(candidates[i]);
    }
}

void AnalysisTimeline::rebuild(const RecordStore* store, const BeaconHistory* history,
                               std::int64_t duplicateWindowMs) {
    store_ = store;
    history_ = history;
    duplicateWindowMs_ = duplicateWindowMs;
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
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return refTime(a) < refTime(b); };
    // The store's records are in arrival order. Merged after the history, equal times keep
    // the history's rows first, as one stable sort of both would.
    std::stable_sort(storeRefs.begin(), storeRefs.end(), earlier);
    std::vector<std::uint32_t> candidates(history_ != nullptr ? history_->size() : 0);
    for (std::uint32_t i = 0; i < candidates.size(); ++i) {
        candidates[i] = i;
    }
    if (!std::is_sorted(candidates.begin(), candidates.end(), earlier)) {
        std::stable_sort(candidates.begin(), candidates.end(), earlier);
    }
    if (!storeRefs.empty()) {
        std::vector<std::uint32_t> both(candidates.size() + storeRefs.size());
        std::merge(candidates.begin(), candidates.end(), storeRefs.begin(), storeRefs.end(),
                   both.begin(), earlier);
        candidates = std::move(both);
    }
    mergeInto(candidates);
    refs_.shrink_to_fit();
}

void AnalysisTimeline::takeNewStoreRecords() {
    if (store_ == nullptr) {
        return;
    }
    const int count = store_->count();
    if (count < storeTaken_) {
        rebuild(store_, history_, duplicateWindowMs_);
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
            rebuild(store_, history_, duplicateWindowMs_);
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
        for (std::size_t row = before; row < refs_.size(); ++row) {
            values.push_back(refValue(refs_[row], channel));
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

const std::vector<double>& AnalysisTimeline::column(int channel) {
    auto [it, added] = columns_.try_emplace(channel);
    if (!added) {
        return it->second;
    }
    std::vector<double>& values = it->second;
    values.resize(refs_.size());
    for (std::size_t row = 0; row < refs_.size(); ++row) {
        if (fromStore(refs_[row])) {
            values[row] = refValue(refs_[row], channel);
        }
    }
    // A mission's column is decoded in slices on several threads, while the window waits for it.
    const std::size_t slices =
        std::clamp<std::size_t>(refs_.size() / kRowsPerSlice, 1, ColumnThreads());
    const std::size_t per = (refs_.size() + slices - 1) / slices;
    const auto decodeSlice = [&](std::size_t first) {
        const std::size_t end = std::min(refs_.size(), first + per);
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
