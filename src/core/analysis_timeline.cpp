/*
 * Merges a record store and a beacon history into one list of rows in time order, each held as a
 * 32-bit reference rather than a decoded record. A rebuild settles the copies within the history
 * first, then compares only pairs that involve a store record, and counts what it merges, hides or
 * finds without a time. Later store records are appended where the order allows it, and otherwise
 * cause another rebuild. Channel columns are decoded from the references on request and extended
 * as rows are appended. The station table works from the same references but ignores the rows and
 * the hiding rule.
 */
#include "core/analysis_timeline.h"

#include "core/beacon_decoder.h"
#include "core/duplicate_merge.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

namespace orvanta {
namespace {

// The row count is divided by this and rounded down, so a column of fewer than 131072 rows is
// decoded on the calling thread alone.
constexpr std::size_t kRowsPerSlice = 65536;

// The standard lets hardware_concurrency return 0 when the count is unknown; the lower bound turns
// that into one thread.
std::size_t ColumnThreads() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
}

} // namespace

// A reference is a history row as it stands, or a store record's number less one with kStoreBit
// set: 0x80000004 is record 5. The store's time is dereferenced unchecked, so only records that
// have one may come here.
std::int64_t AnalysisTimeline::refTime(std::uint32_t ref) const {
    if (fromStore(ref)) {
        return *store_->record(static_cast<int>(ref & ~kStoreBit) + 1).RxUtcMs;
    }
    return history_->utcMs(ref);
}

std::int64_t AnalysisTimeline::utcMs(std::size_t row) const { return refTime(refs_[row]); }

// The two overloads take decoded values and raw bytes, and must agree for the same beacon or a
// store record would never match a history row. The key covers only the channels of one whole
// byte, so equal keys still need sameContent.
std::uint64_t AnalysisTimeline::refKey(std::uint32_t ref) const {
    if (fromStore(ref)) {
        return BeaconCopyKey(store_->record(static_cast<int>(ref & ~kStoreBit) + 1).Value);
    }
    return BeaconCopyKey(history_->frame(ref));
}

// Two history rows are compared byte for byte, over the length of the first. The store keeps
// decoded records, so as soon as one side comes from it both are compared decoded.
bool AnalysisTimeline::sameContent(std::uint32_t a, std::uint32_t b) const {
    if (!fromStore(a) && !fromStore(b)) {
        const auto fa = history_->frame(a);
        return std::memcmp(fa.data(), history_->frame(b).data(), fa.size()) == 0;
    }
    TelemetryRecord ra;
    TelemetryRecord rb;
    // Returns the store's own record by reference and fills the scratch record only for a history
    // row, which spares copying a record with all its texts.
    const auto decoded = [&](std::uint32_t ref, TelemetryRecord& scratch) -> const TelemetryRecord& {
        if (fromStore(ref)) {
            return store_->record(static_cast<int>(ref & ~kStoreBit) + 1);
        }
        history_->record(ref, scratch);
        return scratch;
    };
    const TelemetryRecord& x = decoded(a, ra);
    const TelemetryRecord& y = decoded(b, rb);
    // The texts are compared as well because clock and date channels decode to the value 0.0,
    // which would hide a difference. Station and reception time stay out, since they belong to the
    // reception and not to the frame.
    return x.Value == y.Value && x.ObcTime == y.ObcTime && x.ObcTime2 == y.ObcTime2 &&
           x.Ch32Text == y.Ch32Text && x.Ch33Text == y.Ch33Text && x.Ch34Text == y.Ch34Text;
}

double AnalysisTimeline::refValue(std::uint32_t ref, int channel) const {
    if (fromStore(ref)) {
        return store_->record(static_cast<int>(ref & ~kStoreBit) + 1).Value[channel];
    }
    return DecodeBeaconValue(history_->frame(ref), channel);
}

// Dropping the column makes the next request work it out with the new function. A reference got
// from column() for this channel is invalid afterwards.
void AnalysisTimeline::setTimeChannel(int channel, TimeChannel value) {
    timeChannels_[channel] = std::move(value);
    columns_.erase(channel);
}

