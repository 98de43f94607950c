#include "intake/kiss.h"

namespace orvanta {

void KissUnescape(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    // One pass; equal to replacing every FESC TFEND first and every FESC TFESC afterwards, since
    // neither pair can overlap itself and neither replacement produces a FESC before a TFESC.
    // The bytes between escapes are copied in blocks: most frames hold few escapes or none.
    out.reserve(out.size() + in.size());
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    while (p < end) {
        const auto* esc = static_cast<const std::uint8_t*>(
            std::memchr(p, kFesc, static_cast<std::size_t>(end - p)));
        if (esc == nullptr) {
            out.insert(out.end(), p, end);
            return;
        }
        out.insert(out.end(), p, esc);
        if (esc + 1 < end && (esc[1] == kTfend || esc[1] == kTfesc)) {
            out.push_back(esc[1] == kTfend ? kFend : kFesc);
            p = esc + 2;
        } else {
            out.push_back(kFesc);
            p = esc + 1;
        }
    }
}

std::vector<std::uint8_t> KissUnescape(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out;
    KissUnescape(in, out);
    return out;
}

void AppendKissFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
    out.push_back(kFend);
    for (const std::uint8_t b : frame) {
        if (b == kFend || b == kFesc) {
            out.push_back(kFesc);
            out.push_back(b == kFend ? kTfend : kTfesc);
        } else {
            out.push_back(b);
        }
    }
    out.push_back(kFend);
}

void KissDeframer::reset() {
    state_ = State::Hunting;
    dropped_ = 0;
    pending_.clear();
    frame_.clear();
}

} // namespace orvanta
