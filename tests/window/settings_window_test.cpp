// The settings dialog of the main window: its fields from conf.ini's table, refusals that leave
// everything as it was, and saved settings applied without a restart.
#include "window/main_window.h"

#include "core/config_keys.h"
#include "intake/kiss_client.h"
#include "intake/live_session.h"
#include "uplink/sids_uploader.h"
#include "window/analysis_window.h"
#include "window/messages_window.h"
#include "window/settings_dialog.h"

#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/fake_influx.h"
#include "support/http_stand_in.h"
#include "support/qt_print.h"
#include "support/sids_frames.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace orvanta {
namespace {

using test::Bytes;

// Runs a MainWindow on a program folder and a home inside one temporary folder, and works its
// settings dialog as a user would: open it from the menu, fill in fields, press Save. Tests then
// compare the bytes of conf.ini and the state of the running window. Files and vars_ must be
// prepared before open(), which hands them to the window. window_ is declared last, so it goes
// first, before the state, clock and folder it uses.
class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("program")));
    }

    // conf.ini beside the program; none when null.
    void open(const QByteArray& conf = QByteArray()) {
        // A default QByteArray is null and leaves the program without a conf.ini; an empty but
        // non-null one would still create the file.
        if (!conf.isNull()) {
            write("program/conf.ini", conf);
        }
        WindowEnvironment env;
        env.programFolder = dir_.filePath("program");
        // A home of the test's own: no test reads or writes the user's folders.
        std::map<std::string, std::string> vars = vars_;
        // Set after the copy, so it wins over a HOME in vars_.
        vars["HOME"] = dir_.filePath("home").toStdString();
        // The lambda owns its copy of the map, because the window may ask for variables after
        // open() has returned. A name not in the map counts as unset, so the real environment,
        // such as the user's XDG_CONFIG_HOME, does not get through.
        env.environment = [vars](const char* name) -> std::optional<std::string> {
            const auto it = vars.find(name);
            return it != vars.end() ? std::optional(it->second) : std::nullopt;
        };
        env.clock = &clock_;
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }
    // The name is relative to the temporary folder, and missing parent folders are made. An
    // existing file is replaced.
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dir_.filePath(name)).absolutePath()));
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file reads as empty, so tests that need a file to be absent ask QFileInfo::exists
    // instead.
    QByteArray read(const QString& name) const {
        QFile file(dir_.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // File, Settings...
    SettingsDialog* settings() {
        // Relies on the dialog not blocking: trigger() has to return while the dialog is still
        // open, or the test could not go on to fill it in. The dialog is looked up by object name
        // afterwards.
        auto* action = window_->findChild<QAction*>("MnuOrvantaSettings");
        EXPECT_NE(action, nullptr);
        EXPECT_EQ(action->text().remove(QChar('&')), "Settings...");
        action->trigger();
        auto* dialog = window_->findChild<SettingsDialog*>("SettingsDialog");
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        return dialog;
    }
    // A check box is ticked only by exactly YES; any other value, "yes" included, clears it. Every
    // field that is not a check box is taken to be a line edit.
    static void set(SettingsDialog* dialog, std::string_view key, const QString& value) {
        QWidget* field = dialog->field(key);
        ASSERT_NE(field, nullptr) << key;
        if (auto* box = qobject_cast<QCheckBox*>(field)) {
            box->setChecked(value == "YES");
        } else {
            qobject_cast<QLineEdit*>(field)->setText(value);
        }
    }
    // Clicks the real button, so the dialog's own checks run. After a refusal the dialog stays
    // open, which is how callers tell the outcomes apart.
    static void save(SettingsDialog* dialog) {
        dialog->findChild<QDialogButtonBox*>("SettingsButtons")
            ->button(QDialogButtonBox::Save)
            ->click();
    }
    // Opens the dialog, sets the fields and saves.
    void change(const std::map<std::string, QString>& values) {
        // The dialog may be deleted once it has saved; the QPointer then turns null instead of
        // dangling. Both a deleted and a hidden dialog count as saved.
        QPointer<SettingsDialog> dialog = settings();
        for (const auto& [key, value] : values) {
            set(dialog, key, value);
        }
        save(dialog);
        // The problem label is read only when the check fails, and then the dialog still exists.
        // An ASSERT in this helper ends the helper, not the test that called it.
        ASSERT_TRUE(dialog.isNull() || !dialog->isVisible())
            << dialog->findChild<QLabel*>("SettingsProblem")->text().toStdString();
    }
    QString status() const { return window_->findChild<QLineEdit*>("Text4")->toolTip(); }
    QTcpSocket* accept(QTcpServer& server) {
        // A server named by host name is looked up on the event loop first.
        if (!test::WaitFor([&] { return server.hasPendingConnections(); }, 5000)) {
            // Callers check for null before they use the socket.
            return nullptr;
        }
        // The socket is a child of the server. Callers hold it in a unique_ptr declared after the
        // server, so it is deleted first and leaves its parent's list in time.
        return server.nextPendingConnection();
    }

    QTemporaryDir dir_;
    std::map<std::string, std::string> vars_;
    test::FakeClock clock_;
    SharedState state_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SettingsWindow, TheDialogHasAFieldForEveryKeyShowingWhatConfIniSays) {
    // The lower-case "no" checks that the value is read without regard to case.
    open("TCP_SERVER=localhost\nTCP_PORT=8001\nSCREENSHOT=no\nINFLUX_PASSWORD=secret\n");
    SettingsDialog* dialog = settings();
    EXPECT_EQ(dialog->windowTitle(), "Orvanta settings");
    // Walks the program's own key table, so a key added there without a field in the dialog fails
    // here.
    for (const ConfigKey& key : ConfigKeys()) {
        QWidget* field = dialog->field(key.name);
        ASSERT_NE(field, nullptr) << key.name;
        EXPECT_EQ(field->objectName(),
                  "Setting_" + QString::fromUtf8(key.name.data(), qsizetype(key.name.size())));
        // Yes-or-no keys must have a check box, and no other kind may have one.
        EXPECT_EQ(qobject_cast<QCheckBox*>(field) != nullptr, key.kind == ConfigKeyKind::YesNo);
    }
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->field("TCP_PORT"))->text(), "8001");
    EXPECT_FALSE(qobject_cast<QCheckBox*>(dialog->field("SCREENSHOT"))->isChecked());
    // A key conf.ini lacks shows its default.
    EXPECT_FALSE(qobject_cast<QCheckBox*>(dialog->field("TCP_RECONNECT"))->isChecked());
    auto* password = qobject_cast<QLineEdit*>(dialog->field("INFLUX_PASSWORD"));
    // Only the display is masked; text() still returns the real password, which is what gets
    // compared and saved.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), "secret");
    // Nothing typed, nothing to write.
    EXPECT_TRUE(dialog->changes().empty());
}

