// One 142-byte beacon frame into one telemetry record.
#pragma once

#include "core/record_store.h"
#include "core/telemetry_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace orvanta {

inline constexpr std::size_t kBeaconLength = 142;

// Writes every field of record from the frame, stamped with rx. Validates nothing.
void DecodeBeacon(std::span<const std::uint8_t> frame, const ReceptionTime& rx,
                  TelemetryRecord& record);
TelemetryRecord DecodeBeacon(std::span<const std::uint8_t> frame, const ReceptionTime& rx);
// The 62 values alone, as DecodeBeacon writes them; the texts cost more than all the numbers.
void DecodeBeaconValues(std::span<const std::uint8_t> frame,
                        std::array<double, kChannelCount>& values);
// One channel's value (0..61) as DecodeBeaconValues gives it, without working out the others.
double DecodeBeaconValue(std::span<const std::uint8_t> frame, int channel);
// out[i] = DecodeBeaconValue(frame(i), channel) for every i; an empty frame leaves out[i] as it
// is. Safe to call from several threads at once.
void DecodeBeaconColumn(int channel, std::span<double> out,
                        const std::function<std::span<const std::uint8_t>(std::size_t)>& frame);

// A key of the channels that are whole frame bytes, alike from the frame and from its decoded
// values: copies of a beacon share it, so the timeline compares whole records only where it
// agrees, and a frame's key needs no decoding.
std::uint64_t BeaconCopyKey(std::span<const std::uint8_t> frame);
std::uint64_t BeaconCopyKey(const std::array<double, kChannelCount>& values);

// Decodes the beacon into the store's next slot; false, with nothing changed, when it is full.
bool AppendBeacon(RecordStore& store, std::span<const std::uint8_t> frame, const ReceptionTime& rx);

// "SOURCE-ssid->DESTINATION-ssid" of a beacon's AX.25 header, replacing out.
void BeaconAddresses(std::span<const std::uint8_t> frame, std::string& out);
std::string BeaconAddresses(std::span<const std::uint8_t> frame);

} // namespace orvanta
