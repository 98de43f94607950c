// A mission's beacons kept compactly: the frame bytes, the reception time and the station that
// heard it, about 153 bytes a record, decoded again when a channel or a whole record is asked
// for.
#pragma once

#include "core/telemetry_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvanta {

class BeaconHistory {
public:
    // False, with nothing kept, for a frame that is no beacon or a time that names no moment:
    // such a record has no place on a time axis. station: who heard it as the input names
    // it, empty for none.
    bool append(std::span<const std::uint8_t> frame, const ReceptionTime& rx,
                std::string_view station = {});

    // more's records after these, as if appended here one by one.
    void append(BeaconHistory&& more);

    // Ascending reception times; records of equal time keep their order.
    void sortByTime();
    void clear();
    void reserve(std::size_t records);

    std::size_t size() const { return times_.size(); }
    std::int64_t utcMs(std::size_t i) const { return times_[i]; }
    const std::vector<std::int64_t>& times() const { return times_; }
    std::span<const std::uint8_t> frame(std::size_t i) const { return rows_[i].frame; }
    // The station by its number among stations(); 0 is the empty name, for none named.
    std::uint32_t stationOf(std::size_t i) const { return stationOfRow_[i]; }
    const std::vector<std::string>& stations() const { return stations_; }
    // The reception time's text exactly as its source gave it.
    std::string rxText(std::size_t i) const;
    void record(std::size_t i, TelemetryRecord& out) const;

    // What the records take, reserved space included.
    std::size_t memoryBytes() const;

private:
    // Most texts are one of a few layouts of the time itself; only others are stored.
    enum class TextForm : std::uint8_t { Stamp, Seconds, Milliseconds, Other };

    struct Row {
        std::array<std::uint8_t, 142> frame;
        TextForm form;
    };

    std::uint32_t stationNumber(std::string_view station);

    std::vector<Row> rows_;
    std::vector<std::int64_t> times_;
    std::unordered_map<std::size_t, std::string> otherTexts_;
    // A mission has dozens of stations, so each row keeps a number; apart from the frames, so
    // that going over the rows' stations reads only them. Two bytes a row while there are at
    // most 65536 names, four beyond.
    class RowStations {
    public:
        std::uint32_t operator[](std::size_t i) const {
            return wide_.empty() ? narrow_[i] : wide_[i];
        }
        void push_back(std::uint32_t number);
        void reserve(std::size_t rows);
        void clear();
        std::size_t memoryBytes() const;

    private:
        std::vector<std::uint16_t> narrow_;
        std::vector<std::uint32_t> wide_;
    };
    RowStations stationOfRow_;
    std::vector<std::string> stations_{std::string()};
    std::unordered_map<std::string, std::uint32_t> stationNumbers_;
};

} // namespace orvanta
