/*
 * Checks the decode tool's live audio mode from the outside. Bad argument lists go to RunDecode in
 * this process, while reception runs the built program as a child. In the reception test a
 * modulator turns known beacons into samples, which are piped to the child. Its CSV output, its
 * closing message and its log folder are then checked against a record store filled directly from
 * the same beacons, and the logs are imported again to show that they hold the same records.
 */
#include "station/decode_tool.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "export/csv_export.h"
#include "intake/file_import.h"
#include "support/frames.h"
#include "support/gmsk_modulator.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;

TEST(ListenAudioUsage, BadArgumentsExitWithStatus2) {
    // All but the last case pair the audio option with a missing, empty or conflicting argument;
    // the last gives a sample rate without audio input. The log folder case relies on that path
    // not existing.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen-audio"},
        {"--listen-audio", ""},
        {"--listen-audio", "-", "a.wav"},
        {"--listen-audio", "-", "--listen", "localhost:8001"},
        {"--listen-audio", "-", "--audio"},
        {"--listen-audio", "-", "--sids-upload", "a.kss"},
        {"--listen-audio", "-", "--rate", "16000"},
        {"--listen-audio", "-", "--start-time", "2024-05-01T10:20:30Z"},
        {"--listen-audio", "-", "-o", "out.csv"},
        {"--listen-audio", "-", "--report", "1"},
        {"--listen-audio", "-", "--log-dir", "/no/such/folder"},
        {"--rate", "48000", "--listen", "localhost:8001"},
    };
    for (const auto& args : cases) {
        std::ostringstream out;
        std::ostringstream err;
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        // Standard output must stay empty even on failure, since a caller may be piping it on as
        // CSV.
        EXPECT_EQ(RunDecode(args, out, err, '.'), kExitUsage) << joined << err.str();
        EXPECT_NE(err.str().find("orvanta-decode: "), std::string::npos) << joined;
        EXPECT_EQ(out.str(), "") << joined;
    }
}

class ListenAudio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(logDir_.isValid());
        ASSERT_TRUE(home_.isValid());
        // The user's conf.ini might share frames with the SatNOGS DB: an empty home instead.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME alone is not enough: the XDG variables take precedence over it where they are set,
        // so they are removed too. The C locale gives the decimal point that the expected lines
        // use.
        env.insert("HOME", home_.path());
        env.insert("LC_ALL", "C");
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_DATA_HOME");
        process_.setProcessEnvironment(env);
    }

    // Members are destroyed in reverse order, so the child is ended before the folders it writes
    // to are removed.
    QTemporaryDir logDir_;
    QTemporaryDir home_;
    QProcess process_;
};

