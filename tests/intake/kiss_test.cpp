/*
 * Checks how KissUnescape turns escape pairs back into bytes and how KissDeframer cuts a byte
 * stream into frames. Unescaping is compared with a fixed table and with a slow, literal reference
 * written here. For deframing, a helper feeds a stream whole or in pieces and collects each frame
 * both unescaped and raw. A deframer keeps its state from call to call, so tests that feed the
 * same one repeatedly depend on the order of their feeds. Generated streams carry their own
 * expected frames, so random chunk sizes can be judged against a single call.
 */
#include "intake/kiss.h"

#include "support/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace orvanta {
namespace {

using test::Bytes;
using test::Concat;

// ---------------------------------------------------------------------------------------------
// Unescaping

// The rule as stated: every FESC TFEND becomes FEND, then, over that result, every FESC TFESC
// becomes FESC; each pass left to right over non-overlapping pairs.
Bytes TwoPassUnescape(const Bytes& in) {
    const auto pass = [](const Bytes& from, std::uint8_t second, std::uint8_t replacement) {
        Bytes to;
        for (std::size_t i = 0; i < from.size(); ++i) {
            // The bound test comes before the look at from[i + 1], so an FESC as the last byte is
            // copied through instead of reading past the end.
            if (from[i] == 0xDB && i + 1 < from.size() && from[i + 1] == second) {
                to.push_back(replacement);
                // Skips the second byte of the pair as well, so it cannot start or complete
                // another pair within the same pass.
                ++i;
            } else {
                to.push_back(from[i]);
            }
        }
        return to;
    };
    // The order of the passes matters. For DB DD DC the first pass finds no DB DC pair and the
    // second gives DB DC. Run the other way round, the DB made from DB DD would join the DC and
    // the result would be C0.
    return pass(pass(in, 0xDC, 0xC0), 0xDD, 0xDB);
}

struct UnescapeCase {
    const char* name;
    Bytes in;
    Bytes out;
};

TEST(KissUnescape, FollowsTheTwoPassRule) {
    const UnescapeCase cases[] = {
        {"empty", {}, {}},
        {"no escapes", {0x01, 0xDC, 0xDD, 0x02}, {0x01, 0xDC, 0xDD, 0x02}},
        {"escaped FEND", {0xDB, 0xDC}, {0xC0}},
        {"escaped FESC", {0xDB, 0xDD}, {0xDB}},
        {"escaped FESC then a plain TFEND", {0xDB, 0xDD, 0xDC}, {0xDB, 0xDC}},
        {"escaped FEND then a plain TFESC", {0xDB, 0xDC, 0xDD}, {0xC0, 0xDD}},
        {"FESC before an escaped FEND", {0xDB, 0xDB, 0xDC}, {0xDB, 0xC0}},
        {"FESC before an escaped FESC", {0xDB, 0xDB, 0xDD}, {0xDB, 0xDB}},
        {"stray FESC before another byte", {0xDB, 0x41, 0x42}, {0xDB, 0x41, 0x42}},
        {"stray FESC at the end", {0x41, 0xDB}, {0x41, 0xDB}},
        {"lone FESC", {0xDB}, {0xDB}},
        {"both escapes inside data",
         {0x01, 0xDB, 0xDD, 0xDB, 0xDC, 0x02},
         {0x01, 0xDB, 0xC0, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KissUnescape(c.in), c.out);
        // Runs the reference over the same table, so that a slip in the table or in the reference
        // shows up here and not as a puzzling failure of the random test.
        EXPECT_EQ(TwoPassUnescape(c.in), c.out) << "the table itself disagrees with the rule";
    }
}

TEST(KissUnescape, MatchesTheTwoPassRuleOnRandomEscapeHeavyInput) {
    // Bytes drawn mostly from the escape alphabet, so every pairing shows up many times.
    const std::uint8_t alphabet[] = {0xDB, 0xDB, 0xDC, 0xDD, 0xC0, 0x41};
    // The fixed seed repeats the same inputs on each run with a given standard library, so a
    // failing input can be reproduced.
    std::mt19937 rng(20220120);
    std::uniform_int_distribution<int> length(0, 12);
    // Both bounds of the distribution are inclusive, hence the minus one: six entries give the
    // indices 0 to 5.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(alphabet)) - 1);
    for (int round = 0; round < 5000; ++round) {
        Bytes in(static_cast<std::size_t>(length(rng)));
        for (auto& b : in) {
            b = alphabet[pick(rng)];
        }
        ASSERT_EQ(KissUnescape(in), TwoPassUnescape(in)) << "input " << test::Hex(in);
    }
}

// The overload with an output argument must not clear it: 01 02 stays in front, and DB DC 03 adds
// C0 03 behind it.
TEST(KissUnescape, AppendsToWhatTheOutputAlreadyHolds) {
    std::vector<std::uint8_t> out{0x01, 0x02};
    const Bytes in{0xDB, 0xDC, 0x03};
    KissUnescape(in, out);
    EXPECT_EQ(out, (Bytes{0x01, 0x02, 0xC0, 0x03}));
}

// ---------------------------------------------------------------------------------------------
// Deframing

struct Delivered {
    // The two lists run in parallel: raws[i] holds the received bytes, escapes included, from
    // which frames[i] was unescaped.
    std::vector<Bytes> frames;
    std::vector<Bytes> raws;
};

// Feeds the stream in chunks of the given sizes (cycled); 0 feeds all of it in one call.
Delivered FeedInChunks(KissDeframer& deframer, const Bytes& stream,
                       const std::vector<std::size_t>& sizes = {0}) {
    Delivered d;
    // Copies both spans into vectors, so that the collected frames do not depend on what the
    // deframer does with its memory after the callback.
    const auto collect = [&d](std::span<const std::uint8_t> frame,
                              std::span<const std::uint8_t> raw) {
        d.frames.emplace_back(frame.begin(), frame.end());
        d.raws.emplace_back(raw.begin(), raw.end());
    };
    std::size_t at = 0;
    std::size_t turn = 0;
    while (at < stream.size()) {
        // The sizes must not be empty, since the index is taken modulo their count. For ten bytes
        // and sizes {3, 0} the calls get 3 and then the remaining 7 bytes.
        std::size_t n = sizes[turn++ % sizes.size()];
        // Clamping to what is left keeps the last span inside the stream. As at is below the
        // stream size here, n is at least 1 and the loop always moves on.
        n = n == 0 ? stream.size() - at : std::min(n, stream.size() - at);
        deframer.feed(std::span<const std::uint8_t>(stream.data() + at, n), collect);
        at += n;
    }
    return d;
}

// Uses a fresh deframer for each stream, so no state carries over between table rows. A maximum
// length of 0 means no limit.
Delivered FeedAll(const Bytes& stream, std::size_t maxFrameLength = 0) {
    KissDeframer deframer(maxFrameLength);
    return FeedInChunks(deframer, stream);
}

struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> frames;
};

TEST(KissDeframer, CutsAStreamIntoTheFramesBetweenFends) {
    const StreamCase cases[] = {
        {"no FEND at all", {0x01, 0x02, 0x03}, {}},
        {"only an opening FEND", {0xC0, 0x01, 0x02}, {}},
        {"one frame", {0xC0, 0x00, 0x41, 0xC0}, {{0x00, 0x41}}},
        {"bytes before the first FEND are no frame",
         {0x00, 0x41, 0x42, 0xC0, 0x00, 0x43, 0xC0},
         {{0x00, 0x43}}},
        {"empty frames are skipped",
         {0xC0, 0xC0, 0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0, 0xC0},
         {{0x01}, {0x02}}},
        {"a closing FEND opens the next frame",
         {0xC0, 0x01, 0xC0, 0x02, 0xC0},
         {{0x01}, {0x02}}},
        {"a last frame without closing FEND is held back",
         {0xC0, 0x01, 0xC0, 0x02, 0x03},
         {{0x01}}},
        {"frames are unescaped", {0xC0, 0x00, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, {{0x00, 0xC0, 0xDB}}},
        {"a stray FESC stays", {0xC0, 0x00, 0xDB, 0x41, 0xDB, 0xC0}, {{0x00, 0xDB, 0x41, 0xDB}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedAll(c.stream).frames, c.frames);
    }
}

TEST(KissDeframer, HandsOutEachFrameAsReceivedBesideItsUnescapedForm) {
    // The 7E lies before the first FEND and belongs to no frame. In the first frame DB DC becomes
    // C0, while the DB before 02 forms no pair and stays in both the unescaped and the raw form.
    const Bytes stream{0x7E, 0xC0, 0x00, 0xDB, 0xDC, 0x01, 0xDB, 0x02, 0xC0, 0x10, 0xDB, 0xDD, 0xC0};
    const Delivered d = FeedAll(stream);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0], (Bytes{0x00, 0xC0, 0x01, 0xDB, 0x02}));
    EXPECT_EQ(d.raws[0], (Bytes{0x00, 0xDB, 0xDC, 0x01, 0xDB, 0x02}));
    EXPECT_EQ(d.frames[1], (Bytes{0x10, 0xDB}));
    EXPECT_EQ(d.raws[1], (Bytes{0x10, 0xDB, 0xDD}));
}

TEST(KissDeframer, KeepsAPartialFrameAcrossCalls) {
    KissDeframer deframer;
    EXPECT_TRUE(FeedInChunks(deframer, {0x55, 0x56}).frames.empty()) << "not yet synchronised";
    // Bytes that arrive before any FEND are thrown away, not held, so they do not count as a
    // partial frame.
    EXPECT_FALSE(deframer.holdsPartialFrame());

    // 57 is still noise and the FEND starts a frame. The DB at the end cannot be judged yet, so it
    // has to be kept until the next call brings its partner.
    EXPECT_TRUE(FeedInChunks(deframer, {0x57, 0xC0, 0x00, 0x41, 0xDB}).frames.empty());
    EXPECT_TRUE(deframer.holdsPartialFrame());

    // The escape pair is split between the calls.
    const Delivered d = FeedInChunks(deframer, {0xDC, 0x42, 0xC0, 0x00});
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], (Bytes{0x00, 0x41, 0xC0, 0x42}));
    EXPECT_EQ(d.raws[0], (Bytes{0x00, 0x41, 0xDB, 0xDC, 0x42}));
    // The FEND after 42 both closed the delivered frame and opened the next, which already holds
    // its 00.
    EXPECT_TRUE(deframer.holdsPartialFrame());

    EXPECT_EQ(FeedInChunks(deframer, {0x43, 0xC0}).frames, (std::vector<Bytes>{{0x00, 0x43}}));
    // The last FEND has opened another frame, but one without bytes does not count as partial.
    EXPECT_FALSE(deframer.holdsPartialFrame());
}

