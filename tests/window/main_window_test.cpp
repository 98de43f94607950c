#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "core/beacon_decoder.h"
#include "export/csv_export.h"
#include "intake/file_import.h"
#include "intake/kiss_log.h"
#include "intake/live_session.h"
#include "station/decode_tool.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/home_environment.h"
#include "support/qt_print.h"
#include "window/analysis_window.h"
#include "window/connection_state.h"
#include "window/info_window.h"
#include "window/messages_window.h"
#include "window/recent_files.h"
#include "window/scripted_dialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <sstream>

namespace orvanta {
namespace {

using test::Beacon;
using test::Bytes;
using test::Concat;
using test::KissFrame;
using test::ScriptedDialogs;
using test::TextTimestamp;

// Beacon with channel 0 = mark, 12V = 12.5, status byte 136 and the AB1CD-2->CQ addresses.
Bytes MarkedBeacon(std::uint8_t mark) {
    return Beacon({{1, 0x86}, {2, 0xA2}, {3, 0x40},  {4, 0x40},  {5, 0x40},  {6, 0x40},  {7, 0xE0},
                   {8, 0x82}, {9, 0x84}, {10, 0x62}, {11, 0x86}, {12, 0x88}, {13, 0x40}, {14, 0x65},
                   {24, 22},  {25, 1},   {26, 20},   {27, 12},   {28, 0},    {29, mark}, {36, mark},
                   {46, 136}, {49, 12},  {50, 5},    {82, 1},    {83, 2},    {84, 3}});
}

class Window : public ::testing::Test {
protected:
    // Imports run on a thread of their own; the window takes their store when they end.
    void waitImport() {
        ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }, 30000));
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir("logs.d"));
    }

    void open(const QByteArray& conf = QByteArray()) {
        if (!conf.isNull()) {
            writeFile("conf.ini", conf);
        }
        WindowEnvironment env;
        env.programFolder = dir_.path();
        env.environment = environment();
        env.dialogs = &dialogs_;
        env.converter = converter_;
        env.clock = &clock_;
        env.analysisSettings = settingsFile();
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }

    // A home of the test's own, so that no test writes to the user's folders.
    Environment environment() const {
        return test::HomeEnvironment(dir_.filePath("home"));
    }
    QString logFolder() const { return dir_.filePath("home/.local/share/orvanta/logs"); }
    QString settingsFile() const { return dir_.filePath("settings.ini"); }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QString writeLog(const QString& name, const Bytes& bytes) {
        return writeFile(name, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size())));
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Two day logs: three beacons on the 20th, one on the 21st.
    QStringList writeDayLogs() {
        const QString day21 = writeLog(
            "logs.d/2022-01-21_xw3.kss",
            Concat({TextTimestamp("2022-01-21 08:00:00.000 UTC"), KissFrame(MarkedBeacon(4))}));
        const QString day20 = writeLog(
            "logs.d/2022-01-20_xw3.kss",
            Concat({TextTimestamp("2022-01-20 12:32:10.123 UTC"), KissFrame(MarkedBeacon(1)),
                    KissFrame(MarkedBeacon(2)), TextTimestamp("2022-01-20 12:40:00.500 UTC"),
                    KissFrame(MarkedBeacon(3))}));
        return {day21, day20};
    }

    template <typename T> T* child(const char* name) {
        T* widget = window_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) { return child<QLineEdit>(name)->text(); }
    // The whole status text; the line itself may elide it.
    QString status() { return child<QLineEdit>("Text4")->toolTip(); }

    std::string decodeTool(std::vector<std::string> args) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunDecode(args, out, err, '.'), kExitOk) << err.str();
        return out.str();
    }

    // Connects the window to a local server, as a click on "TCP client" does, and gives the
    // server's side.
    QTcpSocket* connectLive(QTcpServer& server) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\n");
        child<QCheckBox>("Check5")->click();
        if (!server.waitForNewConnection(5000)) {
            return nullptr;
        }
        QTcpSocket* peer = server.nextPendingConnection();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return window_->connectionStateText() == "Connected"; }, 5000));
        return peer;
    }
    static void write(QTcpSocket* peer, const Bytes& bytes) {
        peer->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        peer->flush();
    }

    QString converter_ = "orvanta-test-no-such-converter";
    test::FakeClock clock_;
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;
    SharedState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Window, StartUp) {
    open("TCP_SERVER=localhost\r\nTCP_PORT=8100\r\n");
    EXPECT_EQ(window_->windowTitle(), "Orvanta (Quenlor)");
    EXPECT_EQ(child<QRadioButton>("Option1_0")->text(), "Total Resets");
    EXPECT_EQ(child<QRadioButton>("Option1_41")->text(), "Y axis Ang Speed");
    EXPECT_EQ(child<QLabel>("Label1_13")->text(), "V");
    EXPECT_EQ(child<QLabel>("Label1_8")->text(), "");
    EXPECT_EQ(child<QLabel>("Label1_31")->text(), "C");
    EXPECT_EQ(text("Text1_61"), "");
    const auto* tabs = child<QTabWidget>("SSTab1");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(1), "Beacon II (ADCS)");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(child<QCheckBox>("Check1")->isChecked());
    EXPECT_TRUE(child<QPushButton>("Command1")->isVisible());

    EXPECT_EQ(child<QLabel>("Label2")->text(), "[LOCALHOST:8100]");
    window_->showConnectionState();
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Closed");
    EXPECT_EQ(window_->view().imagePath,
              dir_.filePath("home/.local/share/orvanta/snapshots/").toStdString());
}

TEST_F(Window, DayLogsAndSnapshotsLiveInTheUsersFoldersOrWhereConfIniSays) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray target =
        "TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\n";
    struct Case {
        const char* name;
        QByteArray conf;
        QString logs;
        bool logsExist;
    };
    const Case cases[] = {
        {"defaults, made when missing", target, logFolder(), true},
        {"LOG_PATH, case kept", target + "LOG_PATH=" + dir_.filePath("Logs.D").toUtf8() + "\n",
         dir_.filePath("Logs.D"), true},
        {"a LOG_PATH that is missing is not made", target + "LOG_PATH=/nonexistent/Mount\n",
         "/nonexistent/Mount", false},
    };
    QDir(dir_.path()).mkdir("Logs.D");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.conf);
        EXPECT_EQ(window_->view().logFolder, c.logs.toStdString());
        EXPECT_EQ(window_->live().dayLog().folder(), c.logs);
        EXPECT_EQ(QFileInfo(c.logs).isDir(), c.logsExist);
        if (c.logsExist) {
            EXPECT_EQ(status(), "day logs: " + c.logs + "; snapshots: " +
                                    dir_.filePath("home/.local/share/orvanta/snapshots/") +
                                    "; settings: " + dir_.filePath("conf.ini"));
        } else {
            EXPECT_EQ(status(), "conf.ini: LOG_PATH " + c.logs +
                                    " is not a folder; frames wait in memory until it is one");
            child<QCheckBox>("Check5")->click();
            ASSERT_TRUE(server.waitForNewConnection(5000));
            QTcpSocket* peer = server.nextPendingConnection();
            write(peer, KissFrame(MarkedBeacon(1)));
            test::WaitFor([&] { return state_.store.count() == 1; }, 5000);
            ASSERT_EQ(state_.store.count(), 1);
            EXPECT_EQ(window_->live().dayLog().waitingFrames(), 1u);
            EXPECT_FALSE(QFileInfo(c.logs).exists());
        }
    }
    EXPECT_TRUE(QFileInfo(dir_.filePath("home/.local/share/orvanta/snapshots")).isDir());
}

TEST_F(Window, ExitLeavesNothingRunningAndGivesWaitingFramesALastTry) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString mount = dir_.filePath("Mount");
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(server.serverPort()) +
         "\nTCP_RECONNECT=YES\nLOG_PATH=" + mount.toUtf8() + "\n");
    child<QCheckBox>("Check5")->click();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    write(server.nextPendingConnection(), KissFrame(MarkedBeacon(1)));
    test::WaitFor([&] { return state_.store.count() == 1; }, 5000);
    ASSERT_EQ(state_.store.count(), 1);
    ASSERT_EQ(window_->live().dayLog().waitingFrames(), 1u);
    ASSERT_TRUE(window_->live().logRetryPending());

    ASSERT_TRUE(QDir().mkdir(mount)); // the disk is mounted at last
    window_->exitAction->trigger();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(window_->live().client().state(), KissClient::State::Closed);
    for (const QTimer* timer : window_->findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString() << " "
                                        << timer->parent()->metaObject()->className();
    }
    EXPECT_EQ(window_->live().dayLog().waitingFrames(), 0u);
    RecordStore logged;
    std::string reason;
    ASSERT_TRUE(ImportKissFile(
        logged,
        QDir(mount).filePath(QString::fromStdString(DayLogFileName(clock_.ms))).toStdString(),
        reason))
        << reason;
    EXPECT_EQ(logged.count(), 1);
}

TEST_F(Window, WithoutAConfIniBesideTheProgramTheUsersOneIsRead) {
    QDir(dir_.path()).mkpath("home/.config/orvanta");
    writeFile("home/.config/orvanta/conf.ini", "SCREENSHOT=NO\n");
    open();
    EXPECT_FALSE(child<QPushButton>("Command1")->isVisible());
    EXPECT_EQ(window_->view().configPath,
              dir_.filePath("home/.config/orvanta/conf.ini").toStdString());
    writeFile("conf.ini", "SCREENSHOT=YES\n");
    open();
    EXPECT_TRUE(child<QPushButton>("Command1")->isVisible()) << "the program's own comes first";
}

