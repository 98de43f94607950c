/*
 * Keeps beacons in parallel stores: frame and text form in rows_, reception time in times_,
 * station number in stationOfRow_. One index reads all three, so code that adds or reorders rows
 * must change them together. Reception texts outside the known layouts sit in otherTexts_ under
 * their row index, so merging and sorting rekey that map too. Nothing is decoded on the way in;
 * record rebuilds the text, decodes the frame and adds the station name.
 */
#include "core/beacon_history.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"

#include <algorithm>
#include <numeric>

namespace orvanta {
namespace {

// The layouts of the importers: a KISS log's stamp, a SatNOGS export's seconds, the clock's text.
std::string FormText(std::int64_t utcMs, int form) {
    std::string text = UtcText(utcMs);
    switch (form) {
    case 0:
        return text + " UTC";
    case 1:
        return text.substr(0, 19);
    default:
        return text;
    }
}

} // namespace

void BeaconHistory::RowStations::push_back(std::uint32_t number) {
    // A non-empty wide_ marks the switch to four bytes: number 65535 still goes to narrow_, while
    // 65536 moves the rows over, and later small numbers follow them.
    if (!wide_.empty()) {
        wide_.push_back(number);
    } else if (number <= 0xFFFF) {
        narrow_.push_back(static_cast<std::uint16_t>(number));
    } else {
        // The rows so far widened, the first of them perhaps this one.
        wide_.reserve(std::max(narrow_.capacity(), narrow_.size() + 1));
        wide_.assign(narrow_.begin(), narrow_.end());
        wide_.push_back(number);
        // Swapping with a temporary gives the memory back, which narrow_.clear() would not.
        std::vector<std::uint16_t>().swap(narrow_);
    }
}

void BeaconHistory::RowStations::reserve(std::size_t rows) {
    if (wide_.empty()) {
        narrow_.reserve(rows);
    } else {
        wide_.reserve(rows);
    }
}

void BeaconHistory::RowStations::clear() {
    std::vector<std::uint16_t>().swap(narrow_);
    std::vector<std::uint32_t>().swap(wide_);
}

std::size_t BeaconHistory::RowStations::memoryBytes() const {
    return narrow_.capacity() * sizeof(std::uint16_t) + wide_.capacity() * sizeof(std::uint32_t);
}

std::uint32_t BeaconHistory::stationNumber(std::string_view station) {
    if (station.empty()) {
        return 0;
    }
    // The number is taken before the name joins stations_, so it is the index that emplace_back
    // fills: the first named station gets 1.
    const auto [it, added] = stationNumbers_.try_emplace(
        std::string(station), static_cast<std::uint32_t>(stations_.size()));
    if (added) {
        stations_.emplace_back(station);
    }
    return it->second;
}

bool BeaconHistory::append(std::span<const std::uint8_t> frame, const ReceptionTime& rx,
                           std::string_view station) {
    if (frame.size() != kBeaconLength || !rx.utcMs) {
        return false;
    }
    Row row;
    std::copy(frame.begin(), frame.end(), row.frame.begin());
    row.form = TextForm::Other;
    // The numbers follow TextForm's order, since the casts here and in rxText turn one into the
    // other.
    for (int form = 0; form < 3; ++form) {
        if (FormText(*rx.utcMs, form) == rx.text) {
            row.form = static_cast<TextForm>(form);
            break;
        }
    }
    if (row.form == TextForm::Other) {
        // Must come before the push_back, while rows_.size() is still this row's index.
        otherTexts_[rows_.size()] = rx.text;
    }
    rows_.push_back(row);
    times_.push_back(*rx.utcMs);
    stationOfRow_.push_back(stationNumber(station));
    return true;
}

void BeaconHistory::append(BeaconHistory&& more) {
    const std::size_t offset = rows_.size();
    // Maps more's station numbers to the ones here: if its station 1 is already number 3 here,
    // numbers[1] is 3.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(more.stations_.size());
    for (const std::string& name : more.stations_) {
        numbers.push_back(stationNumber(name));
    }
    rows_.insert(rows_.end(), more.rows_.begin(), more.rows_.end());
    for (std::size_t i = offset; i < rows_.size(); ++i) {
        stationOfRow_.push_back(numbers[more.stationOfRow_[i - offset]]);
    }
    times_.insert(times_.end(), more.times_.begin(), more.times_.end());
    for (auto& [index, text] : more.otherTexts_) {
        // With 100 rows already here, more's text 2 becomes text 102.
        otherTexts_[index + offset] = std::move(text);
    }
    more.clear();
}

void BeaconHistory::sortByTime() {
    if (std::is_sorted(times_.begin(), times_.end())) {
        return;
    }
    // order[k] is the old index of the row that moves to k: times 30, 10, 20 give 1, 2, 0.
    std::vector<std::uint32_t> order(times_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return times_[a] < times_[b]; });
    std::vector<Row> rows;
    rows.reserve(rows_.size());
    std::vector<std::int64_t> times;
    times.reserve(times_.size());
    RowStations stations;
    stations.reserve(times_.size());
    std::unordered_map<std::size_t, std::string> others;
    for (const std::uint32_t from : order) {
        if (rows_[from].form == TextForm::Other) {
            // rows.size() is the row's new index, as the row is pushed just below.
            others[rows.size()] = std::move(otherTexts_[from]);
        }
        rows.push_back(rows_[from]);
        times.push_back(times_[from]);
        stations.push_back(stationOfRow_[from]);
    }
    rows_ = std::move(rows);
    times_ = std::move(times);
    stationOfRow_ = std::move(stations);
    otherTexts_ = std::move(others);
}

void BeaconHistory::clear() {
    rows_.clear();
    times_.clear();
    otherTexts_.clear();
    stationOfRow_.clear();
    // Slot 0 stays the empty name, the number that stationNumber returns without a lookup.
    stations_.assign(1, std::string());
    stationNumbers_.clear();
}

void BeaconHistory::reserve(std::size_t records) {
    rows_.reserve(records);
    times_.reserve(records);
    stationOfRow_.reserve(records);
}

std::string BeaconHistory::rxText(std::size_t i) const {
    if (rows_[i].form == TextForm::Other) {
        return otherTexts_.at(i);
    }
    return FormText(times_[i], static_cast<int>(rows_[i].form));
}

void BeaconHistory::record(std::size_t i, TelemetryRecord& out) const {
    DecodeBeacon(rows_[i].frame, ReceptionTime{rxText(i), times_[i]}, out);
    // Set after DecodeBeacon, which writes the record's fields.
    out.Station = stations_[stationOfRow_[i]];
}

std::size_t BeaconHistory::memoryBytes() const {
    std::size_t bytes = rows_.capacity() * sizeof(Row) + times_.capacity() * sizeof(std::int64_t) +
                        stationOfRow_.memoryBytes();
    for (const auto& [index, text] : otherTexts_) {
        bytes += sizeof(index) + sizeof(text) + text.capacity() + 16;
    }
    bytes += stations_.capacity() * sizeof(std::string);
    // Starts at 1 because the empty name has no map key. Names over 15 characters count their heap
    // block twice, once for stations_ and once for the key: capacity 20 adds 2 * 21 bytes.
    for (std::size_t i = 1; i < stations_.size(); ++i) {
        // The name again as the map's key, in a node of its own.
        const std::size_t heap = stations_[i].size() > 15 ? stations_[i].capacity() + 1 : 0;
        bytes += 2 * heap + sizeof(std::string) + 32;
    }
    return bytes;
}

} // namespace orvanta
