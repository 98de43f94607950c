// KISS framing: FEND-delimited frames with FESC escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace orvanta {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// FESC TFEND becomes FEND and FESC TFESC becomes FESC; any other FESC, and one at the end,
// stays as it is. Appends to out.
void KissUnescape(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> KissUnescape(std::span<const std::uint8_t> in);

// FEND, the frame (command byte first) with FEND and FESC escaped, FEND; appended to out.
void AppendKissFrame(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out);

// Cuts a byte stream into frames, keeping a partial frame between calls. Bytes before the first
// FEND are never a frame, empty frames are skipped, and a frame still open when the stream ends
// is not delivered.
class KissDeframer {
public:
    // Frames longer than maxFrameLength unescaped bytes are dropped whole; 0 means no limit.
    explicit KissDeframer(std::size_t maxFrameLength = 0) : maxFrameLength_(maxFrameLength) {}

    // onFrame(frame, raw) for every frame completed by these bytes: the unescaped frame (command
    // byte first) and its bytes as received, without the FENDs. Both views are valid only
    // during the call.
    template <typename OnFrame> void feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame);

    // Forgets everything, as at the start of a new stream.
    void reset();

    std::size_t droppedFrames() const { return dropped_; }
    // True while bytes of an unfinished frame are held.
    bool holdsPartialFrame() const {
        return state_ == State::Discarding || (state_ == State::InFrame && !pending_.empty());
    }

private:
    template <typename OnFrame> void finish(std::span<const std::uint8_t> raw, OnFrame& onFrame);
    bool tooLong(std::size_t rawLength) const {
        // A frame never unescapes to fewer than half its raw bytes.
        return maxFrameLength_ != 0 && rawLength > 2 * maxFrameLength_;
    }

    enum class State {
        // Before the first FEND: the stream may start in the middle of a frame.
        Hunting,
        // Collecting a frame's bytes up to its closing FEND.
        InFrame,
        // Skipping the rest of an over-long frame up to the FEND that ends it.
        Discarding,
    };

    std::size_t maxFrameLength_;
    State state_ = State::Hunting;
    std::size_t dropped_ = 0;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> frame_;
};

template <typename OnFrame> void KissDeframer::finish(std::span<const std::uint8_t> raw,
                                                       OnFrame& onFrame) {
    if (raw.empty()) {
        return;
    }
    frame_.clear();
    KissUnescape(raw, frame_);
    if (maxFrameLength_ != 0 && frame_.size() > maxFrameLength_) {
        ++dropped_;
        return;
    }
    onFrame(std::span<const std::uint8_t>(frame_), raw);
}

template <typename OnFrame> void KissDeframer::feed(std::span<const std::uint8_t> bytes,
                                                     OnFrame&& onFrame) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end) {
        const auto* fend = static_cast<const std::uint8_t*>(
            std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
        if (state_ == State::Hunting) {
            if (fend == nullptr) {
                return;
            }
            state_ = State::InFrame;
            p = fend + 1;
            continue;
        }
        const std::uint8_t* pieceEnd = fend != nullptr ? fend : end;
        if (state_ == State::Discarding) {
            // Nothing of it is kept.
        } else if (pending_.empty() && fend != nullptr) {
            const std::span<const std::uint8_t> raw(p, pieceEnd);
            if (tooLong(raw.size())) {
                ++dropped_;
            } else {
                finish(raw, onFrame);
            }
        } else {
            pending_.insert(pending_.end(), p, pieceEnd);
            if (tooLong(pending_.size())) {
                ++dropped_;
                pending_.clear();
                state_ = State::Discarding;
            } else if (fend != nullptr) {
                finish(std::span<const std::uint8_t>(pending_), onFrame);
                pending_.clear();
            }
        }
        if (fend == nullptr) {
            return;
        }
        state_ = State::InFrame;
        p = fend + 1;
    }
}

} // namespace orvanta