TEST_F(Window, ALongStatusIsElidedInTheMiddleAndWhollyInItsToolTip) {
    const QString missing = dir_.filePath(QString(120, 'x') + "/folder/that/is/not/there/");
    open("IMAGE_PATH=" + missing.toUtf8() + "\n");
    window_->takeSnapshot();
    auto* line = child<QLineEdit>("Text4");
    EXPECT_TRUE(status().startsWith("cannot save " + missing + "xw3.bmp"))
        << status().toStdString();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()) + 6, line->width());
    EXPECT_TRUE(line->text().startsWith("cannot save ")) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains(QChar(0x2026))) << "elided in the middle";
    EXPECT_EQ(line->text().right(8), status().right(8)) << "the end, the reason, stays";
}

TEST_F(Window, ConfigurationTakesEffect) {
    open("SCREENSHOT=NO\nIMAGE_PATH=/snaps/\nTCP_PORT=70000\nTCP_RECONNECT=YES # 1 s\n");
    EXPECT_FALSE(child<QPushButton>("Command1")->isVisible());
    EXPECT_EQ(window_->view().imagePath, "/snaps/");
    EXPECT_EQ(status(),
              "conf.ini line 3: TCP_PORT=70000 is not a port number 1..65535; ignored; "
              "conf.ini line 4: TCP_RECONNECT=YES # 1 s is neither YES nor NO; taken as NO");
}

TEST_F(Window, KissImportShowsTheRecordAtTheScrollBar) {
    open();
    const QStringList logs = writeDayLogs();
    dialogs_.answers.push_back(logs);
    window_->openKissFileAction->trigger();
    waitImport();

    EXPECT_EQ(dialogs_.filters.value(0), "KISS Files (*.kss);;All Files (*)");
    ASSERT_EQ(state_.store.count(), 4);
    EXPECT_EQ(state_.currentInputPath, logs[0].toStdString()) << "the 21st is imported last";
    auto* scroll = child<QScrollBar>("HScroll1");
    EXPECT_EQ(scroll->maximum(), 4);
    EXPECT_EQ(text("Text2"), "#1 / 4");
    EXPECT_EQ(text("Text1_0"), "1");
    EXPECT_EQ(text("Text1_10"), "&H88");
    EXPECT_EQ(text("Text1_13"), "12.5");
    EXPECT_EQ(text("Text1_32"), "1:2:3");
    EXPECT_EQ(child<QLineEdit>("Text1_33")->toolTip(), "") << "its box holds the longest date";
    EXPECT_EQ(child<QLineEdit>("Text1_0")->toolTip(), "");
    EXPECT_EQ(child<QRadioButton>("Option1_10")->toolTip(),
              "Allow to set to track mode ENABLED | Photo download DISABLED | Delayed telemetry "
              "switch status DISABLED | Test mode DISABLED | Linear transponder ON | OBDH time "
              "calibration DISABLED | Telemetry TX RF Power LOW | Program Control Mode DISABLED");
    EXPECT_EQ(child<QLabel>("Label6")->text(), "Linear transponder ON");
    EXPECT_EQ(child<QLabel>("Label3")->text(), "OBC Timestamp: 2022/1/20 12:0:1");
    EXPECT_EQ(child<QLabel>("Label4")->text(), "RX Timestamp: 2022-01-20 12:32:10.123 UTC");
    EXPECT_EQ(child<QLabel>("Label5")->text(), "AB1CD-2->CQ");
    EXPECT_TRUE(child<QRadioButton>("Option1_0")->isChecked());
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "Total Resets");
    EXPECT_TRUE(window_->openKissFileAction->isEnabled()) << "enabled again after the import";

    scroll->setValue(4);
    EXPECT_EQ(text("Text2"), "#4 / 4");
    EXPECT_EQ(text("Text1_0"), "4");
    EXPECT_EQ(child<QLabel>("Label4")->text(), "RX Timestamp: 2022-01-21 08:00:00.000 UTC");
}

TEST_F(Window, ACancelledDialogOrImportChangesNothingOnView) {
    open();
    window_->openKissFileAction->trigger();
    EXPECT_FALSE(window_->importing());
    EXPECT_EQ(state_.store.count(), 0) << "nothing on the very first cancel";

    dialogs_.answers.push_back(writeDayLogs());
    window_->openKissFileAction->trigger();
    waitImport();
    ASSERT_EQ(state_.store.count(), 4);
    child<QScrollBar>("HScroll1")->setValue(3);
    const QString shown = text("Text1_13");

    // The dialog cancelled: the records, the counter and the boxes stay as they were.
    window_->openKissFileAction->trigger();
    EXPECT_FALSE(window_->importing());
    EXPECT_EQ(state_.store.count(), 4);
    EXPECT_EQ(text("Text2"), "#3 / 4");
    EXPECT_EQ(text("Text1_0"), "3");
    EXPECT_EQ(text("Text1_13"), shown);

    // An import cancelled before its first file: the same.
    QStringList other;
    for (int i = 0; i < 3; ++i) {
        other << writeLog(QString("logs.d/other%1.kss").arg(i), KissFrame(MarkedBeacon(9)));
    }
    dialogs_.answers.push_back(other);
    window_->openKissFileAction->trigger();
    ASSERT_TRUE(window_->importing());
    EXPECT_TRUE(child<QPushButton>("ImportCancel")->isVisible());
    child<QPushButton>("ImportCancel")->click();
    waitImport();
    EXPECT_EQ(state_.store.count(), 4);
    EXPECT_EQ(text("Text2"), "#3 / 4");
    EXPECT_EQ(text("Text1_0"), "3");
    EXPECT_EQ(status(), "import cancelled; nothing changed");
    EXPECT_FALSE(child<QPushButton>("ImportCancel")->isVisible());
}

TEST_F(Window, PositionsBeyondTheRecordsShowNothing) {
    open();
    dialogs_.answers.push_back(writeDayLogs());
    window_->openKissFileAction->trigger();
    waitImport();
    state_.store.reset();
    window_->showRecord(2);
    EXPECT_EQ(text("Text1_0"), "");
    EXPECT_EQ(child<QLabel>("Label4")->text(), "");
    EXPECT_EQ(child<QRadioButton>("Option1_10")->toolTip(), "");
}

TEST_F(Window, SatnogsImportCountsAndUnreadableFiles) {
    open();
    const std::string a = "2022-01-20 10:00:01|" + test::Hex(MarkedBeacon(1));
    const std::string b = "2022-01-20 10:00:02|" + test::Hex(MarkedBeacon(2)) + "|station";
    const QString csv =
        writeFile("data.csv", QByteArray::fromStdString(b + "\r\n" + b + "\r\n" + a + "\r\n"));
    dialogs_.answers.push_back({csv, dir_.filePath("missing.csv")});
    window_->openSatnogsFileAction->trigger();
    waitImport();
    EXPECT_EQ(dialogs_.filters.value(0), "Log Files (*.csv);;All Files (*)");
    ASSERT_EQ(state_.store.count(), 2);
    EXPECT_EQ(text("Text1_0"), "1") << "the oldest frame comes first";
    EXPECT_EQ(child<QPlainTextEdit>("Text5")->toPlainText(),
              "records from SatNOGS: 3\nafter removing duplicates: 2\n");
    EXPECT_TRUE(status().startsWith("could not read " + dir_.filePath("missing.csv")))
        << status().toStdString();
}