TEST(KissDeframer, AFendAtTheEndOfOneCallOpensAFrameForTheNext) {
    KissDeframer deframer;
    EXPECT_TRUE(FeedInChunks(deframer, {0x01, 0xC0}).frames.empty());
    EXPECT_EQ(FeedInChunks(deframer, {0x02, 0x03, 0xC0}).frames,
              (std::vector<Bytes>{{0x02, 0x03}}));
}

// A stream with everything the deframer has to get right, and the frames it holds.
struct MixedStream {
    Bytes bytes;
    std::vector<Bytes> frames;
};

MixedStream MakeMixedStream(std::size_t longBody) {
    MixedStream s;
    s.bytes = {0x00, 0xDB, 0x41}; // noise before the first FEND
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> special(0, 3);
    for (int i = 0; i < 40; ++i) {
        // Six of the forty bodies (i = 3, 10, 17, 24, 31, 38) get longBody bytes. The others get 5
        // to 27, since the product is taken modulo 23 before 5 is added: i = 8 gives 24 % 23 + 5 =
        // 6.
        Bytes body(static_cast<std::size_t>(i % 7 == 3 ? longBody : 5 + i * 3 % 23));
        for (auto& b : body) {
            // Plenty of bytes that need escaping.
            b = special(rng) == 0 ? (byte(rng) % 2 == 0 ? 0xC0 : 0xDB)
                                  : static_cast<std::uint8_t>(byte(rng));
        }
        const auto command = static_cast<std::uint8_t>(i % 3 == 0 ? 0x09 : 0x00);
        Bytes frame = test::KissFrame(body, command);
        if (i % 5 == 0) {
            // The extra FEND stands between the closing FEND and the next opening one, so the
            // deframer meets empty frames that must not be delivered.
            frame.push_back(0xC0); // an empty frame after it
        }
        s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
        // The expected frame is the command byte followed by the body before escaping, which is
        // the form the deframer hands out.
        Bytes expected{command};
        expected.insert(expected.end(), body.begin(), body.end());
        s.frames.push_back(expected);
    }
    // An unterminated frame at the end.
    s.bytes.insert(s.bytes.end(), {0xC0, 0x00, 0x01, 0x02, 0xDB});
    return s;
}