TEST_F(SettingsWindow, ARefusedFieldIsNamedAndNothingIsWrittenOrApplied) {
    const QByteArray conf = "# my station\nTCP_SERVER=127.0.0.1\nTCP_PORT=8001\n";
    struct Case {
        const char* key;
        QString value;
        const char* said;
    };
    // Each text is only the start of the expected message, so some stop early. 46 letters are one
    // more than the limit of 45, and the ports 0 and 70000 lie on either side of 1..65535 while
    // abc is no number at all.
    const Case cases[] = {
        {"CALLSIGN", QString(46, 'A'),
         "Callsign (Station): CALLSIGN=AAAAAAAAAAAAAAAAAAAA... is longer than 45 characters, "
         "the SatNOGS DB's limit; nothing was written"},
        {"LOCATOR", "JO2",
         "Maidenhead locator (Station): LOCATOR=JO2 is not a 4-, 6- or "
         "8-character Maidenhead locator; nothing was written"},
        {"TCP_PORT", "0", "Port (KISS server): TCP_PORT=0 is not a port number 1..65535"},
        {"TCP_PORT", "70000", "Port (KISS server): TCP_PORT=70000 is not a port number"},
        {"TCP_PORT", "abc", "Port (KISS server): TCP_PORT=abc is not a port number"},
        {"SIDS_URL", "db.satnogs.org",
         "Receiver address (SatNOGS sharing): SIDS_URL=db.satnogs.org is not an http:// or "
         "https:// address"},
        {"INFLUX_URL", "localhost:8086", "Server (InfluxDB): INFLUX_URL=localhost:8086 is not"},
        {"AUDIO_DEVICE", "USB Audio",
         "Device (Sound card): AUDIO_DEVICE=USB Audio holds a blank; nothing was written"},
    };
    // All cases share this one window, so anything a refused save let through would also show in
    // the cases after it.
    open(conf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SettingsDialog* dialog = settings();
        set(dialog, c.key, c.value);
        // A valid change beside it is not written either.
        set(dialog, "TCP_SERVER", "radio");
        save(dialog);
        EXPECT_TRUE(dialog->isVisible());
        const auto* problem = dialog->findChild<QLabel*>("SettingsProblem");
        EXPECT_TRUE(problem->isVisibleTo(dialog));
        EXPECT_TRUE(problem->text().startsWith(c.said)) << problem->text().toStdString();
        // The cursor must land in the refused field, not in TCP_SERVER, which was changed as well
        // but is valid.
        EXPECT_EQ(dialog->focusWidget(), dialog->field(c.key));
        // Compared byte for byte with the original, comment line included.
        EXPECT_EQ(read("program/conf.ini"), conf);
        EXPECT_EQ(window_->kissClient->host(), "127.0.0.1");
        EXPECT_EQ(window_->kissClient->port(), 8001);
        // Closes the dialog without saving, so the values typed here do not count as saved in the
        // next round.
        dialog->reject();
    }
    // A refusal must not fall back to creating the user's own conf.ini either.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("home/.config/orvanta/conf.ini")));
}