TEST_F(Window, ExportsEqualTheHeadlessDecoder) {
    open();
    const QStringList logs = writeDayLogs();
    dialogs_.answers.push_back(logs);
    window_->openKissFileAction->trigger();
    waitImport();
    child<QScrollBar>("HScroll1")->setValue(2);

    window_->writeCsvAction->trigger();
    const QString csv = dir_.filePath("logs.d/2022-01-21_xw3.csv");
    EXPECT_EQ(status(), csv + " has been written");
    const std::vector<std::string> inputs{logs[0].toStdString(), logs[1].toStdString()};
    EXPECT_EQ(readFile(csv).toStdString(), decodeTool(inputs));

    // The report is the record's, whatever was typed over a box.
    child<QLineEdit>("Text1_13")->setText("typed");
    window_->writeTlmAction->trigger();
    const QString tlm = dir_.filePath("logs.d/2022-01-21_xw3.tlm");
    EXPECT_EQ(status(), tlm + " has been written");
    std::vector<std::string> report{"--report", "2"};
    report.insert(report.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(readFile(tlm).toStdString(), decodeTool(report));
}

TEST_F(Window, ExportsWithoutAnInputFile) {
    open();
    window_->writeCsvAction->trigger();
    EXPECT_EQ(status(), "no input file");

    const QString old = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    window_->writeTlmAction->trigger();
    QDir::setCurrent(old);
    EXPECT_EQ(status(), "xw3.tlm has been written");
    EXPECT_EQ(state_.currentInputPath, "xw3.tlm");
    EXPECT_EQ(readFile(dir_.filePath("xw3.tlm")).count("\r\n"), 34);
}

TEST_F(Window, ExportsNeverReplaceAnInputNorWriteThroughALink) {
    open();
    const QString d = dir_.filePath("logs.d");
    const QByteArray satnogs =
        QByteArray::fromStdString("2022-01-20 10:00:01|" + test::Hex(MarkedBeacon(1)) + "\r\n");
    const QByteArray log = QByteArray::fromStdString(
        std::string(reinterpret_cast<const char*>(KissFrame(MarkedBeacon(2)).data()), 145));
    writeFile("logs.d/pass.csv", satnogs);
    writeFile("logs.d/pass.kss", log);
    writeFile("logs.d/c.kss", log);
    writeFile("logs.d/b.kss", log);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("outside"));
    writeFile("outside/notes.txt", "notes");
    ASSERT_TRUE(QFile::link("c.kss", d + "/c.csv"));
    ASSERT_TRUE(QFile::link("../outside/notes.txt", d + "/b.csv"));
    ASSERT_TRUE(QFile::link("../outside/notes.txt", d + "/b.tlm"));
    struct Case {
        const char* name;
        QStringList files;
        QString csvStatus;
        QString tlmStatus;
    };
    const Case cases[] = {
        {"the SatNOGS input named two ways",
         {d + "/./pass.csv", d + "/pass.kss"},
         d + "/pass_export.csv has been written",
         d + "/pass.tlm has been written"},
        {"the export name a link to the KISS log",
         {d + "/c.kss"},
         d + "/c_export.csv has been written",
         d + "/c.tlm has been written"},
        {"the export names links out of the folder",
         {d + "/b.kss"},
         "cannot write " + d + "/b.csv: is a symbolic link; an export is never written through one",
         "cannot write " + d +
             "/b.tlm: is a symbolic link; an export is never written through one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->importFiles(c.files);
        waitImport();
        ASSERT_EQ(state_.store.count(), static_cast<int>(c.files.size()));
        window_->writeCsvAction->trigger();
        EXPECT_EQ(status(), c.csvStatus);
        window_->writeTlmAction->trigger();
        EXPECT_EQ(status(), c.tlmStatus);
        EXPECT_EQ(readFile(d + "/pass.csv"), satnogs);
        EXPECT_EQ(readFile(d + "/c.kss"), log);
        EXPECT_EQ(readFile(dir_.filePath("outside/notes.txt")), "notes");
    }
}

TEST_F(Window, SnapshotBesideTheInputLeavesTheInputAlone) {
    open("IMAGE_PATH=" + dir_.filePath("logs.d/").toUtf8() + "\n");
    const QStringList logs = writeDayLogs();
    dialogs_.answers.push_back(logs);
    window_->openKissFileAction->trigger();
    waitImport();
    const QByteArray input = readFile(logs[0]);

    window_->takeSnapshot();
    const QString png = dir_.filePath("logs.d/2022-01-21_xw3.png");
    EXPECT_EQ(status(), png + " converted and saved");
    EXPECT_FALSE(QFile::exists(dir_.filePath("logs.d/2022-01-21_xw3.bmp")));
    QImage image;
    ASSERT_TRUE(image.load(png));
    EXPECT_EQ(image.size(), window_->centralWidget()->size());
    EXPECT_LE(image.colorCount(), 256);
    EXPECT_EQ(readFile(logs[0]), input);
    EXPECT_TRUE(child<QPushButton>("Command1")->isVisible());
    EXPECT_TRUE(child<QCheckBox>("Check1")->isVisible());
}

TEST_F(Window, SnapshotIntoAMissingFolderIsReported) {
    open("IMAGE_PATH=" + dir_.filePath("nowhere/").toUtf8() + "\n");
    window_->takeSnapshot();
    EXPECT_TRUE(status().startsWith("cannot save " + dir_.filePath("nowhere/xw3.bmp")))
        << status().toStdString();
    EXPECT_FALSE(QDir(dir_.filePath("nowhere")).exists());
}

// ---------------------------------------------------------------------------------------------
// Exports where the user says, the dialogs' folder and the recent files

TEST_F(Window, SaveAsWritesWhatTheCommandBesideWritesWhereChosenAndTheCommandsStayAsTheyWere) {
    open();
    const QStringList logs = writeDayLogs();
    dialogs_.answers.push_back(logs);
    window_->openKissFileAction->trigger();
    waitImport();
    child<QScrollBar>("HScroll1")->setValue(2);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("chosen"));
    const QString chosen = dir_.filePath("chosen");
    const std::vector<std::string> inputs{logs[0].toStdString(), logs[1].toStdString()};
    std::vector<std::string> report{"--report", "2"};
    report.insert(report.end(), inputs.begin(), inputs.end());
    const QByteArray csv = QByteArray::fromStdString(decodeTool(inputs));
    const QByteArray tlm = QByteArray::fromStdString(decodeTool(report));
    const auto isImage = [&](const char* format) {
        return [this, format](const QString& path) {
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), format);
            const QImage image = reader.read();
            EXPECT_EQ(image.size(), window_->centralWidget()->size());
            EXPECT_LE(image.colorCount(), 256);
        };
    };
    struct Case {
        const char* name;
        QAction* action;
        QString title;
        QString suggested;
        QString typed;
        QString written;
        QString said;
        std::function<void(const QString&)> check;
    };
    const Case cases[] = {
        {"the CSV export gets its extension", window_->saveCsvAsAction, "Save CSV as",
         "2022-01-21_xw3.csv", "pass", "pass.csv", " has been written",
         [&](const QString& path) { EXPECT_EQ(readFile(path), csv); }},
        {"the report of the record on view", window_->saveReportAsAction, "Save report as",
         "2022-01-21_xw3.tlm", "pass.TLM", "pass.TLM", " has been written",
         [&](const QString& path) { EXPECT_EQ(readFile(path), tlm); }},
        {"a snapshot as PNG", window_->saveSnapshotAsAction, "Save snapshot as",
         "2022-01-21_xw3.png", "shot", "shot.png", " saved", isImage("png")},
        {"a snapshot as BMP", window_->saveSnapshotAsAction, "Save snapshot as",
         "2022-01-21_xw3.png", "shot.bmp", "shot.bmp", " saved", isImage("bmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.saveAnswers.push_back(chosen + "/" + c.typed);
        c.action->trigger();
        ASSERT_FALSE(dialogs_.saves.empty());
        EXPECT_EQ(dialogs_.saves.back().title, c.title);
        EXPECT_EQ(dialogs_.saves.back().name, c.suggested);
        const QString written = chosen + "/" + c.written;
        EXPECT_EQ(status(), written + c.said);
        c.check(written);
    }
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files).size(), 4) << "nothing under the names typed";
    EXPECT_TRUE(dialogs_.questions.isEmpty());

    // The commands beside write next to the input as before, and replace without asking.
    for (int i = 0; i < 2; ++i) {
        window_->writeCsvAction->trigger();
        EXPECT_EQ(status(), dir_.filePath("logs.d/2022-01-21_xw3.csv") + " has been written");
        window_->writeTlmAction->trigger();
        EXPECT_EQ(status(), dir_.filePath("logs.d/2022-01-21_xw3.tlm") + " has been written");
    }
    EXPECT_EQ(readFile(dir_.filePath("logs.d/2022-01-21_xw3.csv")), csv);
    EXPECT_EQ(readFile(dir_.filePath("logs.d/2022-01-21_xw3.tlm")), tlm);
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_EQ(dialogs_.saves.size(), std::size(cases));
}

TEST_F(Window, SaveAsWithoutAnInputSuggestsTheNamesOfTheCommandsBeside) {
    open();
    const QList<std::pair<QAction*, QString>> suggested = {
        {window_->saveCsvAsAction, "xw3.csv"},
        {window_->saveReportAsAction, "xw3.tlm"},
        {window_->saveSnapshotAsAction, "xw3.png"},
    };
    for (const auto& [action, name] : suggested) {
        action->trigger();
        ASSERT_FALSE(dialogs_.saves.empty());
        EXPECT_EQ(dialogs_.saves.back().name, name);
    }
    EXPECT_TRUE(state_.currentInputPath.empty());
}