// Does not look at the times: callers check the window first. The tests run from cheap to costly,
// so contents are decoded only when the keys agree.
bool AnalysisTimeline::isCopy(std::uint32_t earlier, std::uint32_t later) const {
    return (copies_.rule.acrossStations || refStation(earlier) == refStation(later)) &&
           refKey(earlier) == refKey(later) && sameContent(earlier, later);
}

std::uint32_t AnalysisTimeline::refStation(std::uint32_t ref) const {
    if (fromStore(ref)) {
        return storeStations_[ref & ~kStoreBit];
    }
    return history_->stationOf(ref);
}

// Starts after the last record numbered, so it can be called again as the store grows. Records
// without a time are numbered too, which keeps storeStations_ aligned with record numbers. Names
// the history does not know are added at the end, so existing station numbers hold.
void AnalysisTimeline::takeStoreStations(int count) {
    for (int n = static_cast<int>(storeStations_.size()) + 1; n <= count; ++n) {
        const std::string& name = store_->record(n).Station;
        auto it = stationNumbers_.find(name);
        if (it == stationNumbers_.end()) {
            it = stationNumbers_.emplace(name, static_cast<std::uint32_t>(stations_.size())).first;
            stations_.push_back(name);
            stationHidden_.push_back(copies_.rule.hidden.contains(name));
        }
        storeStations_.push_back(it->second);
    }
}

// Uses nothing but its arguments. A null history gives empty results, which rebuild takes as no
// history rows.
AnalysisTimeline::HistoryCopies AnalysisTimeline::FindHistoryCopies(const BeaconHistory* history,
                                                                    RowRule rule) {
    HistoryCopies copies{history, std::move(rule), {}, {}};
    const std::size_t n = history != nullptr ? history->size() : 0;
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        order[i] = i;
    }
    const auto earlier = [&](std::uint32_t a, std::uint32_t b) {
        return history->utcMs(a) < history->utcMs(b);
    };
    // For a history already in order the sort is skipped and the order is returned empty, which
    // readers take as place k being row k.
    const bool sorted = std::is_sorted(order.begin(), order.end(), earlier);
    if (!sorted) {
        // A stable sort keeps rows of equal time in the history's order, so which of them counts
        // as the first copy does not vary.
        std::stable_sort(order.begin(), order.end(), earlier);
    }
    // All places start as hidden; the loop over the shown rows at the end overwrites the others.
    copies.fates.assign(n, Fate::Hidden);
    std::vector<bool> hiddenStation;
    if (history != nullptr) {
        for (const std::string& name : history->stations()) {
            hiddenStation.push_back(copies.rule.hidden.contains(name));
        }
    }
    // The rows of the stations shown, by their places in the order.
    std::vector<std::uint32_t> shown;
    // Hidden stations are taken out before the search for copies. Otherwise a shown reception
    // could be merged into one that is not shown, and the frame would have no row.
    shown.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        if (!hiddenStation[history->stationOf(order[k])]) {
            shown.push_back(k);
        }
    }
    struct ShownTimes {
        const BeaconHistory* history;
        const std::vector<std::uint32_t>* order;
        const std::vector<std::uint32_t>* shown;
        std::size_t size() const { return shown->size(); }
        std::int64_t operator[](std::size_t i) const {
            return history->utcMs((*order)[(*shown)[i]]);
        }
    } times{history, &order, &shown};
    const bool across = copies.rule.acrossStations;
    const auto row = [&](std::size_t i) { return order[shown[i]]; };
    const std::vector<std::uint32_t> first = FirstCopies(
        times,
        [&](std::size_t i) {
            const std::uint64_t key = BeaconCopyKey(history->frame(row(i)));
            // When stations are kept apart, the same frame must not match across them. The
            // multiplier is odd, so different station numbers give different products and the same
            // frame gets a different key at each station.
            return across ? key : key ^ (history->stationOf(row(i)) * 0x9E3779B97F4A7C15ull);
        },
        [&](std::size_t a, std::size_t b) {
            const auto fa = history->frame(row(a));
            return (across || history->stationOf(row(a)) == history->stationOf(row(b))) &&
                   std::memcmp(fa.data(), history->frame(row(b)).data(), fa.size()) == 0;
        },
        copies.rule.windowMs);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The search gives each reception the index of its first copy; one that is its own first
        // becomes a row.
        copies.fates[shown[i]] = first[i] == i ? Fate::Row : Fate::Copy;
    }
    if (!sorted) {
        // Moved only now, because the lambdas and ShownTimes above read the order through
        // references and pointers.
        copies.order = std::move(order);
    }
    return copies;
}

