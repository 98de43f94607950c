/*
 * Runs the decoder's audio mode end to end on recordings that the tests make themselves. Record
 * gives samples together with the beacons in them, the end of each and the number of foreign
 * frames; WriteSound puts them in a sound file, and RunDecode decodes it within the test's
 * process. JsonLines then takes the output apart and expectRecords holds it against the recording.
 * Standard input is tried with the built program in a process of its own, and the last test
 * exchanges recordings with Dire Wolf's tools.
 */
#include "station/decode_tool.h"

#include "core/beacon_decoder.h"
#include "core/time_bases.h"
#include "export/record_formats.h"
#include "support/frames.h"
#include "support/gmsk_modulator.h"
#include "support/recordings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::RawBytes;
using test::Record;
using test::Recording;
using test::Varied;
using test::WriteSound;

struct Line {
    std::int64_t ms;
    // Everything after the time, its text and the source.
    std::string channels;
};

// Relies on the fixed head of a record: nine characters, then an ISO time of 24. A change of that
// layout in the exporter has to be followed here.
std::vector<Line> JsonLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::string iso = line.substr(9, 24);
        // ParseUtcText is given a blank for the "T" and no closing "Z": "2024-05-01T10:20:30.250Z"
        // becomes "2024-05-01 10:20:30.250".
        std::string stamp = iso.substr(0, 23);
        stamp[10] = ' ';
        const std::size_t source = line.find("\"source\":\"");
        // The 10 skips the key and its opening quote, so that the search begins in the source's
        // value and stops at the quote that ends it.
        const std::size_t rest = line.find("\",\"", source + 10);
        // A time that does not parse becomes -1, which no expected time comes near. The text kept
        // starts at the next key's opening quote, just where ChannelsOf starts its own.
        lines.push_back({ParseUtcText(stamp).value_or(-1), line.substr(rest + 2)});
    }
    return lines;
}

// Builds the expected text with the same decoder and exporter as the tool, so a comparison shows
// whether the demodulated bytes are right, not whether the decoding of their fields is.
std::string ChannelsOf(const Bytes& beacon) {
    std::string json;
    AppendJsonRecord(json, DecodeBeacon(beacon, {}), "x");
    // Drops the line end, which getline has taken off the lines compared with this.
    json.pop_back();
    // Cuts the time and the source off, since DecodeBeacon is given no reception time here; 13 is
    // the length of the text searched for.
    return json.substr(json.find("\"source\":\"x\",") + 13);
}

constexpr std::int64_t kStart = 1714558830250; // 2024-05-01T10:20:30.250Z