TEST_F(Window, ACancelledSaveChangesNothingAndReplacingAFileIsAskedByTheNameWritten) {
    open();
    dialogs_.answers.push_back(writeDayLogs());
    window_->openKissFileAction->trigger();
    waitImport();
    const QString kept = writeFile("kept.csv", "old");
    const QString asked = "Save CSV as: " + kept + " already exists. Replace it?";
    const QString before = status();

    window_->saveCsvAsAction->trigger();
    EXPECT_EQ(status(), before);
    EXPECT_EQ(dialogs_.saves.size(), 1u);

    struct Case {
        const char* name;
        QStringList typed;
        std::deque<bool> replies;
        QString written;
        QByteArray keptHolds;
    };
    const QByteArray csv = QByteArray::fromStdString(CsvExportText(state_.store, '.'));
    const Case cases[] = {
        {"no, then cancelled", {kept}, {false}, QString(), "old"},
        {"typed without its extension: asked about the file it names",
         {dir_.filePath("kept")},
         {false},
         QString(),
         "old"},
        {"no, then another name",
         {kept, dir_.filePath("other.csv")},
         {false},
         dir_.filePath("other.csv"),
         "old"},
        {"yes", {kept}, {true}, kept, csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.saves.clear();
        dialogs_.questions.clear();
        dialogs_.saveAnswers.assign(c.typed.begin(), c.typed.end());
        dialogs_.replies = c.replies;
        window_->saveCsvAsAction->trigger();
        EXPECT_EQ(dialogs_.questions, QStringList{asked});
        // After a no the dialog comes back where the user was.
        ASSERT_EQ(dialogs_.saves.size(), c.replies.front() ? 1u : 2u);
        if (!c.replies.front()) {
            EXPECT_EQ(dialogs_.saves[1].folder, dir_.path());
            EXPECT_EQ(dialogs_.saves[1].name, "kept.csv");
        }
        EXPECT_EQ(readFile(kept), c.keptHolds);
        if (c.written.isEmpty()) {
            EXPECT_EQ(status(), before);
        } else {
            EXPECT_EQ(status(), c.written + " has been written");
            EXPECT_EQ(readFile(c.written), csv);
        }
    }
}

TEST_F(Window, FileDialogsOpenInTheDayLogFolderThenWhereTheLastWasLeftAlsoAfterARestart) {
    open();
    window_->openKissFileAction->trigger();
    window_->saveCsvAsAction->trigger();
    EXPECT_EQ(dialogs_.folders, QStringList({logFolder(), logFolder()}));

    dialogs_.answers.push_back(writeDayLogs());
    window_->openKissFileAction->trigger();
    waitImport();
    window_->saveReportAsAction->trigger();
    EXPECT_EQ(dialogs_.folders.back(), dir_.filePath("logs.d")) << "where the files came from";

    ASSERT_TRUE(QDir(dir_.path()).mkdir("chosen"));
    dialogs_.saveAnswers.push_back(dir_.filePath("chosen/view.csv"));
    window_->saveCsvAsAction->trigger();
    window_->openSatnogsFileAction->trigger();
    EXPECT_EQ(dialogs_.folders.back(), dir_.filePath("chosen"));
    // The analysis window's dialogs open there too, and move it.
    window_->analysis()->MnuOpenFiles_Click();
    EXPECT_EQ(dialogs_.folders.back(), dir_.filePath("chosen"));
    dialogs_.saveAnswers.push_back(dir_.filePath("view.png"));
    window_->analysis()->MnuExportPng_Click();
    window_->openKissFileAction->trigger();
    EXPECT_EQ(dialogs_.folders.back(), dir_.path());

    dialogs_.saveAnswers.push_back(dir_.filePath("chosen/view2.csv"));
    window_->saveCsvAsAction->trigger();
    window_.reset();
    dialogs_.folders.clear();
    open();
    window_->openKissFileAction->trigger();
    EXPECT_EQ(dialogs_.folders, QStringList{dir_.filePath("chosen")}) << "after a restart";

    // A folder that is gone opens the day logs' folder again.
    ASSERT_TRUE(QDir(dir_.filePath("chosen")).removeRecursively());
    window_->openKissFileAction->trigger();
    EXPECT_EQ(dialogs_.folders.back(), logFolder());
}

TEST_F(Window, RecentFilesNameTheLastImportsFirstImportAgainAndDropAVanishedOne) {
    open();
    const auto recent = [&] {
        QStringList names;
        for (const QAction* action : child<QMenu>("MnuRecentFiles")->actions()) {
            names << action->text();
        }
        return names;
    };
    const auto chooseRecent = [&](const QString& path) {
        for (QAction* action : child<QMenu>("MnuRecentFiles")->actions()) {
            if (action->text() == path) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "not among the recent files: " << path.toStdString();
    };
    EXPECT_FALSE(child<QMenu>("MnuRecentFiles")->isEnabled()) << "none yet";
    QStringList logs;
    for (int i = 0; i < 12; ++i) {
        logs << writeLog(QString("logs.d/%1 & co.kss").arg(i),
                         KissFrame(MarkedBeacon(static_cast<std::uint8_t>(10 + i))));
    }
    const auto escaped = [](QStringList paths) {
        for (QString& p : paths) {
            p.replace("&", "&&");
        }
        return paths;
    };

    dialogs_.answers.push_back({logs[0], logs[1]});
    window_->openKissFileAction->trigger();
    waitImport();
    window_->importFiles({logs[2], dir_.filePath("missing.kss")});
    waitImport();
    EXPECT_EQ(recent(), escaped({logs[2], logs[1], logs[0]})) << "the unread one is not listed";
    EXPECT_TRUE(child<QMenu>("MnuRecentFiles")->isEnabled());
    window_->importFiles({logs[0]});
    waitImport();
    EXPECT_EQ(recent(), escaped({logs[0], logs[2], logs[1]}));

    // Chosen: its file imported again.
    chooseRecent(escaped({logs[1]})[0]);
    waitImport();
    EXPECT_EQ(state_.store.count(), 1);
    EXPECT_EQ(text("Text1_0"), "11");
    EXPECT_EQ(recent(), escaped({logs[1], logs[0], logs[2]}));

    // Gone since: said, dropped, and nothing imported.
    ASSERT_TRUE(QFile::remove(logs[2]));
    chooseRecent(escaped({logs[2]})[0]);
    EXPECT_FALSE(window_->importing());
    EXPECT_EQ(status(), logs[2] + " no longer exists; removed from the recent files");
    EXPECT_EQ(recent(), escaped({logs[1], logs[0]}));
    EXPECT_EQ(text("Text1_0"), "11");

    // A cancelled import lists nothing; the list keeps its newest few.
    dialogs_.answers.push_back(logs.mid(3, 2));
    window_->openKissFileAction->trigger();
    window_->cancelImport();
    waitImport();
    EXPECT_EQ(recent(), escaped({logs[1], logs[0]}));
    window_->importFiles(logs.mid(3));
    waitImport();
    QStringList newest = logs.mid(3);
    std::reverse(newest.begin(), newest.end());
    newest = newest.mid(0, RecentFiles::kMaxFiles);
    EXPECT_EQ(recent(), escaped(newest));

    window_.reset();
    open();
    EXPECT_EQ(recent(), escaped(newest)) << "after a restart";
}

TEST_F(Window, InfoWindowIsOneAndModeless) {
    open();
    window_->infoAction->trigger();
    window_->infoAction->trigger();
    const auto windows = QApplication::topLevelWidgets();
    int infos = 0;
    for (QWidget* w : windows) {
        if (auto* info = qobject_cast<InfoWindow*>(w); info != nullptr && info->isVisible()) {
            ++infos;
            EXPECT_EQ(info->versionLabel->text(), "Version 0.3    (20 Jan 2022)");
            EXPECT_FALSE(info->isModal());
        }
    }
    EXPECT_EQ(infos, 1);
}

TEST_F(Window, KeysReachTheMenusAndTheCommands) {
    open();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs_.filters.size(), 1) << "Ctrl+O asks for a KISS file";
    QTest::keyClick(window_.get(), Qt::Key_F1);
    bool info = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        info = info || (qobject_cast<InfoWindow*>(w) != nullptr && w->isVisible());
    }
    EXPECT_TRUE(info) << "F1 shows the Info window";
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::AltModifier);
    auto* file = window_->findChild<QMenu*>("MnuFile");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 2000)) << "Alt+F opens File";
    file->close();
    for (const char* name : {"Command1", "Check1"}) {
        EXPECT_FALSE(child<QWidget>(name)->toolTip().isEmpty()) << name;
    }
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window_->isVisible()) << "Ctrl+Q quits";
}

TEST_F(Window, EachImportStartsAfreshWithItsPhotosItsWholeSpanAndItsFirstRecord) {
    open();
    const QString sample = QString(ORVANTA_SAMPLES_DIR) + "/2022-01-20_xw3.kss";
    dialogs_.answers.push_back({sample});
    window_->openKissFileAction->trigger();
    waitImport();
    const int records = state_.store.count();
    ASSERT_GT(records, 100);
    EXPECT_EQ(text("Text6"), "1");
    // Zoomed in and scrolled on, then the same file again and two cancelled dialogs.
    window_->chart->showRows(200, 240);
    window_->recordScroll->setValue(220);
    dialogs_.answers.push_back({sample});
    window_->openKissFileAction->trigger();
    waitImport();
    window_->openKissFileAction->trigger();
    window_->openSatnogsFileAction->trigger();
    EXPECT_EQ(text("Text6"), "1") << "one photo packet, as orvanta-decode counts";
    EXPECT_EQ(window_->chart->visibleRange(), std::make_pair(0.5, records + 0.5));
    EXPECT_EQ(window_->recordScroll->value(), 1);
}

TEST_F(Window, MessagesKeepWhatTheStatusLineCannot) {
    QTcpServer server;
    QTcpSocket* peer = connectLive(server);
    ASSERT_NE(peer, nullptr);
    // A copy: the exports go beside their input.
    const QString sample = dir_.filePath("2022-01-20_xw3.kss");
    ASSERT_TRUE(QFile::copy(QString(ORVANTA_SAMPLES_DIR) + "/2022-01-20_xw3.kss", sample));
    dialogs_.answers.push_back({sample});
    window_->openKissFileAction->trigger();
    waitImport();
    window_->writeCsvAction->trigger();
    const QString written = status();
    ASSERT_TRUE(written.endsWith(" has been written")) << written.toStdString();
    // A live frame takes the status line at once.
    write(peer, KissFrame(MarkedBeacon(9)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status().contains("bytes has been added"); }, 5000));
    window_->messagesAction->trigger();
    QPlainTextEdit* lines = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "Messages" && w->isVisible()) {
            lines = w->findChild<QPlainTextEdit*>("MessageLines");
        }
    }
    ASSERT_NE(lines, nullptr);
    const QString shown = lines->toPlainText();
    // Local time: the test clock's 12:32:10 UTC is ten hours from local.
    EXPECT_TRUE(shown.contains("2022-01-20 22:32:10  " + written)) << shown.toStdString();
    EXPECT_TRUE(shown.contains("TCP: connected to 127.0.0.1:")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("bytes has been added")) << "live frames stay on the status line";
    // What comes while it is open shows at once.
    window_->writeTlmAction->trigger();
    EXPECT_TRUE(lines->toPlainText().endsWith(status())) << lines->toPlainText().toStdString();
}

TEST_F(Window, TheLampSaysWhyAndWhenTheNextTryIsAndReconnectNowTriesAtOnce) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(port) + "\nTCP_RECONNECT=YES\n");
    child<QCheckBox>("Check5")->click();
    QLabel* lamp = child<QLabel>("Shape10");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lamp->toolTip().isEmpty(); }, 5000));
    EXPECT_EQ(lamp->toolTip(), "refused, next try in 1 s");
    EXPECT_TRUE(window_->messages().lines().back().endsWith(
        "TCP: 127.0.0.1:" + QString::number(port) + " refused, next try in 1 s"));
    EXPECT_TRUE(window_->reconnectNowAction->isEnabled());
    // The server is back: the next try need not be waited for.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    window_->reconnectNowAction->trigger();
    EXPECT_TRUE(server.waitForNewConnection(500));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window_->connectionStateText() == "Connected"; }, 5000));
    EXPECT_TRUE(lamp->toolTip().startsWith("connected to 127.0.0.1:"))
        << lamp->toolTip().toStdString();
}

