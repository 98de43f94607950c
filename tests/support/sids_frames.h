// AX.25 frames and day logs for the uplink tests.
#pragma once

#include "intake/day_log.h"

#include "support/frames.h"

#include <QString>

#include <string_view>
#include <vector>

namespace orvanta::test {

// An AX.25 header from dest and source (callsigns of up to 6 characters), then bytes up to size,
// each of them seed plus its position, so frames of different seeds differ.
inline Bytes Ax25Frame(std::string_view source, std::string_view dest, std::size_t size,
                       std::uint8_t seed = 0) {
    Bytes frame;
    const auto address = [&](std::string_view call, std::uint8_t ssid) {
        for (std::size_t i = 0; i < 6; ++i) {
            frame.push_back(static_cast<std::uint8_t>((i < call.size() ? call[i] : ' ') << 1));
        }
        frame.push_back(ssid);
    };
    address(dest, 0x60);
    address(source, 0x61);
    for (std::size_t i = frame.size(); i < size; ++i) {
        frame.push_back(static_cast<std::uint8_t>(seed + i));
    }
    return frame;
}

// The satellite's beacon, source "CAS9".
inline Bytes Xw3Beacon(std::uint8_t seed) {
    return Ax25Frame("CAS9", "CQ", 142, seed);
}

// Appends one read of frames, each as KISS command 0 and body, to the day log of utcMs.
inline bool LogFrames(const QString& folder, std::int64_t utcMs, const std::vector<Bytes>& bodies) {
    std::vector<Bytes> raw;
    for (const Bytes& body : bodies) {
        Bytes frame = KissFrame(body);
        raw.emplace_back(frame.begin() + 1, frame.end() - 1);
    }
    std::vector<RawFrame> views(raw.begin(), raw.end());
    return DayLog(folder).append(utcMs, views).ok;
}

} // namespace orvanta::test
