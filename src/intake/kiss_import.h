// Reading KISS log files: timestamp records, photo packets and beacons.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// Found in the hexadecimal text of a frame's body, also starting at a byte's second digit.
inline constexpr std::string_view kPhotoMarker = "02000100010057";

// True when the body's hexadecimal text would hold the photo marker, at either digit alignment.
bool HoldsPhotoMarker(std::span<const std::uint8_t> body);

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

// Where the beacons of an import go. False when it takes no more (a full store): the beacon
// is counted as dropped.
class BeaconSink {
public:
    virtual ~BeaconSink() = default;
    virtual bool beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) = 0;
    // A beacon that an input names the station of, as the network's archive does; sinks that
    // keep no station take it as any other.
    virtual bool beaconHeardBy(std::span<const std::uint8_t> body, const ReceptionTime& rx,
                               std::string_view station) {
        static_cast<void>(station);
        return beacon(body, rx);
    }
};

// Decodes every beacon into the store's next slot.
class StoreBeacons final : public BeaconSink {
public:
    explicit StoreBeacons(RecordStore& store) : store_(store) {}
    bool beacon(std::span<const std::uint8_t> body, const ReceptionTime& rx) override;
    bool beaconHeardBy(std::span<const std::uint8_t> body, const ReceptionTime& rx,
                       std::string_view station) override;

private:
    RecordStore& store_;
};

// The frames of a log file in file order: the beacons go to the sink, each with the time of
// the timestamp record before it.
class KissLogReader {
public:
    // rx is the time that beacons before the first timestamp record take.
    KissLogReader(RecordStore& store, ReceptionTime rx)
        : storeSink_(std::in_place, store), sink_(*storeSink_), rx_(std::move(rx)) {}
    // Without listPhotoLines the photo packets are only counted.
    KissLogReader(BeaconSink& sink, ReceptionTime rx, bool listPhotoLines = true)
        : storeSink_(std::nullopt), sink_(sink), rx_(std::move(rx)),
          listPhotoLines_(listPhotoLines) {}
    KissLogReader(const KissLogReader&) = delete;
    KissLogReader& operator=(const KissLogReader&) = delete;

    // One unescaped frame, command byte first.
    void frame(std::span<const std::uint8_t> frame);

    KissImportCounts counts() const;
    // The time that a beacon read next would take.
    const ReceptionTime& rxTime() const { return rx_; }

private:
    std::optional<StoreBeacons> storeSink_;
    BeaconSink& sink_;
    ReceptionTime rx_;
    bool listPhotoLines_ = true;
    KissImportCounts counts_;
    // The address part of the beacon stored last; its text is made once, when asked for.
    std::array<std::uint8_t, 14> lastAddresses_{};
};

// Every frame of a log file's content. rx is the reception time carried in and is left as the
// time that a beacon after the content would take.
KissImportCounts ImportKissBytes(RecordStore& store, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content);
// The same into any sink; without listPhotoLines the photo packets are only counted.
KissImportCounts ImportKissBytes(BeaconSink& sink, ReceptionTime& rx,
                                 std::span<const std::uint8_t> content, bool listPhotoLines);

// The time that beacons after content take, as ImportKissBytes would leave it, found from the
// end: that of the last timestamp record naming a time. False, with rx as it was, when content
// holds none. Bytes before the first FEND and after the last are no frame.
bool LastKissTimestamp(std::span<const std::uint8_t> content, ReceptionTime& rx);

} // namespace orvanta