TEST_F(Window, FilesDroppedOnAnyControlImportAndValueBoxesNeverTakeDroppedText) {
    open();
    const QStringList logs = writeDayLogs();
    QWidget* chart = window_->chart->viewport();
    ASSERT_NE(chart, nullptr);
    struct Target {
        const char* name;
        QWidget* widget;
    };
    const Target targets[] = {
        {"a value box", child<QLineEdit>("Text1_5")},
        {"the chart", chart},
        {"the status line", child<QLineEdit>("Text4")},
    };
    const auto drag = [](QWidget* w, const QMimeData& mime, QEvent::Type type) {
        if (type == QEvent::Drop) {
            QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &drop);
            return drop.isAccepted();
        }
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        return enter.isAccepted();
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        state_.store.reset();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(logs[0])});
        EXPECT_TRUE(drag(t.widget, files, QEvent::DragEnter));
        drag(t.widget, files, QEvent::Drop);
        test::WaitFor([&] { return state_.store.count() == 1; }, 5000);
        ASSERT_EQ(state_.store.count(), 1);
        EXPECT_EQ(state_.currentInputPath, logs[0].toStdString());

        QMimeData words;
        words.setText("a note");
        auto* box = qobject_cast<QLineEdit*>(t.widget);
        const QString before = box != nullptr ? box->text() : QString();
        drag(t.widget, words, QEvent::DragEnter);
        drag(t.widget, words, QEvent::Drop);
        if (box != nullptr) {
            EXPECT_EQ(box->text(), before) << "dropped text stays out of the box";
        }
    }
}

TEST_F(Window, SpecialFilesAndFilesOverTheLimitAreSkippedAndNamed) {
    open("MAX_INPUT_BYTES=200\n");
    const QString good = writeLog("logs.d/a.kss", KissFrame(MarkedBeacon(1)));
    const QString big =
        writeLog("logs.d/b.kss", Concat({KissFrame(MarkedBeacon(2)), KissFrame(MarkedBeacon(3))}));
    const QString fifo = dir_.filePath("logs.d/fifo.kss");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window_->importFiles({fifo, "/dev/zero", big, good});
    waitImport();
    EXPECT_EQ(state_.store.count(), 1);
    EXPECT_EQ(status(), "could not read /dev/zero: is a character device, not a regular "
                        "file; " +
                            big +
                            ": is 290 bytes, more than the limit of 200 bytes for one "
                            "input; " +
                            fifo + ": is a FIFO, not a regular file");
}

TEST_F(Window, NamesThatAreNotUtf8AreReportedAsSuchAndTheOthersImported) {
    open();
    const QString good = writeLog("logs.d/a.kss", KissFrame(MarkedBeacon(1)));
    // A Latin-1 "é" in the name: Qt hands it over with a replacement character.
    const QByteArray latin1 = QFile::encodeName(dir_.filePath("logs.d/caf")) + "\xE9.kss";
    const Bytes log = KissFrame(MarkedBeacon(2));
    std::ofstream(latin1.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a Latin-1 name as a dialog gives it", QFile::decodeName(latin1)},
        {"a lone surrogate", dir_.filePath("logs.d/") + QChar(0xD800) + ".kss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_->importFiles({c.path, good});
        waitImport();
        EXPECT_EQ(state_.store.count(), 1);
        EXPECT_EQ(status(), "could not read " + c.path +
                                ": the name is not valid UTF-8 and cannot be opened");
    }
}

TEST_F(Window, FilesFromTheCommandLineByTheirNames) {
    open();
    const QStringList logs = writeDayLogs();
    const QString csv =
        writeFile("data.csv", QByteArray::fromStdString("2022-01-22 10:00:01|" +
                                                        test::Hex(MarkedBeacon(9)) + "\n"));
    window_->importFiles({csv, logs[0], logs[1]});
    waitImport();
    EXPECT_EQ(state_.store.count(), 5);
}

TEST_F(Window, DroppedFilesAreImported) {
    open();
    const QStringList logs = writeDayLogs();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(logs[0]), QUrl::fromLocalFile(logs[1])});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(test::WaitFor([&] { return state_.store.count() == 4 && !window_->importing(); }));
    EXPECT_EQ(state_.currentInputPath, logs[0].toStdString());
}

// Selections after an import of four records, with the scroll bar at record 3.
class ChannelSelection : public Window {
protected:
    void SetUp() override {
        Window::SetUp();
        open();
        dialogs_.answers.push_back(writeDayLogs());
        window_->openKissFileAction->trigger();
        waitImport();
        ASSERT_EQ(state_.store.count(), 4);
        child<QScrollBar>("HScroll1")->setValue(3);
        chart_ = window_->chart;
        // Key presses count only while the window is the active one.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void pressShift(bool autoRepeat = false) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, QString(), autoRepeat);
        QApplication::sendEvent(window_.get(), &press);
    }
    void click(int channel) {
        child<QRadioButton>(QString("Option1_%1").arg(channel).toUtf8().constData())->click();
    }
    QColor base(int channel) {
        return child<QLineEdit>(QString("Text1_%1").arg(channel).toUtf8().constData())
            ->palette()
            .color(QPalette::Base);
    }

    ChannelChart* chart_ = nullptr;
};

TEST_F(ChannelSelection, CaptionCounterHighlightAndTheRecordAtTheScrollBar) {
    click(13);
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "12V Voltage (V)");
    EXPECT_EQ(text("Text2"), "#3 / 4");
    EXPECT_EQ(base(13), QColor(255, 255, 192));
    EXPECT_EQ(base(0), QColor(Qt::white));
    EXPECT_EQ(window_->view().selectedChannel, 13);
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel);
    EXPECT_EQ(chart_->channels(), std::vector<int>{13});
    EXPECT_EQ(chart_->rows(), 4);
    EXPECT_EQ(text("Text1_0"), "3") << "the view stays with the counter after a chart";

    click(5);
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "WD Switch Status");
}

TEST_F(ChannelSelection, FreshShiftChartsTheGroupOnce) {
    pressShift();
    click(18);
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "IHU 3V3 Volt 2 (V)");
    EXPECT_EQ(base(18), QColor(255, 255, 192));
    ASSERT_EQ(chart_->kind(), ChartKind::Group);
    EXPECT_EQ(chart_->channels(), (std::vector<int>{17, 18}));
    EXPECT_EQ(chart_->legendTexts(), (QStringList{"IHU 3V3 Volt 1", "IHU 3V3 Volt 2"}));
    EXPECT_EQ(chart_->seriesColour(0), QColor(70, 130, 180));
    EXPECT_EQ(chart_->seriesColour(1), QColor(34, 139, 34));
    EXPECT_EQ(text("Text1_0"), "3");

    click(18);
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel) << "a held key is no fresh press";

    pressShift(true);
    click(41);
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel) << "auto-repeat is no fresh press";

    pressShift();
    click(41);
    EXPECT_EQ(chart_->channels(), (std::vector<int>{40, 41, 42}));
    EXPECT_EQ(chart_->seriesColour(2), QColor(176, 48, 96));
}

TEST_F(ChannelSelection, OnlyAShiftPressedInTheActiveMainWindowIsFresh) {
    QLineEdit elsewhere; // a dialog's file name box, say
    elsewhere.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(&elsewhere, &press);
    click(18);
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel) << "typed into another window";

    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    pressShift();
    click(41);
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel) << "the main window was not active";

    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    pressShift();
    click(41);
    EXPECT_EQ(chart_->kind(), ChartKind::Group);
}

TEST_F(ChannelSelection, ArrowKeysMoveWithinTheTabOnViewAndCtrlKeysSwitchTabs) {
    auto* tabs = child<QTabWidget>("SSTab1");
    auto* start = child<QRadioButton>("Option1_22");
    start->setFocus();
    ASSERT_TRUE(start->hasFocus());
    struct Step {
        Qt::Key key;
        int channel; // selected and charted afterwards
    };
    // Tab one's grid, three to a row: ... 21 22 35 / 23 24 25 / ... / 32 33 34.
    const Step steps[] = {
        {Qt::Key_Right, 35}, {Qt::Key_Down, 25},  {Qt::Key_Left, 24},  {Qt::Key_Up, 22},
        {Qt::Key_Down, 24},  {Qt::Key_Down, 27},  {Qt::Key_Down, 30},  {Qt::Key_Down, 33},
        {Qt::Key_Down, 33},  {Qt::Key_Right, 34}, {Qt::Key_Right, 34},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.channel);
        QTest::keyClick(QApplication::focusWidget(), s.key);
        EXPECT_EQ(window_->view().selectedChannel, s.channel);
        EXPECT_EQ(chart_->channels(), std::vector<int>{s.channel});
        EXPECT_TRUE(child<QRadioButton>(QString("Option1_%1").arg(s.channel).toUtf8())->hasFocus());
        EXPECT_EQ(tabs->currentIndex(), 0);
    }

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::keyClick(tabs->currentWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 2);
    QTest::keyClick(tabs->currentWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    auto* adcs = child<QRadioButton>("Option1_36");
    adcs->setFocus();
    QTest::keyClick(adcs, Qt::Key_Left);
    EXPECT_EQ(window_->view().selectedChannel, 34) << "the first selector of a tab is its edge";
    QTest::keyClick(adcs, Qt::Key_Right);
    EXPECT_EQ(window_->view().selectedChannel, 37);
}

TEST_F(ChannelSelection, FreshPressOnAChannelOfNoGroupDrawsNothing) {
    click(13);
    pressShift();
    click(5);
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "WD Switch Status");
    EXPECT_EQ(base(5), QColor(255, 255, 192));
    EXPECT_EQ(chart_->channels(), std::vector<int>{13}) << "the chart keeps what it showed";
    click(5);
    EXPECT_EQ(chart_->channels(), std::vector<int>{5}) << "the press was consumed";
}

