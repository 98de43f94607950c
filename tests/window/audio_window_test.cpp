/*
 * Drives the main window through sound reception and recording import, with the sound card
 * replaced by generated samples. The fixture's open() builds a window whose openCapture hands out
 * a PlayedCapture, which plays the samples of the shared playing_ and reports them by signals from
 * the reception's thread. Tests fill playing_ before open(), click as a user would, and wait for
 * the window to show the outcome, since decoding and import finish after the click returns.
 * expectBeacons then compares a store with the recording, beacon by beacon, in both value and
 * time.
 */
#include "window/main_window.h"

#include "core/beacon_decoder.h"
#include "intake/file_import.h"
#include "support/event_wait.h"
#include "support/fake_clock.h"
#include "support/home_environment.h"
#include "support/recordings.h"
#include "window/messages_window.h"
#include "window/program_folder.h"
#include "window/scripted_dialogs.h"
#include "window/settings_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <memory>
#include <mutex>

namespace orvanta {
namespace {

using test::Record;
using test::Recording;

// What the replaced sound card plays: the samples in reads of a given size, each at the
// moment its last sample would have come from a card that started at start.
struct Playing {
    std::vector<float> samples;
    std::int64_t start = test::kNoon;
    // Else the capture stays open once the samples are played, as a card does.
    bool endOfInput = false;
    // Why the device cannot be opened; empty when it can.
    std::string failure;
};

// Lives on the reception's thread, whose event loop plays the samples a read at a time.
class PlayedCapture final : public SoundCapture {
public:
    PlayedCapture(std::shared_ptr<const Playing> playing, int rate)
        : playing_(std::move(playing)), rate_(rate) {}

    int sampleRate() const override { return rate_; }
    bool start(std::string& reason) override {
        // A failed start creates no timer, so neither samplesRead nor ended follows; the reason is
        // all that the caller gets.
        if (!playing_->failure.empty()) {
            reason = playing_->failure;
            return false;
        }
        // Created here rather than in the constructor, so the timer belongs to the thread that
        // calls start(); as a child of the capture it goes when the capture does.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            const std::vector<float>& s = playing_->samples;
            // The last read is short: 10000 samples come as 4096, 4096 and 1808. With no samples
            // at all n is 0, no read is emitted, and the end is reached on the first tick.
            const std::size_t n = std::min(kRead, s.size() - at_);
            if (n > 0) {
                // Advanced before the signal, because the time sent is that of the read's last
                // sample. At 48000 Hz the first read ends 4096 * 1000 / 48000 = 85.3 ms in and is
                // stamped start + 85. The time is derived from the total played, so rounding does
                // not add up over the reads.
                at_ += n;
                emit samplesRead(std::span(s).subspan(at_ - n, n),
                                 playing_->start +
                                     std::llround(static_cast<double>(at_) * 1000 / rate_));
            }
            // Tested in the same tick as the last read, so ended comes after the final samples.
            // Stopping the timer keeps it from being emitted again.
            if (at_ == s.size()) {
                timer->stop();
                if (playing_->endOfInput) {
                    emit ended({});
                }
            }
        });
        // An interval of 0 plays the samples as fast as the event loop turns, not in real time,
        // and still returns to the loop between reads so that other events are handled.
        timer->start(0);
        return true;
    }

private:
    static constexpr std::size_t kRead = 4096;
    // Shared with the fixture and read on the reception's thread without a lock, so a test must
    // not change it while a capture is running.
    std::shared_ptr<const Playing> playing_;
    int rate_;
    std::size_t at_ = 0;
};

class AudioWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void open(const QByteArray& conf) {
        WindowEnvironment env = test::ProgramIn(dir_.path(), conf);
        env.dialogs = &dialogs_;
        env.clock = &clock_;
        env.converter = "orvanta-test-no-such-converter";
        env.analysisSettings = dir_.filePath("settings.ini");
        // Records the device and rate asked for before any attempt to start, so a device that then
        // fails to open is listed in opened_ too. The lock is needed because the test's thread
        // reads the list while the reception may be adding to it.
        env.openCapture = [this](const std::string& device, int rate, const Clock&) {
            const std::lock_guard lock(mutex_);
            opened_.push_back({device, rate});
            return std::make_unique<PlayedCapture>(playing_, rate);
        };
        window_ = std::make_unique<MainWindow>(state_, env);
        window_->show();
    }
    QString logFolder() const { return dir_.filePath("home/.local/share/orvanta/logs"); }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::pair<std::string, int>> opened() {
        const std::lock_guard lock(mutex_);
        return opened_;
    }
    QString status() const { return window_->statusLine->toolTip(); }

    // The beacons in the store from first on are r's, each received at start plus the end of
    // its closing flag.
    void expectBeacons(const RecordStore& store, const Recording& r, std::int64_t start) {
        // An exact count, so leftovers from an earlier import fail here as well as missing
        // beacons. It also ends the helper before the loop asks for a record that is not there.
        ASSERT_EQ(store.count(), static_cast<int>(r.beacons.size()));
        for (std::size_t i = 0; i < r.beacons.size(); ++i) {
            // Records are numbered from 1, the recording's beacons from 0.
            const TelemetryRecord& got = store.record(1 + static_cast<int>(i));
            EXPECT_EQ(got.Value, DecodeBeacon(r.beacons[i], {}).Value) << "#" << i;
            ASSERT_TRUE(got.RxUtcMs) << "#" << i;
            // ends holds sample positions: a flag that closes at sample 24000 of a 48000 Hz
            // recording is due 500 ms after start. The tolerance of 1 ms takes up the rounding to
            // whole milliseconds.
            EXPECT_NEAR(static_cast<double>(*got.RxUtcMs),
                        static_cast<double>(start) + r.ends[i] * 1000 / r.rate, 1.0)
                << "#" << i;
        }
    }

    QTemporaryDir dir_;
    test::FakeClock clock_;
    test::ScriptedDialogs dialogs_;
    SharedState state_;
    std::shared_ptr<Playing> playing_ = std::make_shared<Playing>();
    std::mutex mutex_;
    std::vector<std::pair<std::string, int>> opened_;
    // Declared last so that it is destroyed first: the window holds pointers or references to the
    // dialogs, the clock and the state, and its capture factory uses mutex_ and opened_.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(AudioWindow, SoundCardFramesGoToTheStoreAndTheDayLogWithTheirCountsAndLevel) {
    const Recording r = Record(48000);
    playing_->samples = r.samples;
    open("AUDIO_DEVICE=plughw:1,0\n");
    QCheckBox* box = window_->soundCardCheck;
    EXPECT_EQ(box->text(), "Sound card");
    EXPECT_EQ(window_->soundLevel->value(), 0);
    box->click();
    // Foreign frames are counted by the window but make no record in the store, where
    // expectBeacons looks for the beacons alone.
    const int frames = static_cast<int>(r.beacons.size()) + r.foreign;
    const QString counts = QString("%1 frames, 0 FCS failures").arg(frames);
    // The capture stays open after its samples, so no end is signalled; the full count in the
    // label is what tells that decoding has caught up.
    ASSERT_TRUE(test::WaitFor([&] { return window_->soundCounts->text() == counts; }))
        << window_->soundCounts->text().toStdString();
    EXPECT_EQ(opened(), (std::vector<std::pair<std::string, int>>{{"plughw:1,0", 48000}}));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window_->messages().lines().join('\n').contains(
        "Sound card: receiving from plughw:1,0 at 48000 Hz"));
    expectBeacons(state_.store, r, playing_->start);
    // The modulator's amplitude of 0.4 lies some 10 dB below full scale.
    EXPECT_GT(window_->soundLevel->value(), 50);
    EXPECT_LT(window_->soundLevel->value(), 100);
    EXPECT_TRUE(window_->soundLevel->toolTip().endsWith(" dBFS"));

    // Every frame in the day's log, the other stations' too, as the KISS client's are.
    const QStringList logs = QDir(logFolder()).entryList({"*_xw3.kss"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    // Read back into a store of its own, so the log is checked apart from what the live reception
    // stored, times included.
    RecordStore logged;
    std::string reason;
    const auto read =
        ImportKissFile(logged, QDir(logFolder()).filePath(logs[0]).toStdString(), reason);
    ASSERT_TRUE(read) << reason;
    EXPECT_EQ(read->beacons, static_cast<int>(r.beacons.size()));
    expectBeacons(logged, r, playing_->start);

    // Unticking drops the level to 0 but leaves the counts of the finished reception on show.
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(window_->soundLevel->value(), 0);
    EXPECT_EQ(window_->soundCounts->text(), counts);
}

TEST_F(AudioWindow, AReceptionThatEndsIsSaidAndItsBoxUnticked) {
    struct Case {
        const char* what;
        std::string failure;
        bool endOfInput;
        const char* said;
    };
    const Case cases[] = {
        {"a device that cannot be opened", "No such file or directory", false,
         "Sound card: hw:9,0: No such file or directory"},
        {"an input that ends", "", true, "Sound card: hw:9,0 ended"},
    };
    const Recording r = Record(48000, 0.15, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        playing_->samples = r.samples;
        playing_->failure = c.failure;
        playing_->endOfInput = c.endOfInput;
        // The state outlives the windows of this loop, so the store is emptied for the count below
        // to belong to this case.
        state_.store.reset();
        open("AUDIO_DEVICE=hw:9,0\n");
        window_->soundCardCheck->click();
        // Nobody clicks a second time: the window itself must untick the box when the reception
        // fails or ends.
        ASSERT_TRUE(test::WaitFor([&] { return !window_->soundCardCheck->isChecked(); }));
        EXPECT_EQ(status(), c.said);
        EXPECT_TRUE(window_->messages().lines().back().endsWith(c.said));
        // What came before the end is kept.
        EXPECT_EQ(state_.store.count(), c.failure.empty() ? static_cast<int>(r.beacons.size()) : 0);
        // Destroyed before the next round changes playing_. Left to open(), the old window would
        // also still exist while the new one is built on the same state.
        window_.reset();
    }
}

TEST_F(AudioWindow, ReceptionFollowsTheDeviceThatTheSettingsName) {
    playing_->samples = Record(48000).samples;
    open("");
    // Goes through the real dialog, found by object name once the action has returned, and saves
    // it, so the new device takes the same path as a user's change.
    const auto changeDevice = [&](const QString& device) {
        window_->settingsAction->trigger();
        auto* dialog = window_->findChild<SettingsDialog*>("SettingsDialog");
        ASSERT_NE(dialog, nullptr);
        qobject_cast<QLineEdit*>(dialog->field("AUDIO_DEVICE"))->setText(device);
        dialog->findChild<QDialogButtonBox*>("SettingsButtons")
            ->button(QDialogButtonBox::Save)
            ->click();
    };
    using Opened = std::vector<std::pair<std::string, int>>;
    window_->soundCardCheck->click();
    ASSERT_TRUE(test::WaitFor([&] { return opened().size() == 1; }));
    EXPECT_EQ(opened(), (Opened{{"default", 48000}}));

    // The box is still ticked, so saving must reopen the reception on the new device without
    // another click.
    changeDevice("hw:2,0");
    ASSERT_TRUE(test::WaitFor([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened().back().first, "hw:2,0");
    EXPECT_TRUE(window_->soundCardCheck->isChecked());

    // Unticked, a new device waits for the next tick.
    window_->soundCardCheck->click();
    changeDevice("hw:3,0");
    EXPECT_EQ(opened().size(), 2U);
    window_->soundCardCheck->click();
    ASSERT_TRUE(test::WaitFor([&] { return opened().size() == 3; }));
    EXPECT_EQ(opened().back().first, "hw:3,0");
}

TEST_F(AudioWindow, ARecordingOpensIntoAFreshStoreAtItsTimes) {
    // A modification time with milliseconds, which the start keeps.
    constexpr std::int64_t kModified = 1700000000250;
    const Recording r = Record(48000, 0.15, false, 250e-6);
    const QString wav = dir_.filePath("pass.wav");
    ASSERT_TRUE(test::WriteSound(wav.toStdString(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, r));
    // Set after the file is written, since writing would change the time again. timeval takes
    // seconds and microseconds: 1700000000250 ms becomes 1700000000 s and 250 * 1000 = 250000 us.
    // The second entry is the modification time, the first the access time.
    const timeval times[2] = {{kModified / 1000, (kModified % 1000) * 1000},
                              {kModified / 1000, (kModified % 1000) * 1000}};
    ASSERT_EQ(::utimes(wav.toLocal8Bit().constData(), times), 0);
    // A minute, mostly silent: long enough that a Cancel comes while it is demodulated.
    Recording quiet = r;
    // Padding with zeros at the end leaves the beacons and their sample positions as they were, so
    // quiet can be compared with expectBeacons too.
    quiet.samples.resize(60 * 48000);
    const QString longOgg = dir_.filePath("satnogs_9000002_2024-05-01T10-20-30.ogg");
    ASSERT_TRUE(test::WriteSound(longOgg.toStdString(), SF_FORMAT_OGG | SF_FORMAT_VORBIS, quiet));
    open("");

    // A cancelled dialog changes nothing.
    window_->openRecordingAction->trigger();
    EXPECT_FALSE(window_->importing());
    ASSERT_EQ(dialogs_.filters.size(), 1);
    EXPECT_TRUE(dialogs_.filters[0].contains("*.wav *.flac *.ogg *.raw *.s16"));
    EXPECT_EQ(state_.store.count(), 0);

    EXPECT_EQ(window_->openRecordingAction->text().remove('&'), "Open recording...");
    dialogs_.answers.push_back({wav});
    window_->openRecordingAction->trigger();
    ASSERT_TRUE(window_->importing());
    EXPECT_FALSE(window_->openRecordingAction->isEnabled());
    ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }));
    // A file's modification time marks the end of the recording, so its start lies one length
    // earlier: 96000 samples would take off 2000 ms.
    const std::int64_t start =
        kModified - static_cast<std::int64_t>(r.samples.size()) * 1000 / 48000;
    expectBeacons(state_.store, r, start);
    EXPECT_TRUE(window_->openRecordingAction->isEnabled());
    const int frames = static_cast<int>(r.beacons.size()) + r.foreign;
    EXPECT_TRUE(status().contains(wav + ": " + QString::number(frames) + " frames found, 0 FCS"))
        << status().toStdString();
    EXPECT_TRUE(status().contains("its modification time less its length"));

    // A decode cancelled in the middle changes nothing either.
    dialogs_.answers.push_back({longOgg});
    window_->openRecordingAction->trigger();
    ASSERT_TRUE(window_->importing());
    window_->importCancel->click();
    ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }));
    EXPECT_EQ(status(), "import cancelled; nothing changed");
    // Still the first recording's beacons: the cancelled decode must not have touched the store.
    expectBeacons(state_.store, r, start);

    // Uncancelled, the SatNOGS name gives its start.
    dialogs_.answers.push_back({longOgg});
    window_->openRecordingAction->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }));
    // 1714558830000 is 2024-05-01 10:20:30 UTC in milliseconds, the time in the file's name; the
    // modification time plays no part.
    expectBeacons(state_.store, quiet, 1714558830000);

    // Dropped or named on the command line, and again from the recent files, a recording is
    // demodulated too.
    window_->importFiles({wav});
    ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }));
    expectBeacons(state_.store, r, start);
    const QList<QAction*> recent = window_->recentFilesMenu->actions();
    // The newest comes first and a file opened twice is listed once, so the WAV just imported is
    // at 0 and the Ogg file at 1.
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[1]->text(), QDir::toNativeSeparators(longOgg));
    recent[1]->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return !window_->importing(); }));
    expectBeacons(state_.store, quiet, 1714558830000);
}

} // namespace
} // namespace orvanta