class AudioDecode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // Returns the tool's exit code. Both streams are emptied first, so out_ and err_ hold the last
    // run alone and a test that needs earlier output has to copy it.
    int run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return RunDecode(args, out_, err_, '.');
    }
    // Every beacon once, in order, with its bytes' values, received at start plus the end of
    // its closing flag.
    void expectRecords(const Recording& r, std::int64_t start, const std::string& text,
                       const std::string& what) {
        const std::vector<Line> lines = JsonLines(text);
        // Guards the indexing below. A failure here leaves this helper only; the calling test goes
        // on.
        ASSERT_EQ(lines.size(), r.beacons.size()) << what;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].channels, ChannelsOf(r.beacons[i])) << what << " #" << i;
            // An end is a position in samples: 24000 at 48000 Hz lies 500 ms after the start. The
            // tolerance of 1 ms leaves room for times kept in whole milliseconds.
            const double ms = static_cast<double>(start) + r.ends[i] * 1000 / r.rate;
            EXPECT_NEAR(static_cast<double>(lines[i].ms), ms, 1.0) << what << " #" << i;
        }
    }

    QTemporaryDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(AudioDecode, RecordingsOfEveryKindAtTheirEnds) {
    struct Case {
        const char* what;
        std::string name;
        int format;
        int rate;
        int channels;
        bool inverted;
        double clockError;
    };
    // Container, sample format, rate, channels, polarity and clock error vary together, so a
    // failing case is narrowed down by its name and not by a single differing property.
    const Case cases[] = {
        {"WAV at 44.1 kHz", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, false, 250e-6},
        {"FLAC at 96 kHz, stereo", "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 2, true,
         -250e-6},
        {"OGG Vorbis at 48 kHz", "c.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, false, 0},
        {"float WAV at 22.05 kHz", "d.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, true, 0},
    };
    for (const Case& c : cases) {
        const Recording r = Record(c.rate, 0.15, c.inverted, c.clockError);
        ASSERT_TRUE(WriteSound(path(c.name), c.format, r, c.channels)) << c.what;
        // The start is given outright, so neither the file's name nor its modification time
        // matters here.
        ASSERT_EQ(run({"--audio", "--start-time", "2024-05-01T10:20:30.250Z", "--format", "jsonl",
                       path(c.name)}),
                  0)
            << c.what << ": " << err_.str();
        expectRecords(r, kStart, out_.str(), c.what);
        const std::string err = err_.str();
        // Foreign frames are received correctly but give no record: expectRecords has found the
        // beacons alone in the output, and the report has to account for the rest.
        EXPECT_NE(err.find(std::to_string(r.foreign) + " frames not the satellite's"),
                  std::string::npos)
            << c.what << ": " << err;
        // The total counts both kinds of frame, and none may have failed its check.
        EXPECT_NE(err.find(std::to_string(r.beacons.size() + r.foreign) + " frames found, 0 FCS"),
                  std::string::npos)
            << c.what << ": " << err;
    }
}

TEST_F(AudioDecode, RawSamplesFromAFileAndStandardInput) {
    const Recording r = Record(96000, 0.2, false, 100e-6);
    const std::string raw = RawBytes(r.samples);
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the tool reads it.
        std::ofstream(path("r.s16"), std::ios::binary) << raw;
        // Raw samples carry no rate, so it has to be given. 12:20:30.250 at +02:00 is the same
        // instant as kStart, which tries the offset's parsing as well.
        ASSERT_EQ(run({"--audio", "--rate", "96000", "--start-time",
                       "2024-05-01T12:20:30.250+02:00", "--format", "jsonl", path("r.s16")}),
                  0)
            << err_.str();
        expectRecords(r, kStart, out_.str(), "a .s16 file");
    }
    // Feeds the samples to the built program and returns its output. The checks inside are EXPECT
    // ones because ASSERT needs a function that returns nothing.
    const auto pipe = [&](QStringList args) {
        QProcess process;
        process.start(ORVANTA_DECODE_EXE,
                      QStringList{"--audio", "-", "--rate", "96000", "--format", "jsonl"} + args);
        process.write(raw.data(), static_cast<qint64>(raw.size()));
        // Ends the program's input once the written bytes are through; without it the program
        // would wait for more samples until the time runs out.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().toStdString();
    };
    expectRecords(r, kStart, pipe({"--start-time", "2024-05-01T10:20:30.250Z"}), "standard input");
    // Without a start, the clock at the first sample: between the run's start and its end, less
    // the recording's length.
    const std::int64_t before = DefaultClock().utcMilliseconds();
    const std::vector<Line> lines = JsonLines(pipe({}));
    const std::int64_t after = DefaultClock().utcMilliseconds();
    ASSERT_EQ(lines.size(), r.beacons.size());
    // The samples arrive far faster than they would be played, so the bound below allows a start
    // earlier than the run by up to this length.
    const auto length = static_cast<std::int64_t>(r.samples.size() * 1000 / r.rate);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A record's time less its beacon's offset gives back the start that the program assumed,
        // which must be the same window for each line. The extra millisecond on either side covers
        // rounding.
        const auto offset = static_cast<std::int64_t>(r.ends[i] * 1000 / r.rate);
        EXPECT_GE(lines[i].ms - offset, before - length - 1);
        EXPECT_LE(lines[i].ms - offset, after + 1);
        EXPECT_EQ(lines[i].channels, ChannelsOf(r.beacons[i]));
    }
}