TEST_F(ChannelSelection, RightClickSelectsAndChartsTheGroup) {
    auto* selector = child<QRadioButton>("Option1_54");
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, selector->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(selector, &press);
    EXPECT_TRUE(selector->isChecked());
    EXPECT_EQ(window_->view().selectedChannel, 54);
    EXPECT_EQ(chart_->channels(), (std::vector<int>{54, 55, 56}));
    EXPECT_EQ(chart_->rows(), 4) << "groups above channel 46 chart every record too";
}

TEST_F(ChannelSelection, StyleSwitchAndGroupsInTheLastStyle) {
    click(13);
    EXPECT_EQ(chart_->style(), ChartStyle::Bars);
    child<QCheckBox>("Check1")->click();
    EXPECT_EQ(chart_->style(), ChartStyle::Line);
    EXPECT_EQ(chart_->channels(), std::vector<int>{13});
    pressShift();
    click(27);
    EXPECT_EQ(chart_->kind(), ChartKind::Group);
    EXPECT_EQ(chart_->style(), ChartStyle::Line) << "a group takes the last one-channel style";
    child<QCheckBox>("Check1")->click();
    EXPECT_EQ(chart_->kind(), ChartKind::OneChannel) << "the switch charts the selected channel";
    EXPECT_EQ(chart_->channels(), std::vector<int>{27});
    EXPECT_EQ(chart_->style(), ChartStyle::Bars);
}

TEST_F(ChannelSelection, TheChartMarksTheRecordOnView) {
    click(13);
    EXPECT_EQ(chart_->markedRow(), 3) << "the record at the scroll bar";
    child<QScrollBar>("HScroll1")->setValue(1);
    EXPECT_EQ(chart_->markedRow(), 1) << "scrolled";
}

TEST_F(ChannelSelection, AClickInTheChartShowsTheRecordNearestAsScrollingThereWould) {
    click(13);
    auto* bar = child<QScrollBar>("HScroll1");
    bar->setValue(1);

    // The viewport point of a row at the middle of the plot's height.
    const auto rowPoint = [this](double row) {
        const QRectF plot = chart_->chart()->plotArea();
        const auto [lo, hi] = chart_->visibleRange();
        const QPointF at(plot.left() + (row - lo) / (hi - lo) * plot.width(), plot.center().y());
        return chart_->mapFromScene(chart_->chart()->mapToScene(at));
    };
    struct Case {
        double x;
        int record;
    };
    // On a record, nearer the later of two, before the first, after the last.
    for (const Case c : {Case{4, 4}, Case{1.8, 2}, Case{0.6, 1}, Case{4.4, 4}}) {
        SCOPED_TRACE(c.x);
        QTest::mouseClick(chart_->viewport(), Qt::LeftButton, {}, rowPoint(c.x));
        EXPECT_EQ(bar->value(), c.record);
        EXPECT_EQ(text("Text2"), QString("#%1 / 4").arg(c.record));
        EXPECT_EQ(text("Text1_0"), QString::number(c.record)) << "the boxes show it";
        EXPECT_EQ(chart_->markedRow(), c.record);
    }
    EXPECT_EQ(chart_->visibleRange(), std::make_pair(0.5, 4.5)) << "a click zooms nothing";
    EXPECT_EQ(window_->view().selectedChannel, 13) << "nor changes the channel";
}

TEST_F(ChannelSelection, ImportsKeepWhatTheChartShows) {
    pressShift();
    click(20);
    window_->openKissFileAction->trigger();
    waitImport();
    EXPECT_EQ(chart_->channels(), (std::vector<int>{20, 21})) << "the group stays";
    EXPECT_EQ(chart_->rows(), 4);
}

TEST_F(Window, EmptyStoreDrawsNothing) {
    open();
    window_->selectChannel(5);
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "WD Switch Status");
    EXPECT_EQ(window_->chart->kind(), ChartKind::None);
}

TEST_F(Window, TcpClientNeedsAServer) {
    open("TCP_PORT=8100\n");
    auto* box = child<QCheckBox>("Check5");
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(status(), "no TCP server configured in conf.ini");
}

TEST_F(Window, LiveFramesAreShownChartedAndLogged) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\n");
    child<QCheckBox>("Check5")->click();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    test::WaitFor([&] { return window_->connectionStateText() == QString("Connected"); }, 5000);
    ASSERT_EQ(window_->connectionStateText(), QString("Connected"));
    window_->showConnectionState();
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Connected");

    // Two beacons, the second split across writes.
    const Bytes first = KissFrame(MarkedBeacon(1));
    const Bytes second = KissFrame(MarkedBeacon(2));
    auto send = [&](const Bytes& bytes, std::size_t from, std::size_t to) {
        peer->write(reinterpret_cast<const char*>(bytes.data() + from),
                    static_cast<qint64>(to - from));
        peer->flush();
    };
    send(first, 0, first.size());
    send(second, 0, 60);
    test::WaitFor([&] { return state_.store.count() == 1; }, 5000);
    ASSERT_EQ(state_.store.count(), 1);
    // The first chart is drawn as a click on the selected channel draws it.
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), "Total Resets");
    EXPECT_TRUE(child<QRadioButton>("Option1_0")->isChecked());
    EXPECT_EQ(child<QLineEdit>("Text1_0")->palette().color(QPalette::Base), QColor(255, 255, 192));
    EXPECT_EQ(window_->chart->channels(), std::vector<int>{0});
    send(second, 60, second.size());
    test::WaitFor([&] { return state_.store.count() == 2; }, 5000);
    ASSERT_EQ(state_.store.count(), 2);
    EXPECT_EQ(text("Text1_0"), "2") << "the view follows the newest record";
    EXPECT_EQ(text("Text2"), "#2 / 2");
    EXPECT_EQ(window_->chart->markedRow(), 2) << "and so does the chart's marker";
    EXPECT_EQ(child<QLabel>("Label5")->text(), "AB1CD-2->CQ");
    EXPECT_EQ(window_->chart->rows(), 2);
    const QString log =
        QDir(logFolder())
            .filePath(QString::fromStdString(state_.store.record(2).RxTime.substr(0, 10)) +
                      "_xw3.kss");
    EXPECT_TRUE(status().endsWith(" bytes has been added to " + log)) << status().toStdString();

    child<QScrollBar>("HScroll1")->setValue(1);
    send(first, 0, first.size());
    test::WaitFor([&] { return state_.store.count() == 3; }, 5000);
    ASSERT_EQ(state_.store.count(), 3);
    EXPECT_EQ(text("Text1_0"), "1") << "a user's position stays";
    EXPECT_EQ(text("Text2"), "#1 / 3");
    EXPECT_EQ(window_->chart->markedRow(), 1);
    test::WaitFor([&] { return window_->chart->rows() == 3; }, 5000);
    ASSERT_EQ(window_->chart->rows(), 3);

    child<QCheckBox>("Check5")->click();
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Closed");

    RecordStore imported;
    std::string reason;
    ASSERT_TRUE(ImportKissFile(imported, log.toStdString(), reason)) << reason;
    ASSERT_EQ(imported.count(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(imported.record(n).Value, state_.store.record(n).Value) << n;
        EXPECT_EQ(imported.record(n).RxUtcMs, state_.store.record(n).RxUtcMs) << n;
    }
}

TEST_F(Window, TheScrollBarTakesTheKeyboardAndBrowsesTheRecords) {
    open();
    Bytes frames;
    for (std::uint8_t mark = 1; mark <= 30; ++mark) {
        const Bytes frame = KissFrame(MarkedBeacon(mark));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    window_->importFiles({writeLog("thirty.kss", frames)});
    waitImport();
    ASSERT_EQ(state_.store.count(), 30);
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* bar = child<QScrollBar>("HScroll1");
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->rect().center());
    EXPECT_TRUE(bar->hasFocus()) << "a click gives it the keyboard";
    bar->setValue(15);
    struct Step {
        Qt::Key key;
        int record;
    };
    const Step steps[] = {
        {Qt::Key_Right, 16},    {Qt::Key_Left, 15},   {Qt::Key_PageDown, 25},
        {Qt::Key_PageDown, 30}, {Qt::Key_PageUp, 20}, {Qt::Key_Home, 1},
        {Qt::Key_PageUp, 1},    {Qt::Key_End, 30},    {Qt::Key_Right, 30},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.record);
        QTest::keyClick(bar, s.key);
        EXPECT_EQ(bar->value(), s.record);
        EXPECT_EQ(text("Text2"), QString("#%1 / 30").arg(s.record));
        EXPECT_EQ(text("Text1_0"), QString::number(s.record));
    }
    EXPECT_EQ(bar->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "Tab reaches it too";
}

TEST_F(Window, ConnectionStatesShowInWordsAndColour) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(port) + "\n");
    auto* lamp = child<QLabel>("Shape10");

    // Accepted, and never a byte sent.
    child<QCheckBox>("Check5")->click();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    test::WaitFor([&] { return window_->connectionStateText() == QString("Connected"); }, 5000);
    ASSERT_EQ(window_->connectionStateText(), QString("Connected"));
    EXPECT_NE(lamp->styleSheet().indexOf("rgb(0, 255, 0)"), -1);

    // Closed by the server in the middle of a frame.
    const Bytes frame = KissFrame(MarkedBeacon(1));
    peer->write(reinterpret_cast<const char*>(frame.data()), 70);
    peer->flush();
    peer->disconnectFromHost();
    test::WaitFor(
        [&] { return window_->connectionStateText() == QString("Peer is closing the connection"); },
        5000);
    ASSERT_EQ(window_->connectionStateText(), QString("Peer is closing the connection"));
    EXPECT_EQ(state_.store.count(), 0);

    // Refused.
    child<QCheckBox>("Check5")->click();
    server.close();
    child<QCheckBox>("Check5")->click();
    test::WaitFor([&] { return window_->connectionStateText() == QString("Error"); }, 5000);
    ASSERT_EQ(window_->connectionStateText(), QString("Error"));
    window_->showConnectionState();
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Error");
    EXPECT_NE(lamp->styleSheet().indexOf("rgb(255, 0, 0)"), -1);
    child<QCheckBox>("Check5")->click();
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Closed");
    EXPECT_NE(lamp->styleSheet().indexOf("rgb(192, 192, 192)"), -1);
}

