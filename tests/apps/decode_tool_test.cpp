/*
 * Checks the decoding command line from its arguments to its exit status, output and messages.
 * Most tests write small logs into a temporary folder and call RunDecode in this process with
 * string streams; where the locale, the environment or conf.ini matters, the built program is
 * started instead. A derived fixture adds a fake InfluxDB server and two history files for loading
 * points. Output refusals are checked together with the state of the files afterwards, so a
 * refusal that still changed something fails.
 */
#include "station/decode_tool.h"

#include "support/event_wait.h"
#include "support/fake_influx.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/locales.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::Concat;
using test::FakeInflux;
using test::KissFrame;
using test::TextTimestamp;

// Holds a temporary folder and the two streams of the latest run. Inputs are created with write(),
// passed to run() by full path, and the result is read from out_, err_ or outLines().
class DecodeTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A failed write is reported with EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    std::string write(const QString& name, const Bytes& content) {
        EXPECT_TRUE(test::WriteFile(dir_.filePath(name), content)) << name.toStdString();
        return dir_.filePath(name).toStdString();
    }
    std::string write(const QString& name, std::string_view text) {
        return write(name, Bytes(text.begin(), text.end()));
    }
    std::string path(const QString& name) const { return dir_.filePath(name).toStdString(); }

    // The arguments come without the program's name. Both streams are emptied first, so checks
    // after a run see that run alone; a test that compares two runs has to copy the text of the
    // first. The separator is the decimal sign for the CSV, not the one between its fields.
    int run(std::vector<std::string> args, char separator = '.') {
        out_.str("");
        err_.str("");
        return RunDecode(args, out_, err_, separator);
    }
    // Splits at CR LF and leaves out text after the last one, so an output without a final line
    // end comes up one line short. A CSV gives its header and one line per record: one beacon
    // makes two lines.
    std::vector<std::string> outLines() const {
        std::vector<std::string> lines;
        const std::string text = out_.str();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    QTemporaryDir dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// A day log with one timestamp record and one beacon whose channel 0 is the given mark.
Bytes DayLog(const char* stamp, std::uint8_t mark) {
    // Bytes 49 and 50 carry 12 and 5, which come out as the voltage 12.5 that the locale tests
    // look for. The log is 175 bytes long, 30 for the timestamp and 145 for the frame; the size
    // checks below rely on that.
    return Concat({TextTimestamp(stamp), KissFrame(Beacon({{36, mark}, {49, 12}, {50, 5}}))});
}

TEST_F(DecodeTool, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.kss"},
        {"--kiss", "--satnogs", "a.kss"},
        {"--report", "0", "a.kss"},
        {"--report", "x", "a.kss"},
        {"--max-records", "-1", "a.kss"},
        {"a.kss", "-o"},
        {"--max-input-bytes", "-1", "a.kss"},
        {"--max-input-bytes", "2GB", "a.kss"},
        {"a.kss", "--max-input-bytes"},
    };
    // A usage error has to leave the output empty, so that a script reading it does not take a
    // message for data.
    for (const auto& args : cases) {
        EXPECT_EQ(run(args), kExitUsage) << (args.empty() ? "" : args[0]);
        EXPECT_NE(err_.str().find("orvanta-decode: "), std::string::npos);
        EXPECT_EQ(out_.str(), "");
    }
    // Help that was asked for is a success and goes to the output, not to the error stream.
    EXPECT_EQ(run({"--help"}), kExitOk);
    EXPECT_NE(out_.str().find("Usage: orvanta-decode"), std::string::npos);
}