TEST_F(AudioDecode, StartFromASatnogsNameElseTheModificationTime) {
    const Recording r = Record(48000);
    // The name tells the time to the second only, so the records are expected 250 ms before
    // kStart's. The file was written just now, so its modification time could not give the same
    // result.
    const std::string satnogs = path("satnogs_9876543_2024-05-01T10-20-30.ogg");
    ASSERT_TRUE(WriteSound(satnogs, SF_FORMAT_OGG | SF_FORMAT_VORBIS, r));
    ASSERT_EQ(run({"--audio", "--format", "jsonl", satnogs}), 0) << err_.str();
    expectRecords(r, kStart - 250, out_.str(), "SatNOGS name");

    const std::string plain = path("pass.wav");
    ASSERT_TRUE(WriteSound(plain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
    // The modification time is taken as the recording's end. Setting it to kStart plus the length
    // must therefore lead back to kStart.
    const auto length = static_cast<std::int64_t>(r.samples.size()) * 1000 / r.rate;
    const auto modified =
        std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::milliseconds>(
            std::chrono::milliseconds(kStart + length)));
    // Has to follow WriteSound, since writing the file sets the time anew.
    std::filesystem::last_write_time(plain, modified);
    ASSERT_EQ(run({"--audio", "--format", "jsonl", plain}), 0) << err_.str();
    expectRecords(r, kStart, out_.str(), "modification time");
    EXPECT_NE(err_.str().find(plain + ": starts at 2024-05-01 10:20:30.250 UTC"), std::string::npos)
        << err_.str();
}

TEST_F(AudioDecode, BadInputIsNamedAndTheRestDecoded) {
    const Recording r = Record(48000, 0.15, false, 0, 2);
    ASSERT_TRUE(WriteSound(path("good.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
    // The same samples under a header of 16000 Hz: a well-formed file, refused for its rate alone.
    Recording slow = r;
    slow.rate = 16000;
    ASSERT_TRUE(WriteSound(path("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, slow));
    std::ofstream(path("text.wav")) << "not a sound file\n";
    // Three seconds of silence, with no beacons, no ends and no foreign frames to expect.
    Recording quiet{std::vector<float>(48000 * 3, 0.0F), 48000, {}, {}, 0};
    ASSERT_TRUE(WriteSound(path("quiet.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, quiet));
    // A fixed seed, so that the noise does not change from run to run.
    std::mt19937 random(2);
    std::normal_distribution<float> gauss(0, 0.3F);
    Recording noise{std::vector<float>(48000 * 3), 48000, {}, {}, 0};
    for (float& x : noise.samples) {
        x = gauss(random);
    }
    ASSERT_TRUE(WriteSound(path("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, noise));

    // The good file comes last, so its records show that the refused ones before it did not stop
    // the run. The exit code still tells of them.
    EXPECT_EQ(run({"--audio", "--format", "jsonl", path("text.wav"), path("slow.wav"),
                   path("quiet.flac"), path("noise.wav"), path("missing.wav"), path("good.wav")}),
              1);
    const std::string err = err_.str();
    for (const char* name : {"text.wav", "slow.wav", "missing.wav"}) {
        EXPECT_NE(err.find("cannot read " + path(name) + ": "), std::string::npos) << name << err;
    }
    EXPECT_NE(err.find("16000 Hz"), std::string::npos) << err;
    // The first mention of the file with a colon must be the note of its start, so no complaint
    // about it comes earlier.
    EXPECT_EQ(err.find("quiet.flac:"), err.find("quiet.flac: starts at")) << err;
    EXPECT_EQ(err.find("cannot read " + path("noise.wav")), std::string::npos) << err;
    // As many records as the good file has beacons: silence and noise added none.
    EXPECT_EQ(JsonLines(out_.str()).size(), r.beacons.size());
    // Silence and noise alone give no frame and no failure.
    EXPECT_EQ(run({"--audio", path("quiet.flac"), path("noise.wav")}), 0) << err_.str();
    EXPECT_NE(err_.str().find("0 frames found"), std::string::npos) << err_.str();
    // Both files are counted, 144000 samples at 48000 Hz or 3 s each, though neither held a frame.
    EXPECT_NE(err_.str().find(" 6.0 s of recording\n"), std::string::npos) << err_.str();
}

// On several threads each recording is demodulated whole by one, and the records still come
// out file by file in the order given, as on one thread.
TEST_F(AudioDecode, SeveralRecordingsOnSeveralThreadsComeOutInTheOrderGiven) {
    std::vector<std::string> files;
    std::string oneByOne;
    long long frames = 0;
    const int rates[] = {48000, 44100, 96000, 22050, 48000};
    for (int i = 0; i < 5; ++i) {
        // Longer recordings first, so that the later ones are done before them.
        const Recording r = Record(rates[i], 0.15, i % 2 == 1, 0, 6 - i);
        // Each name carries a minute of its own, 10:20 to 10:24, so the records of different files
        // differ in time and a wrong order shows in the text.
        const std::string name = path("satnogs_" + std::to_string(100 + i) +
                                      "_2024-05-01T10-2" + std::to_string(i) + "-30.ogg");
        ASSERT_TRUE(WriteSound(name, SF_FORMAT_OGG | SF_FORMAT_VORBIS, r));
        files.push_back(name);
        ASSERT_EQ(run({"--audio", "--jobs", "1", "--format", "jsonl", name}), 0) << err_.str();
        // Each file decoded alone, joined in the order given, is the output that the runs over all
        // of them must match byte for byte.
        oneByOne += out_.str();
        frames += static_cast<long long>(r.beacons.size()) + r.foreign;
        // It becomes the fourth of six files. It adds nothing to oneByOne or to frames, but makes
        // the exit code 1.
        if (i == 2) {
            // One that cannot be read, among them.
            files.push_back(path("missing.ogg"));
        }
    }
    std::string firstErr;
    for (const char* jobs : {"1", "4"}) {
        std::vector<std::string> args = {"--audio", "--jobs", jobs, "--format", "jsonl"};
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(run(args), 1) << jobs;
        EXPECT_EQ(out_.str(), oneByOne) << jobs;
        const std::string err = err_.str();
        EXPECT_NE(err.find("cannot read " + path("missing.ogg")), std::string::npos) << err;
        // The line break before the number makes it match whole; otherwise 5 would also be found
        // in 25.
        EXPECT_NE(err.find("\n" + std::to_string(frames) + " frames found, "), std::string::npos)
            << jobs << ": " << err;
        // The same counts, however many threads found them.
        if (firstErr.empty()) {
            firstErr = err;
        }
        // The run with one job sets the reference and passes trivially; the one with four must
        // then repeat its messages exactly, order included.
        EXPECT_EQ(err, firstErr);
    }
}

TEST_F(AudioDecode, UsageErrors) {
    // A rate may be refused for its value or for not being a number, and a start time for lacking
    // its time of day. One start cannot serve two files, standard input can be read only once, and
    // rate and start time belong to audio alone.
    const std::vector<std::vector<std::string>> cases = {
        {"--audio", "--rate", "19199", "-"},
        {"--audio", "--rate", "fast", "-"},
        {"--audio", "--start-time", "2024-05-01T10:20:30Z", "a.wav", "b.wav"},
        {"--audio", "--start-time", "yesterday", "a.wav"},
        {"--audio", "--start-time", "2024-05-01", "a.wav"},
        {"--rate", "48000", "a.kss"},
        {"--start-time", "2024-05-01T10:20:30Z", "a.kss"},
        {"--audio", "--kiss", "a.wav"},
        {"--audio", "--listen", "localhost:8001"},
        {"--audio", "-", "-"},
        {"--audio"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        // No test here writes the files named in these cases, so the usage code, and not the 1 of
        // an unreadable file, shows that the arguments are judged first.
        EXPECT_EQ(run(args), kExitUsage) << joined;
        EXPECT_NE(err_.str().find("Try 'orvanta-decode --help'."), std::string::npos) << joined;
    }
}

// Dire Wolf's modem and ours, each decoding the other's recordings.
TEST_F(AudioDecode, RoundTripsWithDireWolf) {
    const QString gen = QStandardPaths::findExecutable("gen_packets");
    const QString atest = QStandardPaths::findExecutable("atest");
    if (gen.isEmpty() || atest.isEmpty()) {
        GTEST_SKIP() << "Dire Wolf's gen_packets and atest are not installed";
    }
    // Messages that make frames of a beacon's length: 14 address bytes, control, PID and 126.
    std::ofstream messages(path("messages.txt"));
    std::mt19937 random(9);
    const int frames = 12;
    for (int i = 0; i < frames; ++i) {
        std::string info;
        for (int k = 0; k < 125; ++k) {
            info.push_back(static_cast<char>('A' + random() % 26));
        }
        messages << "XW3>CQ:" << info << "\n";
    }
    // One valid frame that is no beacon, for the count of foreign frames checked below.
    messages << "N0CALL>APRS:a short frame\n";
    // Flushes the messages to disk before gen_packets reads them.
    messages.close();
    // Returns what the program printed. Its exit code is not looked at: the sound file or the
    // count of packets checked afterwards tells whether it worked.
    const auto packets = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return process.readAllStandardOutput().toStdString();
    };
    for (const int rate : {44100, 48000, 96000}) {
        const std::string wav = path("dw" + std::to_string(rate) + ".wav");
        // Sound made by the other modem at 4800 baud, one file for each rate; its printed output
        // is of no interest.
        packets(gen, {"-B", "4800", "-g", "-r", QString::number(rate), "-o",
                      QString::fromStdString(wav), QString::fromStdString(path("messages.txt"))});
        ASSERT_EQ(run({"--audio", "--start-time", "2024-05-01T10:20:30Z", wav}), 0) << err_.str();
        EXPECT_NE(err_.str().find(std::to_string(frames) + " records"), std::string::npos)
            << rate << ": " << err_.str();
        EXPECT_NE(err_.str().find("1 frame not the satellite's"), std::string::npos)
            << rate << ": " << err_.str();

        // The other direction. The polarity is inverted at 48000 Hz only and the clock is off at
        // 44100 Hz only, so 96000 Hz is the plain case.
        const Recording r = Record(rate, 0.1, rate == 48000, rate == 44100 ? 250e-6 : 0, 6);
        const std::string ours = path("ours" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(WriteSound(ours, SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
        const std::string decoded =
            packets(atest, {"-B", "4800", "-g", QString::fromStdString(ours)});
        // Dire Wolf does not tell the satellite's frames from others, so the foreign ones count
        // here too.
        const std::string expected =
            std::to_string(r.beacons.size() + r.foreign) + " packets decoded";
        EXPECT_NE(decoded.find(expected), std::string::npos) << rate << ": " << decoded;
    }
}

} // namespace
} // namespace orvanta