class KissDeframerChunking : public ::testing::TestWithParam<unsigned> {};

TEST_P(KissDeframerChunking, RandomChunksGiveTheFramesOfOneCall) {
    const MixedStream stream = MakeMixedStream(60);
    KissDeframer whole;
    const Delivered once = FeedInChunks(whole, stream.bytes);
    // First checks the single call against the frames known from building the stream, so that the
    // comparison with the chunked run rests on a correct result.
    ASSERT_EQ(once.frames, stream.frames);

    std::mt19937 rng(GetParam());
    std::uniform_int_distribution<std::size_t> size(1, 9);
    std::vector<std::size_t> sizes(257);
    for (auto& n : sizes) {
        n = size(rng);
    }
    KissDeframer chunked;
    const Delivered pieces = FeedInChunks(chunked, stream.bytes, sizes);
    EXPECT_EQ(pieces.frames, once.frames);
    EXPECT_EQ(pieces.raws, once.raws);
    // Delivered frames alone would not show whether the tail was kept or lost; this checks that it
    // still waits for its FEND.
    EXPECT_TRUE(chunked.holdsPartialFrame()) << "the unterminated last frame is still held";
}

TEST_P(KissDeframerChunking, RandomChunksDropTheSameOverLongFrames) {
    // Frames of 61 bytes unescaped (command and 60) against a limit of 40.
    const MixedStream stream = MakeMixedStream(60);
    std::vector<Bytes> kept;
    std::size_t tooLong = 0;
    for (const Bytes& f : stream.frames) {
        // The limit counts unescaped bytes with the command byte. The short bodies reach at most
        // 28 bytes with it, so only the long ones go over 40.
        if (f.size() > 40) {
            ++tooLong;
        } else {
            kept.push_back(f);
        }
    }
    // Without at least one over-long frame the test would pass without testing any dropping.
    ASSERT_GT(tooLong, 0u);

    KissDeframer whole(40);
    EXPECT_EQ(FeedInChunks(whole, stream.bytes).frames, kept);
    EXPECT_EQ(whole.droppedFrames(), tooLong);

    std::mt19937 rng(GetParam());
    std::uniform_int_distribution<std::size_t> size(1, 30);
    std::vector<std::size_t> sizes(101);
    for (auto& n : sizes) {
        n = size(rng);
    }
    KissDeframer chunked(40);
    EXPECT_EQ(FeedInChunks(chunked, stream.bytes, sizes).frames, kept);
    EXPECT_EQ(chunked.droppedFrames(), tooLong);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KissDeframerChunking, ::testing::Values(1u, 2u, 3u, 42u, 4711u));

