// Reading KISS log files: timestamp records, photo packets and beacons.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// Found in the hexadecimal text of a frame's body, also starting at a byte's second digit.
inline constexpr std::string_view kPhotoMarker = "02000100010057";

// What the frames of one or more log files gave.
struct KissImportCounts {
    int beacons = 0;
    // Beacons that found the store full.
    int dropped = 0;
    int photoPackets = 0;
    // One line of hexadecimal text per photo packet, CR LF ended.
    std::string photoLines;
    // The addresses of the beacon stored last; empty when none was.
    std::string addresses;
};

// The frames of a log file in file order: the beacons go to the store, each with the time of
// the timestamp record before it.
class KissLogReader {
public:
    // rx is the time that beacons before the first timestamp record take.
    KissLogReader(RecordStore& store, ReceptionTime rx) : store_(store), rx_(std::move(rx)) {}

    // One unescaped frame, command byte first.
    void frame(std::span<const std::uint8_t> frame);

    KissImportCounts counts() const;
    // The time that a beacon read next would take.
    const ReceptionTime& rxTime() const { return rx_; }

private:
    RecordStore& store_;
    ReceptionTime rx_;
    KissImportCounts counts_;
    // The address part of the beacon stored last; its text is made once, when asked for.
    std::array<std::uint8_t, 14> lastAddresses_{};
};

// Every frame of a log file's content. rx is the reception time carried in and is left as the
// time that a beacon after the content would take.
KissImportCounts ImportKissBytes(RecordStore& store, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content);

} // namespace orvanta