TEST_F(DecodeTool, FormatJobsAndInfluxOptionsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // Each entry breaks one rule and names the part of the message that identifies it. The job
    // count is tested just past its limit with 1025; the accepted 1024 is run in a later test.
    const Case cases[] = {
        {{"--format", "xml", "a.kss"}, "--format needs csv, jsonl or influx, not 'xml'"},
        {{"a.kss", "--format"}, "--format needs csv, jsonl or influx"},
        {{"--jobs", "0", "a.kss"}, "--jobs needs a number of 1 or more"},
        {{"--jobs", "1025", "a.kss"}, "--jobs takes at most 1024, not '1025'"},
        {{"--jobs", "100000", "a.kss"}, "--jobs takes at most 1024, not '100000'"},
        {{"--station", "", "a.kss"}, "--station needs a name"},
        {{"--report", "1", "--format", "jsonl", "a.kss"}, "--report and --format exclude"},
        {{"--influx-url", "http://h:8086", "a.kss"}, "--influx-url needs --influx-db NAME"},
        {{"--influx-db", "xw3", "a.kss"}, "--influx-db goes with --influx-url"},
        {{"--influx-url", "http://me:pass@h:8086", "--influx-db", "x", "a.kss"},
         "never on the command line"},
        {{"--influx-url", "h:8086", "--influx-db", "x", "a.kss"}, "must start with http://"},
        {{"--influx-url", "http://h", "--influx-db", "", "a.kss"},
         "--influx-db needs a database name"},
        {{"--influx-url", "http://h", "--influx-db", "x", "-o", "o.csv", "a.kss"},
         "--influx-url and -o exclude each other"},
        {{"--influx-url", "http://h", "--influx-db", "x", "--report", "1", "a.kss"},
         "--influx-url and --report exclude each other"},
        {{"--influx-url", "http://h", "--influx-db", "x", "--format", "influx", "a.kss"},
         "--influx-url and --format exclude each other"},
        {{"--listen", "h:1", "--jobs", "2"}, "--listen and --jobs exclude each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        EXPECT_EQ(run(c.args), kExitUsage);
        EXPECT_NE(err_.str().find(c.problem), std::string::npos) << err_.str();
        // The URL with credentials contains "pass@", so finding that text would mean the message
        // had echoed the argument.
        EXPECT_EQ(err_.str().find("pass@"), std::string::npos) << "a password is never repeated";
        EXPECT_EQ(out_.str(), "");
    }
}

TEST_F(DecodeTool, NumbersInJsonAndLineProtocolTakeAPointInAnyLocale) {
    test::LocaleFolder locales;
    // The German locale is built for the test, so the result does not depend on which locales the
    // machine has installed.
    if (!locales.build("de_DE", "de_DE.UTF-8")) {
        GTEST_SKIP() << "localedef or the locale sources (Debian's locales) are missing";
    }
    const std::string file = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    // The locale is taken from the environment at program start, so this needs a process of its
    // own. LC_ALL overrides the other locale variables, and LOCPATH makes the C library look in
    // the folder just built.
    const auto decode = [&](const char* locale, QStringList args) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        env.insert("LOCPATH", QString::fromStdString(locales.path()));
        process.setProcessEnvironment(env);
        process.start(ORVANTA_DECODE_EXE, args << QString::fromStdString(file));
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        return process.readAllStandardOutput().toStdString();
    };
    // This also proves that the locale took effect; without it the comparisons below could pass
    // with both runs in the C locale.
    ASSERT_NE(decode("de_DE.UTF-8", {}).find(";12,5;"), std::string::npos)
        << "the CSV takes the locale's comma";
    for (const char* format : {"jsonl", "influx"}) {
        SCOPED_TRACE(format);
        const std::string plain = decode("C", {"--format", format, "--station", "S"});
        // The key is followed by a quote and colon in JSON and by an equals sign in line protocol:
        // 12v_voltage":12.5, against 12v_voltage=12.5, with a point in both.
        EXPECT_NE(plain.find("12v_voltage" + std::string(format[0] == 'j' ? "\":" : "=") + "12.5,"),
                  std::string::npos);
        // The whole output is compared, so a comma in any other number shows as well.
        EXPECT_EQ(decode("de_DE.UTF-8", {"--format", format, "--station", "S"}), plain);
    }
}