TEST_F(Window, TheLampNamesTheServerForASecondThenFollowsTheClientWithoutPolling) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(port) + "\n");
    auto* label = child<QLabel>("Label2");
    const QString named = QString("[127.0.0.1:%1]").arg(port);
    EXPECT_EQ(label->text(), named);
    child<QCheckBox>("Check5")->click();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    // Connected at once, still named until the second has passed.
    test::WaitFor([&] { return window_->connectionStateText() == QString("Connected"); }, 5000);
    EXPECT_EQ(label->text(), named);
    ASSERT_TRUE(test::WaitFor([&] { return label->text() == "Connected"; }, 5000));
    auto* timer = window_->findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive()) << "nothing polls the state after the first second";
    // The server goes: the lamp says so by the client's signal alone.
    peer->disconnectFromHost();
    ASSERT_TRUE(test::WaitFor([&] { return label->text() != "Connected"; }, 5000));
    EXPECT_EQ(label->text(), window_->connectionStateText());
}

// Every caption fits its control with the fonts of this machine, in both windows.
void ExpectNothingClipped(const QWidget& top) {
    // The status line elides what does not fit and gives the whole text as its tool tip.
    for (const QLineEdit* box : top.findChildren<QLineEdit*>()) {
        if (!box->text().isEmpty() && box->isVisibleTo(&top)) {
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()) + 6, box->width())
                << box->objectName().toStdString() << ": " << box->text().toStdString();
        }
    }
    for (const QLabel* label : top.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !label->wordWrap() && label->isVisibleTo(&top)) {
            EXPECT_LE(label->sizeHint().width(), label->width())
                << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
    }
    for (const QAbstractButton* button : top.findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty() || !button->isVisibleTo(&top)) {
            continue;
        }
        // A push button's size hint has a minimum width of its own; its text is what counts.
        const int needed = qobject_cast<const QPushButton*>(button) != nullptr
                               ? button->fontMetrics().horizontalAdvance(button->text()) + 8
                               : button->sizeHint().width();
        EXPECT_LE(needed, button->width())
            << button->objectName().toStdString() << ": " << button->text().toStdString();
    }
}

TEST_F(Window, NoCaptionIsClipped) {
    open("TCP_SERVER=kiss.example.org\nTCP_PORT=8001\n");
    dialogs_.answers.push_back({QString(ORVANTA_SAMPLES_DIR) + "/2022-01-20_xw3.kss"});
    window_->openKissFileAction->trigger();
    waitImport();
    ASSERT_GT(state_.store.count(), 0);
    for (int tab = 0; tab < 3; ++tab) {
        child<QTabWidget>("SSTab1")->setCurrentIndex(tab);
        ExpectNothingClipped(*window_);
    }
    window_->infoAction->trigger();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* info = qobject_cast<InfoWindow*>(w); info != nullptr) {
            ExpectNothingClipped(*info);
            const QSize opened = info->size();
            info->resize(opened * 3 / 2);
            ExpectNothingClipped(*info);
            info->resize(opened / 2);
            EXPECT_EQ(info->size(), opened) << "no smaller than its texts need";
        }
    }
}

// The window's own controls that show, by their names; a tab's page and Qt's inner parts are
// none of them.
std::vector<const QWidget*> ShownControls(const QWidget& top) {
    std::vector<const QWidget*> controls;
    for (const QWidget* w : top.findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith("qt_") && name != "ClientArea" &&
            !name.startsWith("SSTab1_Page") && w->isVisibleTo(&top)) {
            controls.push_back(w);
        }
    }
    return controls;
}

QRect InWindow(const QWidget& top, const QWidget& w) {
    return QRect(w.mapTo(&top, QPoint(0, 0)), w.size());
}

// No two shown controls share a pixel, unless one holds the other.
void ExpectNoOverlap(const QWidget& top) {
    const std::vector<const QWidget*> controls = ShownControls(top);
    ASSERT_GT(controls.size(), std::size_t{10});
    for (std::size_t a = 0; a < controls.size(); ++a) {
        EXPECT_TRUE(top.rect().contains(InWindow(top, *controls[a])))
            << controls[a]->objectName().toStdString() << " reaches out of the window";
        for (std::size_t b = a + 1; b < controls.size(); ++b) {
            if (controls[a]->isAncestorOf(controls[b]) || controls[b]->isAncestorOf(controls[a])) {
                continue;
            }
            EXPECT_FALSE(InWindow(top, *controls[a]).intersects(InWindow(top, *controls[b])))
                << controls[a]->objectName().toStdString() << " overlaps "
                << controls[b]->objectName().toStdString();
        }
    }
}

TEST_F(Window, AResizedWindowGivesItsRoomToTheChartAndKeepsItsControlsApartWholeAndInOrder) {
    open("TCP_SERVER=kiss.example.org\nTCP_PORT=8001\n");
    dialogs_.answers.push_back({QString(ORVANTA_SAMPLES_DIR) + "/2022-01-20_xw3.kss"});
    window_->openKissFileAction->trigger();
    waitImport();
    ASSERT_GT(state_.store.count(), 0);
    // The longest texts of the rows whose labels must hold them at any size.
    const std::pair<const char*, QString> longest[] = {
        {"Label2", "Peer is closing the connection"},
        {"LabelSids", "SatNOGS: 999999 sent, 99999 waiting, 999 set aside"},
        {"Label5", "AB1CDE-15->AB1CDE-15"},
        {"Label6", "Linear transponder OFF"},
        {"Label3", "OBC Timestamp: 20255/255/255 255:255:255"},
        {"Label4", "RX Timestamp: 2022-12-28 23:59:59.999 UTC"},
    };
    for (const auto& [name, text] : longest) {
        child<QLabel>(name)->setText(text);
    }
    // Rows read left to right, and the window's parts top to bottom.
    const std::vector<std::vector<const char*>> leftToRight = {
        {"Check5", "Shape10", "Label2", "LabelSids", "Label5"},
        {"Label6", "Label3", "Label4"},
        {"Command1", "Text4", "Text2", "HScroll1"},
    };
    const std::vector<const char*> topToBottom = {"Check5", "SSTab1", "Label6", "Frame1",
                                                  "Command1"};
    const auto* chart = child<QWidget>("MSChart1");
    const auto area = [chart] { return chart->width() * chart->height(); };
    const int defaultArea = area();
    ASSERT_GT(defaultArea, 0);

    struct Case {
        const char* name;
        QSize size;
        // The least share of the default size's chart area that the chart keeps.
        double chartShare;
    };
    const Case cases[] = {
        {"the default size", window_->size(), 1.0},
        {"1600x1100", QSize(1600, 1100), 2.0},
        // Asked for less, the window keeps the least its layouts need.
        {"the smallest size", QSize(1, 1), 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->resize(c.size);
        const auto taken = [&] {
            return window_->size() == c.size.expandedTo(window_->minimumSize());
        };
        test::WaitFor(taken, 5000);
        ASSERT_TRUE(taken()) << window_->size().width() << "x" << window_->size().height();
        QCoreApplication::sendPostedEvents();
        EXPECT_GE(area(), c.chartShare * defaultArea)
            << chart->width() << "x" << chart->height() << " at " << c.size.width() << "x"
            << c.size.height();
        for (int tab = 0; tab < 3; ++tab) {
            SCOPED_TRACE(tab);
            child<QTabWidget>("SSTab1")->setCurrentIndex(tab);
            QCoreApplication::sendPostedEvents();
            ExpectNoOverlap(*window_);
            ExpectNothingClipped(*window_);
        }
        for (const auto& row : leftToRight) {
            for (std::size_t i = 0; i + 1 < row.size(); ++i) {
                EXPECT_LE(InWindow(*window_, *child<QWidget>(row[i])).right(),
                          InWindow(*window_, *child<QWidget>(row[i + 1])).left())
                    << row[i] << " before " << row[i + 1];
            }
        }
        for (std::size_t i = 0; i + 1 < topToBottom.size(); ++i) {
            EXPECT_LE(InWindow(*window_, *child<QWidget>(topToBottom[i])).bottom(),
                      InWindow(*window_, *child<QWidget>(topToBottom[i + 1])).top())
                << topToBottom[i] << " above " << topToBottom[i + 1];
        }
        EXPECT_LE(InWindow(*window_, *chart).bottom(),
                  InWindow(*window_, *child<QWidget>("Check1")).top());
        // Each channel's selector, value box and unit, side by side on one line.
        for (int ch = 0; ch < kChannelCount; ++ch) {
            const QRect option =
                child<QWidget>(qPrintable(QString("Option1_%1").arg(ch)))->geometry();
            const QRect box = child<QWidget>(qPrintable(QString("Text1_%1").arg(ch)))->geometry();
            const QRect unit = child<QWidget>(qPrintable(QString("Label1_%1").arg(ch)))->geometry();
            EXPECT_LE(option.right(), box.left()) << ch;
            EXPECT_LE(box.right(), unit.left()) << ch;
            EXPECT_EQ(option.top(), box.top()) << ch;
            EXPECT_EQ(box.top(), unit.top()) << ch;
        }
    }
}

TEST_F(Window, SnapshotStartsTheOutsideConverterWithItsArguments) {
    // A stand-in that records its arguments, one a line, and converts nothing.
    const QString args = dir_.filePath("args.txt");
    converter_ = dir_.filePath("nconvert");
    ASSERT_TRUE(test::WriteFile(converter_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                                args.toStdString() + "'\n"));
    QFile::setPermissions(converter_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    open("IMAGE_PATH=" + dir_.filePath("logs.d/").toUtf8() + "\n");
    dialogs_.answers.push_back(writeDayLogs());
    window_->openKissFileAction->trigger();
    waitImport();

    window_->takeSnapshot();
    const QString bmp = dir_.filePath("logs.d/2022-01-21_xw3.bmp");
    EXPECT_EQ(status(), dir_.filePath("logs.d/2022-01-21_xw3.png") + " converted and saved");
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(args); }, 5000));
    test::WaitFor(
        [&] {
            return readFile(args) ==
                   QByteArray("-out\npng\n-colors\n256\n-quiet\n-D\n" + bmp.toUtf8() + "\n");
        },
        5000);
    ASSERT_EQ(readFile(args),
              QByteArray("-out\npng\n-colors\n256\n-quiet\n-D\n" + bmp.toUtf8() + "\n"));
    EXPECT_TRUE(QFile::exists(bmp)) << "the converter, not the program, deletes the BMP";
}

