// The deframer fed in reads of any sizes delivers what one feed of the whole stream delivers,
// as the live client's reads are cut wherever the socket cuts them.
//
// Input: a length limit byte, a count byte, that many read sizes (used in turn), the stream.
#include "fuzz_check.h"

#include "intake/kiss.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace orvanta;
using Bytes = std::vector<std::uint8_t>;

struct Delivered {
    std::vector<Bytes> frames;
    std::vector<Bytes> raws;
    std::size_t dropped = 0;
    bool partial = false;

    friend bool operator==(const Delivered&, const Delivered&) = default;
};

Delivered Feed(KissDeframer& deframer, std::span<const std::uint8_t> stream,
               const std::vector<std::size_t>& readSizes) {
    Delivered d;
    auto collect = [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t> raw) {
        d.frames.emplace_back(frame.begin(), frame.end());
        d.raws.emplace_back(raw.begin(), raw.end());
    };
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const std::size_t n = std::min(readSizes[i % readSizes.size()], stream.size() - at);
        deframer.feed(stream.subspan(at, n), collect);
        at += n;
    }
    d.dropped = deframer.droppedFrames();
    d.partial = deframer.holdsPartialFrame();
    return d;
}

// The stream split at every FEND: the piece before the first and the one after the last are no
// frames, nor are empty pieces; a limit drops frames that unescape to more bytes.
Delivered SplitAtFends(std::span<const std::uint8_t> stream, std::size_t maxFrameLength) {
    Delivered d;
    auto fend = std::find(stream.begin(), stream.end(), kFend);
    while (fend != stream.end()) {
        const auto next = std::find(fend + 1, stream.end(), kFend);
        if (next == stream.end()) {
            const auto open = static_cast<std::size_t>(stream.end() - (fend + 1));
            d.partial = open > 0;
            // An open frame is dropped, and counted, once it cannot fit any more.
            if (maxFrameLength != 0 && open > 2 * maxFrameLength) {
                ++d.dropped;
            }
            break;
        }
        const Bytes raw(fend + 1, next);
        if (!raw.empty()) {
            const Bytes frame = KissUnescape(raw);
            if (maxFrameLength != 0 && frame.size() > maxFrameLength) {
                ++d.dropped;
            } else {
                d.frames.push_back(frame);
                d.raws.push_back(raw);
            }
        }
        fend = next;
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Half the inputs without a limit, the others with a small one, so over-long frames span
    // several reads.
    const std::size_t maxFrameLength = data[0] < 128 ? 0 : std::size_t{data[0]} - 127;
    const std::size_t sizeCount = std::min<std::size_t>(data[1] % 8 + 1, size - 2);
    std::vector<std::size_t> readSizes(data + 2, data + 2 + sizeCount);
    if (std::all_of(readSizes.begin(), readSizes.end(), [](std::size_t n) { return n == 0; })) {
        // Empty reads are allowed, but some read must move on.
        readSizes.push_back(1);
    }
    const std::span<const std::uint8_t> stream(data + 2 + sizeCount, size - 2 - sizeCount);

    KissDeframer whole(maxFrameLength);
    const Delivered expected = Feed(whole, stream, {stream.size() + 1});
    KissDeframer pieces(maxFrameLength);
    const Delivered got = Feed(pieces, stream, readSizes);
    FUZZ_REQUIRE(got == expected);

    FUZZ_REQUIRE(SplitAtFends(stream, maxFrameLength) == expected);

    // After reset the deframer starts over as a new one would.
    pieces.reset();
    FUZZ_REQUIRE(Feed(pieces, stream, {stream.size() + 1}) == expected);
    return 0;
}
