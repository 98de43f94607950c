#include "intake/kiss.h"

namespace orvanta {

void KissUnescape(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    // One pass; equal to replacing every FESC TFEND first and every FESC TFESC afterwards, since
    // neither pair can overlap itself and neither replacement produces a FESC before a TFESC.
    out.reserve(out.size() + in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (b == kFesc && i + 1 < n) {
            if (in[i + 1] == kTfend) {
                out.push_back(kFend);
                ++i;
                continue;
            }
            if (in[i + 1] == kTfesc) {
                out.push_back(kFesc);
                ++i;
                continue;
            }
        }
        out.push_back(b);
    }
}

std::vector<std::uint8_t> KissUnescape(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out;
    KissUnescape(in, out);
    return out;
}

void KissDeframer::reset() {
    synced_ = false;
    discarding_ = false;
    dropped_ = 0;
    pending_.clear();
    frame_.clear();
}

} // namespace orvanta