// Adds a fake InfluxDB in this process and two day files. They hold eight beacons, of which seven
// have a reception time and can become points.
class DecodeToInflux : public DecodeTool {
protected:
    void SetUp() override {
        DecodeTool::SetUp();
        if (QCoreApplication::instance() == nullptr) {
            app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        }
        // The server is started after the application object exists, and as the later member it is
        // destroyed before it.
        ASSERT_TRUE(influx_.start());
        // Beacons before any time, several to one stamp, and a second file.
        Bytes log =
            Concat({KissFrame(Beacon({{36, 1}})), TextTimestamp("2022-01-20 12:00:00.000 UTC")});
        // Six beacons, marked 2 to 7, share one timestamp. The beacon marked 1 stands before it
        // and so has no time.
        for (std::uint8_t i = 2; i < 8; ++i) {
            log = Concat({log, KissFrame(Beacon({{36, i}, {49, 12}, {50, i}}))});
        }
        files_ = {write("2022-01-20_xw3.kss", log),
                  write("2022-01-21_xw3.kss", DayLog("2022-01-21 00:00:01.000 UTC", 9))};
    }
    // Extra options go in front of the files. The station is given here, so that the points do not
    // depend on a configuration.
    std::vector<std::string> load(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "--influx-url", influx_.url().toStdString(), "--influx-db", "xw3", "--station", "T"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), files_.begin(), files_.end());
        return args;
    }

    int argc_ = 1;
    char name_[16] = "decode_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
    test::FakeInflux influx_;
    std::vector<std::string> files_;
};

TEST_F(DecodeToInflux, AHistoryLoadsAsTheLineProtocolWithNoRecordLimit) {
    // The line protocol written to the output serves as the reference for the load. It is run with
    // --max-records 0, no limit, while the load below gets no such option and must still send the
    // same.
    ASSERT_EQ(
        run({"--format", "influx", "--station", "T", "--max-records", "0", files_[0], files_[1]}),
        kExitOk);
    const std::string points = out_.str();
    // Six points from the first file and one from the second; the beacon without a time gives
    // none.
    ASSERT_EQ(std::count(points.begin(), points.end(), '\n'), 7);

    ASSERT_EQ(run(load()), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "");
    // Byte for byte the same points in the same order, however they were split into requests.
    EXPECT_EQ(influx_.accepted().toStdString(), points);
    EXPECT_NE(err_.str().find("7 points written to InfluxDB at " + influx_.url().toStdString()),
              std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("1 record without a reception time skipped"), std::string::npos);

    // The limit counts records, not points: the first three are the beacon without a time and two
    // with one, which leaves two points.
    ASSERT_EQ(run(load({"--max-records", "3"})), kExitOk) << err_.str();
    EXPECT_NE(err_.str().find("2 points written"), std::string::npos) << err_.str();
}

TEST_F(DecodeToInflux, RefusedPointsAndAMissingDatabaseEndTheLoadWithStatus1) {
    // The server's own error text has to show in the message, and both answers end the load with
    // nothing written. For the missing database the message also gives the query that creates it.
    const std::pair<FakeInflux::Answer, const char*> cases[] = {
        {{400, R"({"error":"partial write: field type conflict"})", false},
         "refused 7 points (400): partial write: field type conflict"},
        {{404, R"({"error":"database not found: \"xw3\""})", false},
         "create it with the query CREATE DATABASE \"xw3\"; given up after 1 try, 7 points"},
    };
    for (const auto& [answer, report] : cases) {
        SCOPED_TRACE(report);
        // The answer is replaced before each run; the server and the files stay the same.
        influx_.otherwise = answer;
        EXPECT_EQ(run(load()), kExitFailure);
        EXPECT_NE(err_.str().find(report), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find("0 points written"), std::string::npos) << err_.str();
    }
}