TEST_F(SettingsWindow, ANewKissServerIsConnectedToWithoutARestartAndTheFileKeepsItsComments) {
    // Both servers listen on ports the system picks, so the test does not depend on a fixed port
    // being free.
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(first.serverPort());
    // By address: a fresh machine may have no name for it.
    open("# The KISS server\r\nTCP_SERVER = 127.0.0.1\r\nTCP_PORT = " + port +
         "\r\n\r\n# mine\r\nMY_OWN_KEY=1\r\n");
    // Starts the client on the first server; the change below then has a live connection to move.
    window_->findChild<QCheckBox*>("Check5")->click();
    std::unique_ptr<QTcpSocket> old(accept(first));
    ASSERT_NE(old, nullptr);

    change({{"TCP_SERVER", "127.0.0.1"}, {"TCP_PORT", QString::number(second.serverPort())}});
    std::unique_ptr<QTcpSocket> peer(accept(second));
    ASSERT_NE(peer, nullptr);
    // The old connection must be closed too, not just joined by a second one.
    EXPECT_TRUE(
        test::WaitFor([&] { return old->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_TRUE(test::WaitFor(
        [&] { return window_->kissClient->state() == KissClient::State::Connected; }, 5000));
    // Only the port's digits may differ: the CRLF line ends, the blanks around the equals signs,
    // the empty line, the comments and the unknown key MY_OWN_KEY all stay.
    EXPECT_EQ(read("program/conf.ini"),
              "# The KISS server\r\nTCP_SERVER = 127.0.0.1\r\nTCP_PORT = " +
                  QByteArray::number(second.serverPort()) + "\r\n\r\n# mine\r\nMY_OWN_KEY=1\r\n");
    // The connection's news may take the status line after it; the messages keep both.
    const QStringList said = window_->messages().lines();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const QString& line) {
        return line.contains("  settings written to " + dir_.filePath("program/conf.ini"));
    })) << said.join('\n').toStdString();

    // A server emptied ends the connection it had.
    change({{"TCP_SERVER", ""}});
    // Saving an empty server must close the socket, untick the client's check box and take the key
    // out of the file. The comment "The KISS server" does not contain the key's name, so the last
    // search is not misled by it.
    EXPECT_TRUE(
        test::WaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_FALSE(window_->tcpClientCheck->isChecked());
    EXPECT_TRUE(status().contains("no TCP server configured")) << status().toStdString();
    EXPECT_FALSE(read("program/conf.ini").contains("TCP_SERVER"));
}

TEST_F(SettingsWindow, TheOtherSettingsTakeEffectWithoutARestart) {
    // Has to be running before the cases are built, because they copy its address.
    test::FakeInflux influx;
    ASSERT_TRUE(influx.start());
    struct Case {
        const char* what;
        std::map<std::string, QString> values;
        // Asks the running window whether the setting has arrived; it is called right after the
        // save, without waiting.
        std::function<bool(MainWindow&)> applied;
    };
    const QString logs = dir_.filePath("logs2");
    const QString snaps = dir_.filePath("snaps/");
    // The cases run in order on one window and build on each other: the button is hidden and then
    // shown again, and the last case takes away the InfluxDB server the one before it set up.
    const Case cases[] = {
        {"the snapshot button hidden",
         {{"SCREENSHOT", "NO"}},
         [](MainWindow& w) { return !w.snapshotButton->isVisible(); }},
        {"the snapshot button shown again",
         {{"SCREENSHOT", "YES"}},
         [](MainWindow& w) { return w.snapshotButton->isVisible(); }},
        {"reconnecting",
         {{"TCP_RECONNECT", "YES"}},
         [](MainWindow& w) { return w.kissClient->reconnect(); }},
        {"the largest input",
         {{"MAX_INPUT_BYTES", "4096"}},
         [](MainWindow& w) { return w.view().maxInputBytes == 4096; }},
        {"the day logs' folder",
         {{"LOG_PATH", logs}},
         [&](MainWindow& w) {
             // The path must reach both places that hold it: the window's settings and the day log
             // already in use.
             return w.view().logFolder == logs.toStdString() && w.live().dayLog().folder() == logs;
         }},
        {"the snapshot folder",
         {{"IMAGE_PATH", snaps}},
         [&](MainWindow& w) { return w.view().imagePath == snaps.toStdString(); }},
        {"an InfluxDB server",
         {{"INFLUX_URL", influx.url()}, {"INFLUX_DB", "xw3"}},
         [](MainWindow& w) { return w.influx() != nullptr; }},
        {"no InfluxDB server",
         {{"INFLUX_URL", ""}, {"INFLUX_DB", ""}},
         [](MainWindow& w) { return w.influx() == nullptr; }},
    };
    ASSERT_TRUE(QDir().mkpath(logs));
    open("# mine\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        change(c.values);
        EXPECT_TRUE(c.applied(*window_)) << status().toStdString();
    }
}

// Sends one beacon with sharing on and one with sharing off, then switches sharing on again and
// expects the second to follow.
TEST_F(SettingsWindow, SharingWithSatnogsIsSwitchedOnAndOffWithoutARestart) {
    test::HttpStandIn http;
    QTcpServer kiss;
    ASSERT_TRUE(http.listen());
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost));
    open("SIDS=NO\nCALLSIGN=pa3xyz\nLOCATOR=jo21qa\nSIDS_URL=" + http.url().toEncoded() +
         "\nTCP_SERVER=127.0.0.1\nTCP_PORT=" + QByteArray::number(kiss.serverPort()) + "\n");
    // With SIDS=NO there is no uploader object at all, not an idle one.
    EXPECT_EQ(window_->sids(), nullptr);
    window_->findChild<QCheckBox*>("Check5")->click();
    std::unique_ptr<QTcpSocket> peer(accept(kiss));
    ASSERT_NE(peer, nullptr);
    // Writes from the server's side, so the frame reaches the window the way a KISS server's data
    // would.
    const auto send = [&](std::uint8_t seed) {
        const Bytes frame = test::KissFrame(test::Xw3Beacon(seed));
        peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        peer->flush();
    };

    change({{"SIDS", "YES"}});
    ASSERT_NE(window_->sids(), nullptr);
    send(1);
    ASSERT_TRUE(test::WaitFor([&] { return http.stored.size() == 1u; }, 10000));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            return window_->satnogsIndicator->text() == "SatNOGS: 1 sent, 0 waiting, 0 set aside";
        },
        5000))
        << window_->satnogsIndicator->text().toStdString();

    change({{"SIDS", "NO"}});
    EXPECT_EQ(window_->sids(), nullptr);
    EXPECT_EQ(window_->satnogsIndicator->text(), "");
    // The key is matched at the start of a line, either after a line break or at the start of the
    // file, so a longer key ending in SIDS cannot pass for it.
    EXPECT_TRUE(read("program/conf.ini").contains("\nSIDS=NO\n") ||
                read("program/conf.ini").startsWith("SIDS=NO\n"));
    // On again: what came meanwhile is sent from the log, as after a restart.
    send(2);
    // Reception goes on while sharing is off. The frame must be in the store before sharing
    // returns, or it would arrive as a live frame and not as one left over.
    ASSERT_TRUE(test::WaitFor([&] { return window_->state().store.count() == 2; }, 10000));
    change({{"SIDS", "YES"}});
    // Two in all: the first beacon from before and the one that came while sharing was off.
    ASSERT_TRUE(test::WaitFor([&] { return http.stored.size() == 2u; }, 10000));
}