// Frames and their fate against a limit of four unescaped bytes.
MixedStream LimitStream() {
    MixedStream s;
    s.bytes = Concat({
        {0xC0, 0x01, 0x02, 0x03, 0x04, 0xC0},                         // 4: kept
        {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0},                         // 5: dropped
        {0xDB, 0xDC, 0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDD, 0xC0},       // 8 raw, 4: kept
        {0xDB, 0xDC, 0xDB, 0xDC, 0xDB, 0xDC, 0xDB, 0xDC, 0x01, 0xC0}, // 9 raw, 5: dropped
        Bytes(50, 0x33), {0xC0},                                      // 50: dropped
        {0x0A, 0xC0},                                                 // kept after the drops
    });
    // The limit is measured after unescaping: the third frame has 8 raw bytes but only 4 unescaped
    // and is kept, while 9 raw bytes that give 5 are dropped.
    s.frames = {{0x01, 0x02, 0x03, 0x04}, {0xC0, 0xC0, 0xDB, 0xDB}, {0x0A}};
    return s;
}

class KissDeframerLimit : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KissDeframerLimit, DropsFramesLongerThanTheLimitAndGoesOnAtTheNextFend) {
    const MixedStream stream = LimitStream();
    KissDeframer deframer(4);
    const Delivered d = FeedInChunks(deframer, stream.bytes, {GetParam()});
    EXPECT_EQ(d.frames, stream.frames);
    // The frames of 5, 9 raw and 50 bytes count once each, whatever the chunk size.
    EXPECT_EQ(deframer.droppedFrames(), 3u);
    EXPECT_FALSE(deframer.holdsPartialFrame());
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, KissDeframerLimit, ::testing::Values(0u, 1u, 2u, 3u, 7u));