TEST_F(DecodeToInflux, TheProgramTakesItsStationAndCredentialsFromConfIni) {
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("orvanta"));
    // The password holds a space, so the value has to be read to the end of its line.
    ASSERT_TRUE(test::WriteFile(config.filePath("orvanta/conf.ini"),
                                "CALLSIGN = N0CALL\nINFLUX_USER = me\nINFLUX_PASSWORD = p w\n"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    // Credentials from the surrounding environment are taken out, so that conf.ini alone can
    // supply them.
    env.remove("INFLUX_USERNAME");
    env.remove("INFLUX_PASSWORD");
    process.setProcessEnvironment(env);
    process.start(ORVANTA_DECODE_EXE, {"--influx-url", influx_.url(), "--influx-db", "xw3",
                                       QString::fromStdString(files_[1])});
    // The fake server lives in this process and must be able to answer while the program runs. A
    // plain waitForFinished() would block its event loop and leave the request unanswered.
    ASSERT_TRUE(test::WaitFor([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    ASSERT_EQ(influx_.requests().size(), 1u);
    // HTTP basic authentication sends user and password joined by a colon, in Base64.
    EXPECT_EQ(influx_.requests()[0].headers.value("authorization"),
              "Basic " + QByteArray("me:p w").toBase64());
    // The station is the CALLSIGN of conf.ini, and 9 is the mark of the beacon in the second file.
    EXPECT_TRUE(influx_.accepted().startsWith("xw3,station=N0CALL total_resets=9,"))
        << influx_.accepted().left(60).toStdString();
}

TEST_F(DecodeTool, DayFilesInDateOrderToCsv) {
    const std::string late = write("2022-01-21_xw3.kss", DayLog("2022-01-21 00:00:01.000 UTC", 2));
    const std::string early = write("2022-01-20_xw3.kss", DayLog("2022-01-20 23:59:59.500 UTC", 1));
    // The later day is passed first, so the order of the output cannot come from the order of the
    // arguments.
    ASSERT_EQ(run({late, early}, ','), kExitOk) << err_.str();
    const auto lines = outLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("time;Total Resets;"));
    EXPECT_TRUE(lines[1].starts_with("2022-01-20 23:59:59.500 UTC;1;0;"));
    EXPECT_TRUE(lines[2].starts_with("2022-01-21 00:00:01.000 UTC;2;0;"));
    // The comma passed to run() changes the decimal sign alone; the fields stay separated by
    // semicolons.
    EXPECT_NE(lines[1].find(";12,5;"), std::string::npos);
    EXPECT_NE(err_.str().find("2 records, 0 photo packets"), std::string::npos) << err_.str();
}

TEST_F(DecodeTool, SatnogsByExtensionOrByOption) {
    const Bytes beacon = Beacon({{36, 7}});
    // The newer frame comes first, to show the sorting, and has a third column, which the other
    // lines lack. The middle line has a valid frame but no readable time.
    const std::string csv =
        write("data.csv", "2022-01-20 10:00:02|" + test::Hex(Beacon({{36, 8}})) + "|station\n" +
                              "not a time at all!!|" + test::Hex(beacon) + "\n" +
                              "2022-01-20 10:00:01|" + test::Hex(beacon) + "\n");
    ASSERT_EQ(run({csv}), kExitOk);
    auto lines = outLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with("2022-01-20 10:00:01;7;")) << "oldest first";
    EXPECT_TRUE(lines[2].starts_with("2022-01-20 10:00:02;8;"));
    // The line with the bad time is part of both counts of 3 and is then reported as skipped, so
    // two records are left.
    EXPECT_NE(err_.str().find("records from SatNOGS: 3\nafter removing duplicates: 3\n"
                              "1 lines skipped: not a frame\n"),
              std::string::npos)
        << err_.str();

    // The option goes before the extension. A log without frames is still a success and gives the
    // header alone.
    ASSERT_EQ(run({"--kiss", csv}), kExitOk);
    EXPECT_EQ(outLines().size(), 1u) << "read as a KISS log it holds no frames";

    const std::string renamed =
        write("frames.txt", std::string_view("2022-01-20 10:00:01|" + test::Hex(beacon) + "\n"));
    // The extension .txt does not mark an export, so here the option decides.
    ASSERT_EQ(run({"--satnogs", renamed}), kExitOk);
    EXPECT_EQ(outLines().size(), 2u);
}

TEST_F(DecodeTool, UnreadableInputIsReportedAndTheRestDecoded) {
    const std::string good = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    const std::string missing = path("2022-01-19_xw3.kss");
    // A missing file and a folder stand on both sides of the good log. The status tells of the
    // failure, but the header and the one record still come out.
    EXPECT_EQ(run({missing, good, dir_.path().toStdString()}), kExitFailure);
    EXPECT_EQ(outLines().size(), 2u);
    EXPECT_NE(err_.str().find("cannot read " + missing + ": "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("cannot read " + dir_.path().toStdString() + ": "),
              std::string::npos);
}

TEST_F(DecodeTool, OutputFileNeverOverAnInput) {
    const std::string log = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    // Writing over the input is a usage error, and the size shows that the log was not emptied
    // before the check.
    EXPECT_EQ(run({"-o", log, log}), kExitUsage);
    QFile file(QString::fromStdString(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 30 + 145);

    const std::string out = path("out.csv");
    ASSERT_EQ(run({"-o", out, log}), kExitOk);
    QFile written(QString::fromStdString(out));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("time;Total Resets;"));
    EXPECT_EQ(out_.str(), "");

    // A folder that does not exist is a failure while running, not a usage error, so the status
    // differs from the case above.
    EXPECT_EQ(run({"-o", path("no/such/folder/out.csv"), log}), kExitFailure);
    EXPECT_NE(err_.str().find("cannot write"), std::string::npos);
}

TEST_F(DecodeTool, OutputNeverThroughALinkNorOverAnInputNamedAnotherWay) {
    const std::string log = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    const std::string notes = write("notes.txt", std::string_view("notes"));
    // The link targets are relative and are resolved in the folder of the link. The last one
    // points to a file that does not exist, which following the link would create.
    ASSERT_EQ(::symlink("notes.txt", path("link.csv").c_str()), 0);
    ASSERT_EQ(::symlink("2022-01-20_xw3.kss", path("log.csv").c_str()), 0);
    ASSERT_EQ(::symlink("new.txt", path("dangling.csv").c_str()), 0);
    // The folder has to exist, or the path through "sub/.." would not lead back to the log.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    struct Case {
        const char* name;
        std::string output;
        const char* reason;
    };
    // A link is refused for being a link, even where it leads to the input. The last case has no
    // link in its final part and is found out by comparing files, not spellings.
    const Case cases[] = {
        {"a link to another file", path("link.csv"), "is a symbolic link"},
        {"a link to the input", path("log.csv"), "is a symbolic link"},
        {"a dangling link", path("dangling.csv"), "is a symbolic link"},
        {"the input spelled another way", path("sub/../2022-01-20_xw3.kss"),
         "is the same file as the input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({"-o", c.output, log}), kExitUsage);
        EXPECT_NE(err_.str().find("will not write the output to " + c.output + ": " + c.reason),
                  std::string::npos)
            << err_.str();
        // Link targets and input are read again after each refusal: the notes keep their five
        // bytes, the log its 175, and new.txt does not appear.
        EXPECT_EQ(test::ReadFile(QString::fromStdString(notes)),
                  test::Bytes({'n', 'o', 't', 'e', 's'}));
        EXPECT_EQ(test::ReadFile(QString::fromStdString(log)).size(), 30u + 145u);
        EXPECT_FALSE(QFile::exists(dir_.filePath("new.txt")));
    }
}

// Reads a FIFO to its end on a thread of its own, as the program at its other end would.
class FifoReader {
public:
    // Opening a FIFO for reading waits until a writer opens it, and the reverse, so the reader
    // needs a thread beside the run. text_ is declared before thread_ and therefore exists before
    // the thread fills it.
    explicit FifoReader(const std::string& path)
        : thread_([this, path] {
              std::ifstream in(path, std::ios::binary);
              text_.assign(std::istreambuf_iterator<char>(in), {});
          }) {}
    // To be called once for each reader: join() ends the thread's use of text_ before it is
    // returned, a second join() would throw, and destroying a thread that was not joined ends the
    // program.
    std::string text() {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

TEST_F(DecodeTool, OutputIntoAFifoOrDeviceInPlace) {
    const std::string log = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    ASSERT_EQ(run({log}), kExitOk);
    const std::string expected = out_.str();
    const std::string fifo = path("to-plotter");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link stands for a path such as /dev/stdout. Unlike a link to a regular file it is
    // accepted, because it leads to a FIFO.
    ASSERT_EQ(::symlink("to-plotter", path("stdout").c_str()), 0);
    for (const std::string& output : {fifo, path("stdout")}) {
        SCOPED_TRACE(output);
        // The reader opens the FIFO itself in both rounds, and has to be started before the run,
        // which would otherwise wait for a reader.
        FifoReader reader(fifo);
        EXPECT_EQ(run({"-o", output, log}), kExitOk) << err_.str();
        EXPECT_EQ(reader.text(), expected);
        struct stat st {};
        ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "never replaced by a regular file";
        // QDir::System makes the listing include FIFOs and other special files, so a temporary of
        // that kind would be seen too.
        EXPECT_EQ(QDir(dir_.path()).entryList({"*.tmp*"}, QDir::AllEntries | QDir::System),
                  QStringList())
            << "no temporary left";
    }

    // A character device that writes nothing anywhere, made here rather than taken from /dev.
    const std::string null = path("null");
    // Making a device node usually needs root rights. Without them the test is marked as skipped
    // here, after the FIFO checks have run.
    if (::mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a character device here";
    }
    EXPECT_EQ(run({"-o", null, log}), kExitOk) << err_.str();
    struct stat st {};
    ASSERT_EQ(::stat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(DecodeTool, OutputRefusedOnAFolderSocketOrBlockDevice) {
    const std::string log = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("out.csv"));
    const std::string socketPath = path("socket");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves room for the closing zero,
    // which the zeroed address supplies.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string block = path("block");
    // Block devices need rights that a normal user lacks, so this case is added only when the node
    // could be made.
    const bool haveBlock = ::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    struct Case {
        const char* name;
        std::string output;
        mode_t type;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a folder", path("out.csv"), S_IFDIR, "is a folder"},
        {"a socket", socketPath, S_IFSOCK, "is a socket"},
    };
    if (haveBlock) {
        cases.push_back({"a block device", block, S_IFBLK, "is a block device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({"-o", c.output, log}), kExitUsage);
        EXPECT_NE(err_.str().find("will not write the output to " + c.output + ": " + c.reason),
                  std::string::npos)
            << err_.str();
        struct stat st {};
        // lstat() looks at the entry itself, so a replacement by a link would show as a changed
        // type.
        ASSERT_EQ(::lstat(c.output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "left as it was";
    }
    ::close(s);
}

TEST_F(DecodeTool, OnlyRegularFilesUpToTheLimitAreRead) {
    const std::string good = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    const std::string fifo = path("fifo.kss");
    // No writer opens this FIFO, so an ordinary blocking open for reading would hang the test. The
    // refusal has to come without waiting for one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = path("folder.kss");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.kss"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string problem;
    };
    // /dev/zero has no end, so reading it whole would never finish. The limit of 174 is one byte
    // below the size of the log, 30 + 145 = 175.
    const Case cases[] = {
        {"a FIFO", {fifo, good}, "cannot read " + fifo + ": is a FIFO, not a regular file"},
        {"/dev/zero",
         {"/dev/zero", good},
         "cannot read /dev/zero: is a character device, not a regular file"},
        {"a folder", {folder, good}, "cannot read " + folder + ": is a folder, not a regular file"},
        {"a file over the limit",
         {"--max-input-bytes", "174", good},
         "cannot read " + good + ": is 175 bytes, more than the limit of 174 bytes for one input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), kExitFailure);
        EXPECT_NE(err_.str().find("orvanta-decode: " + c.problem + "\n"), std::string::npos)
            << err_.str();
    }
    // A file of exactly the limit is read, and 0 lifts the limit.
    EXPECT_EQ(run({"--max-input-bytes", "175", good}), kExitOk) << err_.str();
    EXPECT_EQ(outLines().size(), 2u);
    EXPECT_EQ(run({"--max-input-bytes", "0", good}), kExitOk) << err_.str();
    EXPECT_EQ(outLines().size(), 2u);
}

TEST_F(DecodeTool, FileNamesThatAreNotUtf8AreKeptByteForByte) {
    // A Latin-1 "é": no UTF-8 decoder gives these bytes back.
    const std::string folder = dir_.path().toStdString();
    // The names are built as plain bytes and not through write(), whose QString would have to
    // decode them.
    const std::string input = folder + "/caf\xE9.kss";
    const std::string output = folder + "/caf\xE9.csv";
    const Bytes log = DayLog("2022-01-20 12:00:00.000 UTC", 4);
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the run reads it.
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    ASSERT_EQ(run({"-o", output, input}), kExitOk) << err_.str();
    std::set<std::string> names;
    // The folder is listed as bytes too. Comparing the whole set shows both a changed output name
    // and a temporary file left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"caf\xE9.kss", "caf\xE9.csv"}));
    std::ifstream written(output, std::ios::binary);
    std::string header;
    std::getline(written, header);
    EXPECT_TRUE(header.starts_with("time;Total Resets;")) << header;

    const std::string missing = folder + "/mi\xE9.kss";
    EXPECT_EQ(run({missing, input}), kExitFailure);
    EXPECT_NE(err_.str().find("cannot read " + missing + ": No such file or directory"),
              std::string::npos)
        << err_.str();
}

TEST_F(DecodeTool, ReportOfOneRecord) {
    const Bytes log =
        Concat({DayLog("2022-01-20 12:00:00.000 UTC", 4), KissFrame(Beacon({{36, 9}, {46, 136}}))});
    const std::string file = write("2022-01-20_xw3.kss", log);
    ASSERT_EQ(run({"--report", "2", file}), kExitOk);
    auto lines = outLines();
    // The report is a form of 34 lines, whichever record it shows. Byte 46 is 136, which is
    // printed in hexadecimal as &H88.
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_TRUE(lines[3].starts_with("Total Resets          9            |  TX Frame Counter"));
    EXPECT_TRUE(lines[8].starts_with("Working Stat 1        &H88         |  Working Stat 2"))
        << lines[8];

    // For a record that does not exist the form is still printed, with its values blank. In the
    // first column 23 spaces replace the 10 spaces, the digit 9 and the 12 spaces of the filled
    // form.
    ASSERT_EQ(run({"--report", "3", file}), kExitFailure);
    lines = outLines();
    ASSERT_EQ(lines.size(), 34u);
    EXPECT_TRUE(lines[3].starts_with("Total Resets" + std::string(23, ' ') + "|  ")) << "no values";
    EXPECT_NE(err_.str().find("there is no record 3"), std::string::npos);
}

// An input that gives nothing to decode ends with status 1, named with its reason.
TEST_F(DecodeTool, EmptyInputsAndAReportPastTheLastRecordEndWithStatus1) {
    const std::string good = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    const std::string emptyLog = write("2022-01-21_xw3.kss", std::string_view());
    const std::string emptyExport = write("pass.csv", std::string_view());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string problem;
        std::size_t lines;
    };
    // The line counts show what is still written: header and good record beside the empty log, the
    // header alone for the empty export, and the blank form of 34 lines for the report.
    const Case cases[] = {
        {"an empty KISS log", {emptyLog, good}, "cannot read " + emptyLog + ": is empty", 2},
        {"an empty SatNOGS export", {emptyExport}, "cannot read " + emptyExport + ": is empty", 1},
        {"a report past the last record", {"--report", "2", good}, "there is no record 2", 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), kExitFailure);
        EXPECT_NE(err_.str().find("orvanta-decode: " + c.problem), std::string::npos) << err_.str();
        EXPECT_EQ(outLines().size(), c.lines);
    }
    // 1024 is the highest job count accepted, here with far fewer inputs than jobs.
    EXPECT_EQ(run({"--jobs", "1024", good}), kExitOk) << err_.str();
    EXPECT_EQ(outLines().size(), 2u);
}

TEST_F(DecodeTool, RecordLimit) {
    Bytes log = TextTimestamp("2022-01-20 12:00:00.000 UTC");
    // Five beacons under one timestamp: a limit of 3 gives the header and three records, and 0, no
    // limit, gives the header and five.
    for (std::uint8_t i = 0; i < 5; ++i) {
        log = Concat({log, KissFrame(Beacon({{36, i}}))});
    }
    const std::string file = write("2022-01-20_xw3.kss", log);
    ASSERT_EQ(run({"--max-records", "3", file}), kExitOk);
    EXPECT_EQ(outLines().size(), 4u);
    // Reaching the limit is reported, but the status stays that of a success.
    EXPECT_NE(err_.str().find("record store full"), std::string::npos) << err_.str();
    ASSERT_EQ(run({"--max-records", "0", file}), kExitOk);
    EXPECT_EQ(outLines().size(), 6u);
    EXPECT_EQ(err_.str().find("record store full"), std::string::npos);
}

TEST_F(DecodeTool, ProgramWritesTheSameAsTheToolAndTakesTheLocale) {
    const std::string file = write("2022-01-20_xw3.kss", DayLog("2022-01-20 12:00:00.000 UTC", 4));
    ASSERT_EQ(run({file}), kExitOk);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The C locale has a decimal point, which matches the default separator of run().
    env.insert("LC_ALL", "C");
    process.setProcessEnvironment(env);
    process.start(ORVANTA_DECODE_EXE, {QString::fromStdString(file)});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), out_.str());
}

} // namespace
} // namespace orvanta