TEST_F(SettingsWindow, WithoutAConfIniTheUsersOwnIsWrittenAndSaid) {
    open();
    change({{"TCP_PORT", "8100"}});
    const QString own = dir_.filePath("home/.config/orvanta/conf.ini");
    // Only the changed key is written; keys left at their defaults stay out of the new file.
    EXPECT_EQ(read("home/.config/orvanta/conf.ini"), "TCP_PORT=8100\n");
    EXPECT_TRUE(status().startsWith("settings written to " + own)) << status().toStdString();
    EXPECT_EQ(window_->kissClient->port(), 8100);
    // The window must adopt the new file as its configuration.
    EXPECT_EQ(window_->view().configPath, own.toStdString());
    // The dialog shows what is now in effect.
    EXPECT_EQ(qobject_cast<QLineEdit*>(settings()->field("TCP_PORT"))->text(), "8100");
}

TEST_F(SettingsWindow, WhenNoConfIniCanBeWrittenTheDialogSaysSoAndNothingChanges) {
    // An ordinary file stands where a folder is needed, so nothing can be created below it. This
    // fails even for a user with full rights, which a write-protected folder might not.
    write("blocked", "a file where the settings folder should be");
    // Must be set before open(), which copies vars_. It takes the place of .config in the home
    // folder.
    vars_["XDG_CONFIG_HOME"] = dir_.filePath("blocked/config").toStdString();
    open();
    SettingsDialog* dialog = settings();
    set(dialog, "TCP_PORT", "8100");
    save(dialog);
    EXPECT_TRUE(dialog->isVisible());
    const QString said = dialog->findChild<QLabel*>("SettingsProblem")->text();
    EXPECT_TRUE(said.startsWith("cannot write " + dir_.filePath("blocked/config/orvanta/conf.ini")))
        << said.toStdString();
    EXPECT_TRUE(said.endsWith("; nothing was written")) << said.toStdString();
    // Port 0 is what the client had without a conf.ini; the 8100 typed in must not reach it when
    // writing fails.
    EXPECT_EQ(window_->kissClient->port(), 0);
}