TEST(KissDeframer, AnOverLongFrameSpreadOverManyCallsIsDroppedOnce) {
    // The first call leaves one byte in the frame, and the first round of the loop brings it to
    // 11, over the limit of 10. The other 99 rounds still belong to that same frame.
    KissDeframer deframer(10);
    Delivered d = FeedInChunks(deframer, {0xC0, 0x00});
    for (int i = 0; i < 100; ++i) {
        d = FeedInChunks(deframer, Bytes(10, 0x44));
        EXPECT_TRUE(d.frames.empty());
        // A frame being dropped also counts as partial, because its end has not been seen yet.
        EXPECT_TRUE(deframer.holdsPartialFrame());
    }
    EXPECT_EQ(deframer.droppedFrames(), 1u);
    // The FEND after 44 ends the dropped frame and opens the next, so 00 05 is delivered and the
    // drop count stays at 1.
    d = FeedInChunks(deframer, {0x44, 0xC0, 0x00, 0x05, 0xC0});
    EXPECT_EQ(d.frames, (std::vector<Bytes>{{0x00, 0x05}}));
    EXPECT_EQ(deframer.droppedFrames(), 1u);
}

TEST(KissDeframer, NoLimitDeliversAFrameOfAnyLength) {
    const Bytes body(100000, 0x21);
    const Delivered d = FeedAll(test::KissFrame(body));
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].size(), 100001u);
}

TEST(KissDeframer, ResetForgetsThePartialFrameTheSyncAndTheDropCount) {
    KissDeframer deframer(2);
    // Leaves all three kinds of state behind for the reset: three bytes over a limit of 2 give one
    // drop, the FEND gives the sync, and 00 41 is a partial frame.
    FeedInChunks(deframer, {0xC0, 0x01, 0x02, 0x03, 0xC0, 0x00, 0x41});
    ASSERT_EQ(deframer.droppedFrames(), 1u);
    ASSERT_TRUE(deframer.holdsPartialFrame());

    deframer.reset();
    EXPECT_EQ(deframer.droppedFrames(), 0u);
    EXPECT_FALSE(deframer.holdsPartialFrame());
    // As at the start of a stream: the bytes up to the first FEND are no frame.
    EXPECT_EQ(FeedInChunks(deframer, {0x42, 0xC0, 0x00, 0x43, 0xC0}).frames,
              (std::vector<Bytes>{{0x00, 0x43}}));
}

TEST(KissDeframer, ResetEndsTheDroppingOfAnOverLongFrame) {
    KissDeframer deframer(2);
    // No FEND closes this frame, so the reset comes while its bytes are still being skipped.
    FeedInChunks(deframer, {0xC0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    ASSERT_TRUE(deframer.holdsPartialFrame());
    deframer.reset();
    EXPECT_EQ(FeedInChunks(deframer, {0xC0, 0x07, 0xC0}).frames, (std::vector<Bytes>{{0x07}}));
}

} // namespace
} // namespace orvanta