// Text after the last CRLF is dropped, so an unfinished line shows up as a missing one: "a\r\nb"
// gives only "a".
std::vector<std::string> CrlfLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Raw samples from our modulator piped in: every frame logged, a line per beacon out, and the
// end of standard input ends reception.
TEST_F(ListenAudio, RawSamplesOnStandardInputAreLoggedAndWrittenAsTheyAreFound) {
    const int rate = 44100;
    test::GmskModulator m({rate, -150e-6, 0.35, 0.03, 0.15, true, rate / 5, 8});
    std::vector<Bytes> beacons;
    m.flags(20);
    for (int i = 0; i < 5; ++i) {
        // The last field alternates between the two bytes that KISS must escape, so the log's
        // escaping is tested as well.
        beacons.push_back(Beacon({{36, static_cast<std::uint8_t>(i + 1)},
                                  {50, static_cast<std::uint8_t>(i * 40)},
                                  {60, static_cast<std::uint8_t>(i % 2 == 0 ? 0xC0 : 0xDB)}}));
        m.frame(beacons.back());
        m.flags(6);
        if (i == 2) {
            // A valid frame that is no beacon: it is counted and logged but gives no record, hence
            // 6 frames and 5 records below.
            m.frame(Bytes(40, 0x41));
            m.flags(6);
        }
    }
    std::string raw;
    for (const float x : m.render(rate / 10)) {
        // Clamping comes first because a sample beyond full scale would not fit 16 bits. The low
        // byte goes first: 1.0 becomes 32767, sent as FF 7F.
        const auto v = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0F, 1.0F) * 32767));
        raw.push_back(static_cast<char>(v & 0xFF));
        raw.push_back(static_cast<char>((v >> 8) & 0xFF));
    }

    const std::int64_t before = NowMs();
    process_.start(ORVANTA_DECODE_EXE, {"--listen-audio", "-", "--rate", QString::number(rate),
                                        "--log-dir", logDir_.path()});
    ASSERT_TRUE(process_.waitForStarted(10000));
    // In pieces that split samples, as a pipe from rtl_fm delivers them.
    for (std::size_t at = 0; at < raw.size(); at += 7777) {
        // The piece size is odd, so every second boundary falls between the two bytes of a sample.
        process_.write(raw.data() + at,
                       static_cast<qint64>(std::min<std::size_t>(7777, raw.size() - at)));
    }
    // Without this the child would go on waiting for input and the wait below would time out.
    process_.closeWriteChannel();
    ASSERT_TRUE(process_.waitForFinished(60000));
    const std::int64_t after = NowMs();
    const std::string err = process_.readAllStandardError().toStdString();
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process_.exitCode(), 0) << err;
    EXPECT_NE(err.find("6 frames found, "), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("5 records\n")) << err;

    const auto got = CrlfLines(process_.readAllStandardOutput().toStdString());
    ASSERT_EQ(got.size(), beacons.size() + 1);
    std::string header;
    AppendCsvHeader(header);
    EXPECT_EQ(got[0] + "\r\n", header);
    RecordStore reference;
    // Length of the recording in milliseconds at two bytes a sample: 88200 bytes are 44100
    // samples, or 1000 ms.
    const auto length = static_cast<std::int64_t>(raw.size() / 2 * 1000 / rate);
    for (std::size_t i = 0; i < beacons.size(); ++i) {
        SCOPED_TRACE(i);
        // The placeholder time is one character long, so substr(1) below leaves the line from its
        // first semicolon on, to compare with the child's line without its time.
        ASSERT_TRUE(AppendBeacon(reference, beacons[i], {"T", std::nullopt}));
        std::string line;
        AppendCsvRecord(line, reference.record(reference.count()), '.');
        const std::size_t semicolon = got[i + 1].find(';');
        ASSERT_NE(semicolon, std::string::npos);
        EXPECT_EQ(got[i + 1].substr(semicolon) + "\r\n", line.substr(1));
        // The clock at the closing flag: samples that came faster than they were recorded take
        // their times back from the reads' clocks, so they may go back as far as the recording
        // lasts.
        const auto ms = ParseUtcText(got[i + 1].substr(0, semicolon));
        ASSERT_TRUE(ms.has_value()) << got[i + 1].substr(0, semicolon);
        EXPECT_GE(*ms, before - length);
        EXPECT_LE(*ms, after);
    }

    // Every frame in the day's log, the other station's too; the beacons at their lines' times.
    std::vector<std::string> logs;
    for (const QString& name : QDir(logDir_.path()).entryList({"*_xw3.kss"}, QDir::Files)) {
        logs.push_back(QDir(logDir_.path()).filePath(name).toStdString());
    }
    ASSERT_FALSE(logs.empty());
    std::ifstream file(logs.front(), std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(file)), {});
    // The length is given explicitly because the zero byte would otherwise end the string. The
    // payload needs no escaping, so it stands in the log unchanged between its delimiters.
    EXPECT_NE(logged.find(std::string("\xC0\x00", 2) + std::string(40, 'A') + "\xC0"),
              std::string::npos);
    RecordStore imported;
    ImportWorkList(imported, logs, InputKind::Kiss);
    ASSERT_EQ(imported.count(), static_cast<int>(beacons.size()));
    for (int n = 1; n <= imported.count(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(imported.record(n).Value, reference.record(n).Value);
        // Record numbers start at 1 and got[0] is the header, so the same index fits both. 23
        // characters reach from the year to the milliseconds.
        EXPECT_EQ(got[static_cast<std::size_t>(n)].substr(0, 23),
                  imported.record(n).RxTime.substr(0, 23));
    }
}

TEST_F(ListenAudio, ASoundCardThatCannotBeOpenedIsNamedWithStatus1) {
    process_.start(ORVANTA_DECODE_EXE, {"--listen-audio", "hw:99,0", "--log-dir", logDir_.path()});
    ASSERT_TRUE(process_.waitForFinished(30000));
    const std::string err = process_.readAllStandardError().toStdString();
    EXPECT_EQ(process_.exitCode(), 1) << err;
    EXPECT_NE(err.find("orvanta-decode: hw:99,0: "), std::string::npos) << err;
    // A failed open must not leave an empty day log behind.
    EXPECT_TRUE(QDir(logDir_.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace orvanta