// ---------------------------------------------------------------------------------------------
// Live frames and imports

TEST_F(Window, ALiveReadThatFillsTheStoreKeepsWhatFitsAndSaysSo) {
    state_.store = RecordStore(2);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    open("TCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(server.serverPort()) + "\n");
    child<QCheckBox>("Check5")->click();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    const Bytes frames = Concat(
        {KissFrame(MarkedBeacon(1)), KissFrame(MarkedBeacon(2)), KissFrame(MarkedBeacon(3))});
    peer->write(reinterpret_cast<const char*>(frames.data()), static_cast<qint64>(frames.size()));
    peer->flush();
    test::WaitFor([&] { return status() == QString("record store full: 2 records"); }, 5000);
    ASSERT_EQ(status(), QString("record store full: 2 records"));
    EXPECT_EQ(state_.store.count(), 2);
    EXPECT_EQ(text("Text1_0"), "2");
    EXPECT_EQ(text("Text2"), "#2 / 2");
    child<QCheckBox>("Check5")->click();
}

TEST_F(Window, LiveBeaconsThatArriveDuringAnImportFollowItsRecordsInArrivalOrder) {
    QTcpServer server;
    QTcpSocket* peer = connectLive(server);
    ASSERT_NE(peer, nullptr);
    std::vector<int> importingAtBatch;
    QObject::connect(&window_->live(), &LiveSession::batchReceived, [&](const LiveBatch& b) {
        if (!b.records.empty()) {
            importingAtBatch.push_back(window_->importing() ? 1 : 0);
        }
    });
    const QStringList days = writeDayLogs();
    const QString undated = writeLog("logs.d/2022-01-22_xw3.kss", KissFrame(MarkedBeacon(5)));
    const QStringList files{days[0], days[1], undated};

    // The live beacons wait in the socket when the import begins; its progress steps take them.
    for (std::uint8_t mark = 101; mark <= 103; ++mark) {
        write(peer, KissFrame(MarkedBeacon(mark)));
    }
    ASSERT_EQ(peer->bytesToWrite(), 0);
    window_->importFiles(files);
    ASSERT_TRUE(window_->importing());
    waitImport();
    ASSERT_FALSE(importingAtBatch.empty());
    EXPECT_EQ(importingAtBatch.front(), 1) << "no live beacon arrived during the import";
    test::WaitFor([&] { return state_.store.count() == 4 + 1 + 3; }, 5000);
    ASSERT_EQ(state_.store.count(), 4 + 1 + 3);

    // The imported records are the headless import's, byte for byte.
    std::vector<std::string> paths;
    for (const QString& f : files) {
        paths.push_back(f.toStdString());
    }
    RecordStore imported(0);
    ImportWorkList(imported, paths, std::nullopt);
    ASSERT_EQ(imported.count(), 5);
    std::string expected;
    AppendCsvHeader(expected);
    for (int n = 1; n <= imported.count(); ++n) {
        AppendCsvRecord(expected, imported.record(n), '.');
    }
    // Then the live beacons, each with the moment its read arrived.
    const ReceptionTime live{UtcText(clock_.ms), clock_.ms};
    for (std::uint8_t mark = 101; mark <= 103; ++mark) {
        AppendCsvRecord(expected, DecodeBeacon(MarkedBeacon(mark), live), '.');
    }
    EXPECT_EQ(CsvExportText(state_.store, '.'), expected);
    EXPECT_EQ(state_.store.record(5).RxTime, "2022-01-21 08:00:00.000 UTC")
        << "within a work list the time carries over from file to file";
    EXPECT_EQ(state_.store.record(5).RxUtcMs, 1642752000000);
    for (int n = 6; n <= 8; ++n) {
        EXPECT_EQ(state_.store.record(n).RxUtcMs, clock_.ms);
    }
    EXPECT_EQ(text("Text2"), "#1 / 8") << "the view stays where the import put it";

    // The day log holds every live frame, with the same time.
    RecordStore logged;
    std::string reason;
    const auto counts = ImportKissFile(
        logged,
        QDir(logFolder()).filePath(QString::fromStdString(DayLogFileName(clock_.ms))).toStdString(),
        reason);
    ASSERT_TRUE(counts.has_value()) << reason;
    ASSERT_EQ(logged.count(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(logged.record(n).Value, state_.store.record(5 + n).Value) << n;
        EXPECT_EQ(logged.record(n).RxUtcMs, clock_.ms) << n;
    }
}

TEST_F(Window, AFileWithoutTimestampsHasNoTimeAfterLiveFramesOrAnotherImport) {
    QTcpServer server;
    QTcpSocket* peer = connectLive(server);
    ASSERT_NE(peer, nullptr);
    write(peer, KissFrame(MarkedBeacon(1)));
    test::WaitFor([&] { return state_.store.count() == 1; }, 5000);
    ASSERT_EQ(state_.store.count(), 1);
    ASSERT_EQ(state_.store.record(1).RxUtcMs, clock_.ms);

    const QString undated = writeLog("undated.kss", KissFrame(MarkedBeacon(2)));
    const QString dated = writeLog(
        "dated.kss",
        Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"), KissFrame(MarkedBeacon(3))}));
    for (const QStringList& before : {QStringList{}, QStringList{dated}}) {
        SCOPED_TRACE(before.isEmpty() ? "after live frames" : "after another import");
        if (!before.isEmpty()) {
            window_->importFiles(before);
            waitImport();
            ASSERT_EQ(state_.store.record(1).RxTime, "2022-01-20 08:00:00.000 UTC");
        }
        window_->importFiles({undated});
        waitImport();
        ASSERT_EQ(state_.store.count(), 1);
        EXPECT_EQ(state_.store.record(1).RxTime, "");
        EXPECT_EQ(state_.store.record(1).RxUtcMs, std::nullopt);
        EXPECT_EQ(decodeTool({undated.toStdString()}), CsvExportText(state_.store, '.'));
    }
}

TEST_F(Window, AnImportOfManyFilesRefreshesAtMostEveryFiftyMillisecondsAndOnceAtTheEnd) {
    open();
    QStringList files;
    for (int i = 1; i <= 120; ++i) {
        const Bytes log = Concat({TextTimestamp("2022-01-20 08:00:00.000 UTC"),
                                  KissFrame(MarkedBeacon(static_cast<std::uint8_t>(i)))});
        files << writeLog(QString("many_%1.kss").arg(i, 3, 10, QChar('0')), log);
    }
    QProgressBar* progress = child<QProgressBar>("ImportProgress");
    struct Case {
        const char* name;
        std::int64_t msPerReading;
        int refreshes;
    };
    // With time standing still only the first file is shown while importing; with 50 ms passing
    // at each look at the clock, every file's end is.
    const Case cases[] = {{"no time passes", 0, 1}, {"50 ms a reading", 50, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.step = c.msPerReading;
        int refreshes = 0;
        const auto counting =
            QObject::connect(progress, &QProgressBar::valueChanged, [&] { ++refreshes; });
        progress->reset();
        window_->importFiles(files);
        waitImport();
        QObject::disconnect(counting);
        if (c.msPerReading == 0) {
            EXPECT_EQ(refreshes, c.refreshes);
        } else {
            EXPECT_GE(refreshes, c.refreshes);
        }
        // The end shows everything, whatever was skipped on the way.
        ASSERT_EQ(state_.store.count(), 120);
        EXPECT_EQ(text("Text2"), "#1 / 120");
        EXPECT_EQ(child<QScrollBar>("HScroll1")->maximum(), 120);
        EXPECT_EQ(text("Text1_0"), "1");
    }
    clock_.step = 0;
}

TEST(ConnectionState, NumbersTextsAndLampColours) {
    struct Case {
        int number;
        const char* text;
        std::optional<QColor> lamp;
    };
    const QColor yellow(255, 255, 0);
    const Case cases[] = {
        {0, "Closed", QColor(192, 192, 192)},
        {1, "Open", yellow},
        {2, "Listening", yellow},
        {3, "Connection pending", yellow},
        {4, "Resolving host", yellow},
        {5, "Host resolved", yellow},
        {6, "Connecting", yellow},
        {7, "Connected", QColor(0, 255, 0)},
        {8, "Peer is closing the connection", yellow},
        {9, "Error", QColor(255, 0, 0)},
        {10, "", std::nullopt},
        {-1, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ConnectionStateText(c.number), c.text);
        EXPECT_EQ(ConnectionLampColour(c.number), c.lamp);
    }
    const std::pair<KissClient::State, int> numbers[] = {
        {KissClient::State::Closed, 0},     {KissClient::State::ResolvingHost, 4},
        {KissClient::State::Connecting, 6}, {KissClient::State::Connected, 7},
        {KissClient::State::Closing, 8},    {KissClient::State::PeerClosed, 8},
        {KissClient::State::Failed, 9},
    };
    for (const auto& [state, number] : numbers) {
        EXPECT_EQ(ConnectionStateNumber(state), number);
    }
}

} // namespace
} // namespace orvanta
