// The rows that the analysis shows: the main window's records and a history's, by reception
// time, the same frame heard by several stations once, or each station's reception of it as a
// row of its own. Channels are decoded into columns only when asked for.
#pragma once

#include "core/beacon_history.h"
#include "core/record_store.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

// Leaves a value made without arguments unset: a mission's column is first written in slices,
// each by its own thread, and zeroing it all beforehand on one thread took longer than that.
template <typename T> struct UnsetAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U> struct rebind { using other = UnsetAllocator<U>; };
    UnsetAllocator() = default;
    template <typename U> UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A channel's value of every row.
using ChannelColumn = std::vector<double, UnsetAllocator<double>>;

class AnalysisTimeline {
public:
    // The reception times of the rows, indexable like a vector.
    struct Times {
        const AnalysisTimeline* timeline;
        std::size_t size() const { return timeline->size(); }
        std::int64_t operator[](std::size_t row) const { return timeline->utcMs(row); }
    };

    // Which receptions are rows.
    struct RowRule {
        // A reception is a copy of an earlier one of the same frame at most this long before.
        std::int64_t windowMs = 0;
        // Unique frames: a frame heard by several stations is one row. Otherwise only a
        // station's own copies are merged, and each station that heard it has a row.
        bool acrossStations = true;
        // The stations whose receptions are left out, by name; the empty name stands for the
        // records that name none.
        std::set<std::string> hidden;
        friend bool operator==(const RowRule&, const RowRule&) = default;
    };

    enum class Fate : std::uint8_t { Row, Copy, Hidden };

    // The copies among a history's own rows: the costly part of a rebuild, which may be found
    // on any thread while the history stays as it is.
    struct HistoryCopies {
        const BeaconHistory* history = nullptr;
        RowRule rule;
        // The history's rows by time; empty when they are in time order already.
        std::vector<std::uint32_t> order;
        // By place in that order.
        std::vector<Fate> fates;
    };
    static HistoryCopies FindHistoryCopies(const BeaconHistory* history, RowRule rule);

    // What each station heard of every reception there is, whatever the rule hides: a frame is
    // the same bytes heard within the rule's window, by one station or several.
    struct StationSummary {
        // Empty for the records that name none.
        std::string name;
        std::size_t frames = 0;
        // Of those, the frames that no other station heard.
        std::size_t onlyHere = 0;
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 0;
        // Its receptions split where it heard nothing for longer than the gap, as UTC spans.
        std::vector<std::pair<std::int64_t, std::int64_t>> receptions;
    };
    struct StationTable {
        // The frames of all stations together, each once.
        std::size_t frames = 0;
        // The stations that heard any, in the order first met.
        std::vector<StationSummary> stations;
    };
    // Of the store's and the history's receptions, either may be null; a frame is the same
    // bytes heard within windowMs. Reads both without changing them, so it may run on any
    // thread while neither changes.
    static StationTable TabulateStations(const RecordStore* store, const BeaconHistory* history,
                                         std::int64_t windowMs, std::int64_t gapMs);

    // Either may be null. Both must outlive the timeline or the next rebuild.
    void rebuild(const RecordStore* store, const BeaconHistory* history, RowRule rule);
    void rebuild(const RecordStore* store, const BeaconHistory* history,
                 std::int64_t duplicateWindowMs) {
        rebuild(store, history, RowRule{duplicateWindowMs, true, {}});
    }
    // The same rows, with the history's own copies found before.
    void rebuild(const RecordStore* store, HistoryCopies copies);
    // The store's records after the ones taken so far, as live frames add them. A record older
    // than the newest row means a full rebuild, as the order must hold.
    void takeNewStoreRecords();

    // The names of the stations of the history and the store; 0 is the empty name.
    const std::vector<std::string>& stations() const { return stations_; }
    std::uint32_t stationOf(std::size_t row) const { return refStation(refs_[row]); }
    StationTable tabulateStations(std::int64_t gapMs) const {
        return TabulateStations(store_, history_, duplicateWindowMs_, gapMs);
    }

    std::size_t size() const { return refs_.size(); }
    // Changes whenever rows are rebuilt rather than appended, so that what was worked out from
    // the rows before may be kept only while it stays the same.
    std::uint64_t generation() const { return generation_; }
    std::int64_t utcMs(std::size_t row) const;
    Times times() const { return Times{this}; }
    // Rows with a time that were shown once for an earlier copy.
    std::size_t merged() const { return merged_; }
    // Records with a time of the stations left out.
    std::size_t hidden() const { return hidden_; }
    // Records of the store that name no reception time and are left out.
    std::size_t untimed() const { return untimed_; }

    void record(std::size_t row, TelemetryRecord& out) const;
    // The record's number in the main window's store; empty for a row of the history.
    std::optional<int> storeRecord(std::size_t row) const;

    // A channel that no beacon holds, numbered beyond the table's: its value at a reception
    // time, NaN for none. Called on several threads at once. Replaces the channel's column.
    using TimeChannel = std::function<double(std::int64_t utcMs)>;
    void setTimeChannel(int channel, TimeChannel value);

    // The channel's value of every row, decoded when first asked for and kept until dropped.
    const ChannelColumn& column(int channel);
    void dropColumn(int channel) { columns_.erase(channel); }
    std::size_t columnCount() const { return columns_.size(); }

private:
    static constexpr std::uint32_t kStoreBit = 0x80000000u;

    bool fromStore(std::uint32_t ref) const { return (ref & kStoreBit) != 0; }
    std::int64_t refTime(std::uint32_t ref) const;
    std::uint64_t refKey(std::uint32_t ref) const;
    bool sameContent(std::uint32_t a, std::uint32_t b) const;
    double refValue(std::uint32_t ref, int channel) const;
    bool isCopy(std::uint32_t earlier, std::uint32_t later) const;
    std::uint32_t refStation(std::uint32_t ref) const;
    StationTable tabulate(std::int64_t windowMs, std::int64_t gapMs) const;
    // Numbers the stations of the store's records not numbered yet, up to record count.
    void takeStoreStations(int count);

    const RecordStore* store_ = nullptr;
    const BeaconHistory* history_ = nullptr;
    std::int64_t duplicateWindowMs_ = 0;
    HistoryCopies copies_;
    std::vector<std::string> stations_{std::string()};
    std::map<std::string, std::uint32_t, std::less<>> stationNumbers_;
    // By record, from 0.
    std::vector<std::uint32_t> storeStations_;
    // By station number.
    std::vector<bool> stationHidden_;
    std::vector<std::uint32_t> refs_;
    int storeTaken_ = 0;
    std::size_t merged_ = 0;
    std::size_t hidden_ = 0;
    std::size_t untimed_ = 0;
    std::uint64_t generation_ = 0;
    std::map<int, ChannelColumn> columns_;
    std::map<int, TimeChannel> timeChannels_;
};

} // namespace orvanta