TEST_F(SettingsWindow, WhatAnEarlierVersionKeptIsMovedIntoTheOneFolderAndUsed) {
    // The old and new folders differ only in the capital O, so the test needs a file system that
    // tells the two apart.
    write("home/.config/Orvanta/Orvanta.conf", "[analysis]\ngapMinutes=45\n");
    write("home/.config/Orvanta/conf.ini", "TCP_PORT=8123\n");
    open();
    // Both moves must be reported in the same status text, since nothing happens between the two
    // checks.
    EXPECT_TRUE(status().contains("moved " + dir_.filePath("home/.config/Orvanta/conf.ini") +
                                  " to " + dir_.filePath("home/.config/orvanta/conf.ini")))
        << status().toStdString();
    EXPECT_TRUE(status().contains("moved " + dir_.filePath("home/.config/Orvanta/Orvanta.conf") +
                                  " to " + dir_.filePath("home/.config/orvanta/window.ini")));
    // The old folder itself must go as well, not only its files.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("home/.config/Orvanta")));
    EXPECT_EQ(window_->kissClient->port(), 8123);
    AnalysisWindow* analysis = window_->analysis();
    // The 45 comes from the old file, which shows that the moved settings are read at this first
    // start and not only at the next.
    EXPECT_EQ(analysis->Gap1->value(), 45);
    analysis->setGapMinutes(50);
    analysis->close();
    // Read after the analysis window is closed; the new value must be in the moved file by then.
    EXPECT_TRUE(read("home/.config/orvanta/window.ini").contains("gapMinutes=50"));
}

} // namespace
} // namespace orvanta
