// Which received frames go to the SatNOGS DB: only the satellite's.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace orvanta {

class SidsSelection {
public:
    // Two sessions on one folder log every frame twice, a moment apart: a body equal to one
    // taken this recently is that copy.
    static constexpr std::int64_t kRepeatMs = 10000;

    // body: after the command byte, unescaped, received at utcMs; frames come in log order.
    // Takes the beacons, the photo packets and every frame whose AX.25 source is the one the
    // last beacon carries; a beacon makes its source the one later frames are compared with.
    bool take(std::span<const std::uint8_t> body, std::int64_t utcMs);

    // "CALL-ssid" of the last beacon; empty before the first.
    const std::string& beaconSource() const { return source_; }

private:
    bool repeated(std::span<const std::uint8_t> body, std::int64_t utcMs);

    struct Taken {
        std::int64_t utcMs;
        std::vector<std::uint8_t> body;
    };

    std::string source_;
    std::string addresses_;
    std::deque<Taken> recent_;
};

} // namespace orvanta