void AnalysisTimeline::rebuild(const RecordStore* store, const BeaconHistory* history,
                               RowRule rule) {
    rebuild(store, FindHistoryCopies(history, std::move(rule)));
}

void AnalysisTimeline::rebuild(const RecordStore* store, HistoryCopies copies) {
    store_ = store;
    history_ = copies.history;
    duplicateWindowMs_ = copies.rule.windowMs;
    // The history and window are read from the argument before this move. The station tables below
    // read the hiding rule from copies_, so it must be in place before them.
    copies_ = std::move(copies);
    ++generation_;
    refs_.clear();
    columns_.clear();
    merged_ = 0;
    hidden_ = 0;
    untimed_ = 0;
    // Without a history the list still holds the empty name, so station 0 exists for records that
    // name none.
    stations_ = history_ != nullptr ? history_->stations() : std::vector<std::string>(1);
    stationNumbers_.clear();
    stationHidden_.clear();
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        stationNumbers_.emplace(stations_[i], static_cast<std::uint32_t>(i));
        stationHidden_.push_back(copies_.rule.hidden.contains(stations_[i]));
    }
    storeStations_.clear();
    std::vector<std::uint32_t> storeRefs;
    storeTaken_ = store_ != nullptr ? store_->count() : 0;
    // Must follow the filling of the station maps, and come before the loop that looks up whether
    // each record's station is hidden.
    takeStoreStations(storeTaken_);
    for (int n = 1; n <= storeTaken_; ++n) {
        if (!store_->record(n).RxUtcMs) {
            ++untimed_;
        } else if (stationHidden_[storeStations_[static_cast<std::size_t>(n - 1)]]) {
            ++hidden_;
        } else {
            storeRefs.push_back(static_cast<std::uint32_t>(n - 1) | kStoreBit);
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
        // A binary search over the places. With times 10, 20, 20, 30 and t = 20 it gives 1 when
        // inclusive and 3 otherwise.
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
    // Worked on as a copy, so that copies_ keeps the fates of the history alone and a later
    // rebuild can start from them again.
    std::vector<Fate> fates = copies_.fates;
    std::vector<bool> storeMerged(storeRefs.size(), false);
    for (std::size_t s = 0; s < storeRefs.size(); ++s) {
        const std::uint32_t ref = storeRefs[s];
        const std::int64_t t = refTime(ref);
        const std::size_t after = firstPlace(t, false);
        // Covers history places from t less the window up to and including t. A place already
        // marked as a copy still counts as a match: with a window of 1000, a row at 0 and its copy
        // at 900, a store record at 1500 is merged through the one at 900.
        for (std::size_t k = firstPlace(t - duplicateWindowMs_, true); k < after && !storeMerged[s];
             ++k) {
            storeMerged[s] = fates[k] != Fate::Hidden && isCopy(place(k), ref);
        }
        // Then the earlier store records, newest first. They are sorted by time, so the first one
        // outside the window ends the search.
        for (std::size_t e = s; e-- > 0 && !storeMerged[s];) {
            if (t - refTime(storeRefs[e]) > duplicateWindowMs_) {
                break;
            }
            storeMerged[s] = isCopy(storeRefs[e], ref);
        }
        // History rows after t may in turn be copies of this store record, and lose their row to
        // it.
        for (std::size_t k = after; k < n && placeTime(k) - t <= duplicateWindowMs_; ++k) {
            if (fates[k] == Fate::Row && isCopy(ref, place(k))) {
                fates[k] = Fate::Copy;
            }
        }
    }
    refs_.reserve(n + storeRefs.size());
    std::size_t k = 0;
    // Merges the two sorted lists. The extra pass with s at the end has no store record and takes
    // the history rows that are left.
    for (std::size_t s = 0; s <= storeRefs.size(); ++s) {
        const bool last = s == storeRefs.size();
        for (; k < n && (last || placeTime(k) <= refTime(storeRefs[s])); ++k) {
            if (fates[k] == Fate::Row) {
                refs_.push_back(place(k));
            } else if (fates[k] == Fate::Copy) {
                ++merged_;
            } else {
                ++hidden_;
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
    // Fewer records than were taken means the store was emptied or cut, so references may point at
    // records that are gone. The rebuild gets a copy of copies_, which spares searching the
    // history again.
    if (count < storeTaken_) {
        rebuild(store_, HistoryCopies(copies_));
        return;
    }
    const std::size_t before = refs_.size();
    takeStoreStations(count);
    for (int n = storeTaken_ + 1; n <= count; ++n) {
        const TelemetryRecord& r = store_->record(n);
        if (!r.RxUtcMs) {
            ++untimed_;
            continue;
        }
        const auto ref = static_cast<std::uint32_t>(n - 1) | kStoreBit;
        if (stationHidden_[refStation(ref)]) {
            ++hidden_;
            continue;
        }
        // Only a time before the newest row forces the rebuild; an equal one is appended. The
        // rebuild resets the counters, so what this loop has added to them is not counted twice.
        if (!refs_.empty() && *r.RxUtcMs < utcMs(refs_.size() - 1)) {
            rebuild(store_, HistoryCopies(copies_));
            return;
        }
        bool copy = false;
        // Rows are in time order, so the walk back from the newest can stop at the first one
        // outside the window.
        for (std::size_t row = refs_.size(); row-- > 0;) {
            if (*r.RxUtcMs - utcMs(row) > duplicateWindowMs_) {
                break;
            }
            if (isCopy(refs_[row], ref)) {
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
    // Columns already decoded get values for the appended rows only, so their length keeps
    // matching the row count without a new generation.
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

// A column already present is returned as it is. Map nodes do not move, so the reference survives
// requests for other channels, but not a rebuild or the dropping of this channel.
const ChannelColumn& AnalysisTimeline::column(int channel) {
    auto [it, added] = columns_.try_emplace(channel);
    if (!added) {
        return it->second;
    }
    ChannelColumn& values = it->second;
    // The allocator leaves the new values unset, so the slices below have to write them.
    values.resize(refs_.size());
    // A mission's column is decoded in slices on several threads, while the window waits for it.
    const std::size_t slices =
        std::clamp<std::size_t>(refs_.size() / kRowsPerSlice, 1, ColumnThreads());
    // Rounded up so that the slices cover all rows: 200000 rows in 3 slices give 66667 each,
    // starting at 0, 66667 and 133334, the last cut short at 200000.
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
        // Store rows have no frame to decode, so they are filled here. The column decoder below
        // gets an empty span for them and leaves their values alone.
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
    // The calling thread takes the first slice itself. The others use this function's locals by
    // reference, so they must be joined before it returns.
    decodeSlice(0);
    for (std::thread& t : threads) {
        t.join();
    }
    return values;
}

AnalysisTimeline::StationTable AnalysisTimeline::TabulateStations(const RecordStore* store,
                                                                  const BeaconHistory* history,
                                                                  std::int64_t windowMs,
                                                                  std::int64_t gapMs) {
    // A timeline of the sources alone, for their helpers; no rows are made.
    AnalysisTimeline t;
    // The default rule hides no station, so the table counts them all.
    t.store_ = store;
    t.history_ = history;
    t.stations_ = history != nullptr ? history->stations() : std::vector<std::string>(1);
    for (std::size_t i = 0; i < t.stations_.size(); ++i) {
        t.stationNumbers_.emplace(t.stations_[i], static_cast<std::uint32_t>(i));
    }
    t.storeTaken_ = store != nullptr ? store->count() : 0;
    t.takeStoreStations(t.storeTaken_);
    return t.tabulate(windowMs, gapMs);
}

AnalysisTimeline::StationTable AnalysisTimeline::tabulate(std::int64_t windowMs,
                                                          std::int64_t gapMs) const {
    // Every reception with a time, by time: the history's first at equal times, as in the rows.
    const std::size_t n = history_ != nullptr ? history_->size() : 0;
    std::vector<std::uint32_t> order;
    if (n > 0 && !std::is_sorted(history_->times().begin(), history_->times().end())) {
        order.resize(n);
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return history_->utcMs(a) < history_->utcMs(b);
        });
    }
    const auto place = [&](std::size_t k) {
        return order.empty() ? static_cast<std::uint32_t>(k) : order[k];
    };
    std::vector<std::uint32_t> storeRefs;
    for (int r = 1; r <= storeTaken_; ++r) {
        if (store_->record(r).RxUtcMs) {
            storeRefs.push_back(static_cast<std::uint32_t>(r - 1) | kStoreBit);
        }
    }
    std::stable_sort(storeRefs.begin(), storeRefs.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return refTime(a) < refTime(b); });
    std::vector<std::uint32_t> all;
    all.reserve(n + storeRefs.size());
    std::size_t k = 0;
    for (const std::uint32_t ref : storeRefs) {
        for (; k < n && refTime(place(k)) <= refTime(ref); ++k) {
            all.push_back(place(k));
        }
        all.push_back(ref);
    }
    for (; k < n; ++k) {
        all.push_back(place(k));
    }

    struct AllTimes {
        const AnalysisTimeline* timeline;
        const std::vector<std::uint32_t>* all;
        std::size_t size() const { return all->size(); }
        std::int64_t operator[](std::size_t i) const { return timeline->refTime((*all)[i]); }
    } times{this, &all};
    // The key leaves the station out, so a frame heard by several stations has one first reception
    // among them all.
    const std::vector<std::uint32_t> first = FirstCopies(
        times, [&](std::size_t i) { return refKey(all[i]); },
        [&](std::size_t a, std::size_t b) { return sameContent(all[a], all[b]); }, windowMs);

    StationTable table;
    std::vector<StationSummary> byNumber(stations_.size());
    std::vector<bool> heard(stations_.size(), false);
    std::vector<std::uint32_t> met;
    // A frame and a station that heard it, once each: the frame's first row above the station.
    std::vector<std::uint64_t> pairs;
    pairs.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::uint32_t station = refStation(all[i]);
        const std::int64_t t = times[i];
        StationSummary& summary = byNumber[station];
        auto& spans = summary.receptions;
        if (!heard[station]) {
            heard[station] = true;
            summary.name = stations_[station];
            summary.firstMs = t;
            met.push_back(station);
        }
        summary.lastMs = t;
        // A silence of exactly gapMs does not split. With a gap of 600000, receptions at 0, 300000
        // and 1000000 give the spans 0 to 300000 and 1000000 to 1000000.
        if (spans.empty() || t - spans.back().second > gapMs) {
            spans.emplace_back(t, t);
        } else {
            spans.back().second = t;
        }
        // First reception 5 at station 2 becomes 0x0000000500000002, so sorting puts the stations
        // of one frame side by side.
        pairs.push_back(std::uint64_t{first[i]} << 32 | station);
        if (first[i] == i) {
            ++table.frames;
        }
    }
    std::sort(pairs.begin(), pairs.end());
    // A station that heard the same frame more than once is left with one pair for it.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Each run of equal upper halves is one frame, and its length is the number of stations that
    // heard it. The pairs (5, 0), (5, 2), (9, 2) give station 2 two frames, one of them heard only
    // there, and station 0 one frame.
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t end = i + 1;
        while (end < pairs.size() && pairs[end] >> 32 == pairs[i] >> 32) {
            ++end;
        }
        for (std::size_t j = i; j < end; ++j) {
            // The cast keeps the lower half of the pair, the station number.
            StationSummary& summary = byNumber[static_cast<std::uint32_t>(pairs[j])];
            ++summary.frames;
            summary.onlyHere += end - i == 1 ? 1 : 0;
        }
        i = end;
    }
    for (const std::uint32_t station : met) {
        table.stations.push_back(std::move(byNumber[station]));
    }
    return table;
}

} // namespace orvanta
