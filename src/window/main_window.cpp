/*
 * Ties the main window's controls to the receiving station, the shared record store and the
 * secondary windows. Live batches from the session end up in the store, whose signals lead to
 * recordsAppended; this moves the record scroll bar, and the bar's value picks the record shown
 * and the chart row marked. Settings are applied once the controls are connected, and applyConfig
 * compares them with those in force so that what did not change keeps running. Key presses, drags
 * and right clicks pass an application-wide event filter before the widgets get them. News worth
 * keeping goes through tell, passing news through setStatus.
 */
#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "core/channel_table.h"
#include "core/config.h"
#include "core/data_folders.h"
#include "core/record_text.h"
#include "core/station.h"
#include "core/value_text.h"
#include "intake/live_session.h"
#include "station/decode_tool.h"
#include "station/fetch_mode.h"
#include "station/live_station.h"
#include "uplink/sids_request.h"
#include "uplink/sids_uploader.h"
#include "window/analysis_window.h"
#include "window/connection_state.h"
#include "window/import_job.h"
#include "window/info_window.h"
#include "window/messages_window.h"
#include "window/recent_files.h"
#include "window/sky_plot_window.h"
#include "window/station_orbit.h"
#include "window/store_signals.h"
#include "window/window_look.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

namespace orvanta {
namespace {

// fromStdString reads the bytes as UTF-8, so paths and texts from the core must be in that
// encoding.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// The gaps in env are filled first, because what is built afterwards reads it. The order then
// matters: the controls and the message list, the station with its client, connectControls, and
// only then loadSettings, which uses them all.
MainWindow::MainWindow(SharedState& state, WindowEnvironment env, QWidget* parent)
    : QMainWindow(parent), state_(state), env_(std::move(env)) {
    setObjectName("Form1");
    if (env_.programFolder.isEmpty()) {
        env_.programFolder = QCoreApplication::applicationDirPath();
    }
    // ownDialogs_ holds the fallback; env_.dialogs stays a plain pointer, so later code need not
    // know who owns the dialogs.
    if (env_.dialogs == nullptr) {
        ownDialogs_ = std::make_unique<QtDialogs>();
        env_.dialogs = ownDialogs_.get();
    }
    if (env_.clock == nullptr) {
        env_.clock = &DefaultClock();
    }
    if (env_.analysisSettings.isEmpty()) {
        env_.analysisSettings = Q(WindowSettingsPath(env_.environment));
    }
    recentFiles_ = std::make_unique<RecentFiles>(env_.analysisSettings);
    decimalSeparator_ = LocaleDecimalSeparator();
    messages_ = new MessageList(*env_.clock, this);

    setWindowTitle("Orvanta (Quenlor)");
    setWindowIcon(OrvantaIcon());
    buildLayout();
    // loadSettings names the day logs' folder.
    station_ = new LiveStation(QString(), *env_.clock, this);
    live_ = &station_->session();
    station_->feedStore(&state_.store);
    auto* news = new StoreSignals(state_.store, this);
    connect(news, &StoreSignals::appended, this, &MainWindow::recordsAppended);
    kissClient = &live_->client();
    // The control's name, for the accessibility tree; below the window it has none.
    kissClient->setObjectName("Winsock1");
    soundCard_ = new SoundCardReception(*live_, *env_.clock, env_.openCapture, this);
    connectControls();
    showRecentFiles();
    setAcceptDrops(true);
    // Set on the application, so that input to any child comes to eventFilter. Events of the other
    // windows come too; takeKey and takeDrag tell them apart by window().
    qApp->installEventFilter(this);

    loadSettings();
    // The default size once the texts are in; the chart gives up room only when made smaller.
    ensurePolished();
    // Room too for the chart's title, which the first import gives it.
    const int title = chartFrame->title().isEmpty() ? QFontMetrics(chartFrame->font()).height() : 0;
    resize(sizeHint() + QSize(0, title));
    // Halved only after the resize, since the size hint is to count the full minimum: a chart with
    // a minimum of 300 pixels opens with that room and may then shrink to 150.
    chart->setMinimumSize(chart->minimumSize() / 2);
}

// The info, messages and analysis windows are created without a parent, so Qt does not delete them
// along with this one. A window that was not opened is null, and deleting null does nothing.
MainWindow::~MainWindow() {
    endImport();
    // Its last frames go to the session, which goes before it.
    soundCard_->stop();
    // Removed before the windows are deleted, so that events sent while they go do not reach a
    // main window under destruction.
    qApp->removeEventFilter(this);
    delete info_;
    delete analysis_;
    delete messagesWindow_;
    delete skyPlot_;
}

// Runs once, after soundCard_ and kissClient are set. The boxes are connected by clicked and not
// by toggled: a setChecked from code, as in reconnectNow, then does not run the slot as if the
// user had clicked.
void MainWindow::connectControls() {
    connect(tcpClientCheck, &QCheckBox::clicked, this, &MainWindow::toggleConnection);
    connect(soundCardCheck, &QCheckBox::clicked, this, &MainWindow::toggleSoundCard);
    connect(soundCard_, &SoundCardReception::countsChanged, this, &MainWindow::showSoundCounts);
    connect(soundCard_, &SoundCardReception::opened, this, [this] {
        tell(QString("Sound card: receiving from %1 at %2 Hz")
                 .arg(QString::fromStdString(soundCard_->device()))
                 .arg(SoundCardReception::kSampleRate));
    });
    connect(soundCard_, &SoundCardReception::ended, this, &MainWindow::soundCardEnded);
    connect(soundCard_, &SoundCardReception::problem, this,
            [this](const QString& text) { tell("Sound card: " + text); });
    connect(openRecordingAction, &QAction::triggered, this, &MainWindow::openRecording);
    for (int ch = 0; ch < kChannelCount; ++ch) {
        QRadioButton* option = channelSelectors[static_cast<std::size_t>(ch)];
        option->installEventFilter(this);
        // ch is captured by value, so each selector keeps its own channel number after the loop.
        connect(option, &QRadioButton::clicked, this, [this, ch] { selectChannel(ch); });
    }
    connect(barsCheck, &QCheckBox::clicked, this, &MainWindow::toggleBars);
    connect(importCancel, &QPushButton::clicked, this, &MainWindow::cancelImport);
    connect(snapshotButton, &QPushButton::clicked, this, &MainWindow::takeSnapshot);
    // valueChanged comes only when the value really changes; code that needs the record shown
    // again at the same value has to call the slot itself, as recordsAppended does.
    connect(recordScroll, &QScrollBar::valueChanged, this, &MainWindow::showRecordAtScroll);
    // A click in the chart goes to its record as scrolling there would.
    connect(chart, &ChannelChart::rowClicked, recordScroll, &QScrollBar::setValue);
    // The lamp shows the server's name for a second after start, then follows the client.
    connectionStateDelay->setSingleShot(true);
    connect(connectionStateDelay, &QTimer::timeout, this, &MainWindow::showConnectionState);
    connect(kissClient, &KissClient::stateChanged, this, [this](KissClient::State state) {
        // Until showConnectionState has run, this handler leaves both the label and the lamp's
        // colour alone.
        if (stateShown_) {
            connectionState->setText(connectionStateText());
        }
        const QString server = kissServer();
        if (state == KissClient::State::Connected) {
            // The old reason is dropped here, so that a later loss without an error reads "closed"
            // in showNextTry and not the reason of an earlier failure.
            connectionProblem_.clear();
            tell("TCP: connected to " + server);
        } else if (state == KissClient::State::PeerClosed) {
            tell("TCP: " + server + " closed the connection");
        }
        // Reconnecting by hand is offered only with a host set and no attempt or connection under
        // way: Failed with a host enables the action, ResolvingHost disables it.
        const bool trying = state == KissClient::State::Connected ||
                            state == KissClient::State::Connecting ||
                            state == KissClient::State::ResolvingHost;
        reconnectNowAction->setEnabled(!kissClient->host().isEmpty() && !trying);
        // The three states left out keep the present tool tip, which may hold the failure's reason
        // or the time of the next try.
        if (state != KissClient::State::Failed && state != KissClient::State::PeerClosed &&
            state != KissClient::State::Closed) {
            connectionLamp->setToolTip(
                state == KissClient::State::Connected ? "connected to " + server : QString());
            connectionState->setToolTip(connectionLamp->toolTip());
        }
    });
    connect(kissClient, &KissClient::connectionError, this,
            [this] { showConnectionProblem(kissClient->errorReason()); });
    connect(kissClient, &KissClient::reconnectScheduled, this, &MainWindow::showNextTry);
    connect(reconnectNowAction, &QAction::triggered, this, &MainWindow::reconnectNow);
    connect(messagesAction, &QAction::triggered, this, &MainWindow::showMessages);
    connect(live_, &LiveSession::batchReceived, this, &MainWindow::takeLiveBatch);
    // Frames that waited for the log are written between reads too, and say so.
    connect(live_, &LiveSession::logRetried, this,
            [this](const DayLogResult& result) { tell(DayLogStatusText(result)); });
    connect(openKissFileAction, &QAction::triggered, this, &MainWindow::openKissFiles);
    connect(openSatnogsFileAction, &QAction::triggered, this, &MainWindow::openSatnogsFiles);
    connect(fetchNetworkAction, &QAction::triggered, this, &MainWindow::fetchFromSatnogsDb);
    connect(settingsAction, &QAction::triggered, this, &MainWindow::showSettings);
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(writeCsvAction, &QAction::triggered, this, &MainWindow::writeCsvExport);
    connect(writeTlmAction, &QAction::triggered, this, &MainWindow::writeTlmReport);
    connect(saveCsvAsAction, &QAction::triggered, this, &MainWindow::saveCsvAs);
    connect(saveReportAsAction, &QAction::triggered, this, &MainWindow::saveReportAs);
    connect(saveSnapshotAsAction, &QAction::triggered, this, &MainWindow::saveSnapshotAs);
    connect(infoAction, &QAction::triggered, this, &MainWindow::showInfo);
    connect(analysisAction, &QAction::triggered, this, &MainWindow::showAnalysis);
    connect(updateElementsAction, &QAction::triggered, this, &MainWindow::updateOrbitalElements);
    connect(skyPlotAction, &QAction::triggered, this, &MainWindow::showSkyPlot);
    connect(nextPassTimer_, &QTimer::timeout, this, &MainWindow::showNextPass);
}

// Earlier settings are moved before ConfigFilePath is asked, so what was moved is in place when
// conf.ini is looked for and read.
void MainWindow::loadSettings() {
    setChannelCaptions();
    const Environment& env = env_.environment;
    QStringList said;
    for (const std::string& moved : MoveEarlierSettings(env)) {
        said << Q(moved);
    }
    view_.configPath = ConfigFilePath(env_.programFolder.toStdString(), env);
    // Parsing an empty text gives a complete set of defaults. Its image path is passed on to the
    // second parse, so a conf.ini that names none still has the default snapshot folder.
    Config config = ParseConfig({}, DefaultSnapshotFolder(env));
    QFile file(Q(view_.configPath));
    // Without conf.ini every setting keeps its default.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        config =
            ParseConfig(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                        config.imagePath);
        connectionState->setText(Q(config.target));
    }
    const QStringList problems = applyConfig(config);
    // What was moved and what keeps a setting from working are kept; the folders are not news.
    said << (problems.isEmpty() ? foldersText() : problems.join("; "));
    // said holds the folders or the problems as its last entry, so a second entry means something
    // was moved. One move without problems gives size 2 and is kept; no move and no problem gives
    // 1 and only passes through the status line.
    if (said.size() > 1 || !problems.isEmpty()) {
        tell(said.join("; "));
    } else {
        setStatus(said.join("; "));
    }
    connectionStateDelay->start();
}

// Applies all of config even when parts of it fail, and returns the failures as texts for the
// caller to show. Each connection has its own test for a change. A null config_, as on the first
// call, counts as changed for the uploads and Influx.
QStringList MainWindow::applyConfig(const Config& config) {
    const Environment& env = env_.environment;
    QStringList problems;
    for (const std::string& p : config.problems) {
        problems << Q(p);
    }
    view_.imagePath = config.imagePath;
    const QString host = Q(config.host.value_or(std::string()));
    // A missing port becomes 0, which toggleConnection and reconnectNow take for no server, just
    // like an empty host.
    const auto port = static_cast<quint16>(config.port.value_or(0));
    // Compared before setServer, after which the client would already hold the new values and no
    // change could be seen.
    const bool serverChanged = host != kissClient->host() || port != kissClient->port();
    kissClient->setServer(host, port);
    kissClient->setReconnect(config.reconnect);
    snapshotButton->setVisible(config.screenshotButton);
    view_.maxInputBytes = config.maxInputBytes.value_or(kDefaultMaxInputBytes);
    const std::string logFolder = config.logPath.value_or(DefaultLogFolder(env));
    const bool logsMoved = logFolder != view_.logFolder;
    view_.logFolder = logFolder;
    live_->setLogFolder(Q(view_.logFolder));
    recentFiles_->setFirstFolder(Q(view_.logFolder));
    // Only the default folders are made: a LOG_PATH that is missing may be a disk not mounted,
    // and its frames wait for it rather than fill the empty mount point.
    if (!config.logPath) {
        QDir().mkpath(Q(view_.logFolder));
    } else if (!QFileInfo(Q(*config.logPath)).isDir()) {
        problems << "conf.ini: LOG_PATH " + Q(*config.logPath) +
                        " is not a folder; frames wait in memory until it is one";
    }
    // A snapshot folder other than the default is not created here.
    if (const std::string defaultSnapshots = DefaultSnapshotFolder(env);
        view_.imagePath == defaultSnapshots) {
        QDir().mkpath(Q(defaultSnapshots));
    }
    // With the box unticked, the new server just waits for the next click. When host or port is
    // missing, the box is cleared so that it does not stand for a connection that was closed.
    if (serverChanged && tcpClientCheck->isChecked()) {
        // The connection the user asked for follows the server.
        kissClient->close();
        if (host.isEmpty() || port == 0) {
            tcpClientCheck->setChecked(false);
            problems << "no TCP server configured in conf.ini";
        } else {
            kissClient->connectToServer();
        }
    }
    // No device and the name "default" compare equal, so changing one into the other in conf.ini
    // does not interrupt reception.
    const std::string audioDevice = config.audioDevice.value_or("default");
    if (audioDevice != audioDevice_) {
        audioDevice_ = audioDevice;
        // Reception the user asked for follows the device.
        if (soundCard_->running()) {
            soundCard_->start(audioDevice_);
        }
    }
    // The upload's lock and cursors go beside the logs it sends.
    if (!config_ || logsMoved || config.sids != config_->sids) {
        // The old upload is stopped before startSids sets up another. The indicator is emptied
        // here because startSids leaves it alone when it finds neither a station nor a problem.
        station_->stopSharing();
        satnogsIndicator->clear();
        satnogsIndicator->setToolTip(QString());
        if (const QString problem = startSids(config.sids); !problem.isEmpty()) {
            problems << problem;
        }
    }
    // std::tie makes tuples of references, compared while both configs are alive. The callsign
    // belongs to the keys because startInflux tags the points with a station made from the config.
    const auto influxKeys = [](const Config& c) {
        return std::tie(c.influxUrl, c.influxDb, c.influxUser, c.influxPassword, c.sids.callsign);
    };
    if (!config_ || influxKeys(config) != influxKeys(*config_)) {
        station_->stopInflux();
        if (const QString problem = startInflux(config); !problem.isEmpty()) {
            problems << problem;
        }
    }
    // Replaced only after the comparisons above, which need the previous settings.
    config_ = std::make_unique<Config>(config);
    loadOrbit(config);
    return problems;
}

// The file is looked for on each call, so "(none yet)" disappears once conf.ini exists.
QString MainWindow::foldersText() const {
    const bool haveConfig = QFileInfo(Q(view_.configPath)).isFile();
    return "day logs: " + QDir::toNativeSeparators(Q(view_.logFolder)) +
           "; snapshots: " + QDir::toNativeSeparators(Q(view_.imagePath)) +
           "; settings: " + QDir::toNativeSeparators(Q(view_.configPath)) +
           (haveConfig ? "" : " (none yet)");
}

// Returns an empty text when sending has started without a problem, and also when there is no
// station and nothing to complain about. Anything else comes back as text for the caller's list of
// problems. An earlier uploader has to be stopped first, as applyConfig does.
QString MainWindow::startSids(const SidsConfig& config) {
    std::string problem;
    const std::optional<Station> station = SidsStation(config, problem);
    if (!station) {
        if (!problem.empty()) {
            satnogsIndicator->setText("SatNOGS: not configured");
            satnogsIndicator->setToolTip(Q(problem));
        }
        return Q(problem);
    }
    const QString url = config.url.empty() ? Q(std::string(kDefaultSidsUrl)) : Q(config.url);
    SidsUploader& sids = station_->shareWithSatnogs({*station, QUrl(url)});
    connect(&sids, &SidsUploader::changed, this, &MainWindow::showSids);
    const bool sending = sids.startLive();
    showSids();
    // Connected only after startLive: a problem of the start itself goes back as the return value
    // and would otherwise be told twice.
    connect(&sids, &SidsUploader::problem, this,
            [this](const QString& text) { tell("SatNOGS: " + text); });
    return !sending || !sids.lastProblem().isEmpty() ? sids.statusText() : QString();
}

// No target and an empty problem means there is nothing to feed and nothing to report. The target
// is moved into the station, so it must not be read after feedInflux.
QString MainWindow::startInflux(const Config& config) {
    std::string problem;
    std::optional<InfluxTarget> target = ConfigInfluxTarget(config, env_.environment, problem);
    if (!target) {
        return Q(problem);
    }
    station_->tagPoints(InfluxTagValue(DefaultStation(config)));
    station_->feedInflux(std::move(*target));
    connect(station_->influx(), &InfluxWriter::report, this, &MainWindow::tell);
    return {};
}

SidsUploader* MainWindow::sids() {
    return station_->satnogs();
}

InfluxWriter* MainWindow::influx() {
    return station_->influx();
}

// Needs an existing uploader, so it is called only after shareWithSatnogs. The label gets the text
// cut to its present width, the tool tip all of it.
void MainWindow::showSids() {
    const QString text = sids()->statusText();
    satnogsIndicator->setToolTip(text);
    satnogsIndicator->setText(satnogsIndicator->fontMetrics().elidedText(
        text, Qt::ElideRight, satnogsIndicator->width()));
}

// A channel without a unit leaves its unit label untouched. selectChannel reads these labels, so
// captions and units have to be in before the first chart title is made.
void MainWindow::setChannelCaptions() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        channelSelectors[i]->setText(QString::fromUtf8(ChannelCaption(ch)));
        if (!ChannelUnit(ch).empty()) {
            unitLabels[i]->setText(QString::fromUtf8(ChannelUnit(ch)));
        }
    }
}

// Records count from 1, and 0 changes nothing. Any other number outside the store clears the boxes
// and unmarks the chart: with 5 records, 5 shows the last one, while 6 or -1 clears.
void MainWindow::showRecord(int n) {
    if (n == 0) {
        return;
    }
    shownRecord_ = n >= 1 && n <= state_.store.count() ? n : 0;
    chart->setMarkedRow(shownRecord_);
    if (shownRecord_ == 0) {
        // No valid record there: nothing of an older import may show.
        for (QLineEdit* box : valueBoxes) {
            box->clear();
            box->setToolTip(QString());
        }
        // This selector's tool tip carries the record's status flags, so it has to go with the
        // values.
        channelSelectors[10]->setToolTip(QString());
        transponderState->clear();
        obcTimestamp->clear();
        rxTimestamp->clear();
        return;
    }
    const RecordView view = MakeRecordView(state_.store.record(n), decimalSeparator_);
    channelSelectors[10]->setToolTip(Q(view.statusFlags));
    transponderState->setText(Q(view.transponder));
    for (std::size_t i = 0; i < valueBoxes.size(); ++i) {
        const QString value = Q(view.values[i]);
        valueBoxes[i]->setText(value);
        // setText leaves the cursor at the end, which would scroll a long value to its tail; at 0
        // its beginning is in view.
        valueBoxes[i]->setCursorPosition(0);
        // A date does not fit its narrow box; the tool tip shows all of it.
        const bool clipped =
            valueBoxes[i]->fontMetrics().horizontalAdvance(value) > valueBoxes[i]->width() - 6;
        // Of a box 80 pixels wide 74 count as room: a value of 75 pixels gets the tool tip, one of
        // 74 does not.
        valueBoxes[i]->setToolTip(clipped ? value : QString());
    }
    obcTimestamp->setText(Q(view.obcLine));
    rxTimestamp->setText(Q(view.rxLine));
}

// The total is the scroll bar's maximum, not the store's count, so the maximum has to be raised
// before this is called.
void MainWindow::showCounter() {
    recordCounter->setText(
        QString("#%1 / %2").arg(recordScroll->value()).arg(recordScroll->maximum()));
}

void MainWindow::showRecordAtScroll() {
    showCounter();
    showRecord(recordScroll->value());
}

// Serves left clicks, right clicks and the first chart. Title and highlight are set before
// anything is drawn, so they follow the selection even when the chart keeps its old content.
void MainWindow::selectChannel(int index) {
    view_.selectedChannel = index;
    const auto i = static_cast<std::size_t>(index);
    const QString unit = unitLabels[i]->text();
    chartFrame->setTitle(unit.isEmpty() ? channelSelectors[i]->text()
                                        : channelSelectors[i]->text() + " (" + unit + ")");
    showCounter();
    // All boxes are painted again, so the former highlight goes without anyone having to remember
    // where it was.
    for (std::size_t k = 0; k < valueBoxes.size(); ++k) {
        SetBase(valueBoxes[k], k == i ? kHighlight : QColor(Qt::white));
    }
    // Asking also uses up the press: this selection charts the group, the next plain click a
    // single channel again.
    if (takeFreshPress()) {
        const std::vector<int> group = ComparisonGroupOf(index);
        // A channel of no group draws nothing: the chart keeps what it showed.
        if (!group.empty()) {
            chart->chartGroup(state_.store, group);
            showScrollPosition();
        }
        return;
    }
    if (chart->chartOneChannel(state_.store, index,
                               barsCheck->isChecked() ? ChartStyle::Bars : ChartStyle::Line)) {
        showScrollPosition();
    }
}

// Charts the selected channel alone, so a group on view gives way to it.
void MainWindow::toggleBars() {
    if (chart->chartOneChannel(state_.store, view_.selectedChannel,
                               barsCheck->isChecked() ? ChartStyle::Bars : ChartStyle::Line)) {
        showScrollPosition();
    }
}

// Called after a chart is drawn, so that showRecord marks the current row in it. The counter stays
// as it is, since neither the value nor the maximum has changed.
void MainWindow::showScrollPosition() {
    showRecord(recordScroll->value());
}

void MainWindow::refreshChart() {
    chart->requestRefresh(state_.store);
}

// Both flags are cleared together, so one press serves one selection. With SHIFT held down over
// two clicks the first gets true and the second false, because takeKey does not count key repeats.
bool MainWindow::takeFreshPress() {
    const bool fresh = freshShift_ || freshRightButton_;
    freshShift_ = false;
    freshRightButton_ = false;
    return fresh;
}

namespace {

// The selector beside, above or below on the same tab: the grid is filled row by row. Null
// when there is none that way.
QRadioButton* NeighbourOnPage(QRadioButton* from, int key) {
    QList<QRadioButton*> grid =
        from->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    // findChildren does not go by position, so the selectors are sorted from top to bottom and,
    // within a row, from left to right.
    std::sort(grid.begin(), grid.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    // The number of different left edges is the number of columns. This holds only while the
    // selectors of a column are aligned to the pixel.
    QList<int> lefts;
    for (const QWidget* w : grid) {
        if (!lefts.contains(w->x())) {
            lefts << w->x();
        }
    }
    const qsizetype columns = std::max<qsizetype>(1, lefts.size());
    const qsizetype at = grid.indexOf(from);
    qsizetype to = at;
    // In a grid of 2 columns and 8 selectors, index 3 goes to 1 with Up, 5 with Down, 2 with Left
    // and 4 with Right. Left and Right thus run on over the ends of rows.
    switch (key) {
    case Qt::Key_Left:
        to = at - 1;
        break;
    case Qt::Key_Right:
        to = at + 1;
        break;
    case Qt::Key_Up:
        to = at - columns;
        break;
    case Qt::Key_Down:
        to = at + columns;
        break;
    default:
        break;
    }
    // Past either end there is no neighbour: with 2 columns, Up from index 1 gives -1 and so null.
    return to >= 0 && to < grid.size() && to != at ? grid[to] : nullptr;
}

// The record a key on the record scroll bar goes to, oldest on the left; Qt's own keys run
// backwards on a scroll bar.
std::optional<int> ScrollKeyTarget(const QScrollBar& bar, int key) {
    // The target may lie outside the range, as setValue limits it: from 25 Page Up goes to 15,
    // from 4 it asks for -6 and lands on the minimum.
    constexpr int kPage = 10;
    switch (key) {
    case Qt::Key_Left:
        return bar.value() - 1;
    case Qt::Key_Right:
        return bar.value() + 1;
    case Qt::Key_PageUp:
        return bar.value() - kPage;
    case Qt::Key_PageDown:
        return bar.value() + kPage;
    case Qt::Key_Home:
        return bar.minimum();
    case Qt::Key_End:
        return bar.maximum();
    // Without a target the key goes on to the scroll bar itself, Up and Down included.
    default:
        return std::nullopt;
    }
}

bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

// True means the key is used up, false passes it on to target. A null target stands for an object
// that is no widget. SHIFT is only noted and passed on, so it keeps its usual meaning for the
// widget in focus.
bool MainWindow::takeKey(QWidget* target, const QKeyEvent& key) {
    if (target == nullptr || target->window() != this) {
        // A SHIFT typed into a dialog or another program is meant for that one.
        return false;
    }
    // Arrows stay on the tab on view; Qt would walk the one group across both tabs.
    if (auto* option = qobject_cast<QRadioButton*>(target);
        option != nullptr && IsArrow(key.key())) {
        if (QRadioButton* next = NeighbourOnPage(option, key.key())) {
            // Focus alone would not chart the channel; click checks the selector and emits
            // clicked, which runs selectChannel.
            next->setFocus(Qt::TabFocusReason);
            next->click();
        }
        // Used up even at the grid's edge, or Qt would move on to another selector by its own
        // rules.
        return true;
    }
    // Ctrl+Tab comes with QTabWidget; Ctrl+PgDown and Ctrl+PgUp, as in other programs, not.
    if (key.modifiers() == Qt::ControlModifier &&
        (key.key() == Qt::Key_PageDown || key.key() == Qt::Key_PageUp)) {
        const int tabs = channelTabs->count();
        // One tab back is written as tabs - 1 forward, which keeps the sum from going negative:
        // with 2 tabs, Ctrl+PgUp on tab 0 gives (0 + 1) % 2 = 1.
        const int step = key.key() == Qt::Key_PageDown ? 1 : tabs - 1;
        channelTabs->setCurrentIndex((channelTabs->currentIndex() + step) % tabs);
        return true;
    }
    if (target == recordScroll) {
        if (const std::optional<int> to = ScrollKeyTarget(*recordScroll, key.key())) {
            recordScroll->setValue(*to);
            return true;
        }
    }
    // The flag outlasts the key's release and waits for the next takeFreshPress. Repeats of a held
    // key do not renew it.
    if (key.key() == Qt::Key_Shift && !key.isAutoRepeat() && isActiveWindow()) {
        freshShift_ = true;
    }
    return false;
}

// True ends the event here. Drags over the window itself are left to its own handlers; only those
// over its children are dealt with.
bool MainWindow::takeDrag(QWidget* target, QEvent* event) {
    if (target == nullptr || target == this || target->window() != this) {
        return false;
    }
    // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast fits all three
    // event types.
    auto* drag = static_cast<QDropEvent*>(event);
    if (drag->mimeData()->hasUrls()) {
        // Files dropped on a value box, the chart or anything else of the window import.
        if (event->type() == QEvent::Drop) {
            dropEvent(drag);
        } else if (!importing_) {
            // During an import a drag with files is still used up, but not accepted here.
            drag->acceptProposedAction();
        }
        return true;
    }
    // Value boxes show records; dropped text would go into the TLM report.
    if (qobject_cast<QLineEdit*>(target) != nullptr ||
        qobject_cast<QPlainTextEdit*>(target->parentWidget()) != nullptr) {
        // Drags over a QPlainTextEdit arrive at its viewport, hence the look at the parent widget
        // above.
        drag->ignore();
        return true;
    }
    return false;
}

// Called for the whole application's events, so it sorts by type before doing any work. Returning
// true keeps an event from its receiver; what is not taken goes on to the base class.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* target = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    if (event->type() == QEvent::KeyPress) {
        if (takeKey(target, *static_cast<QKeyEvent*>(event))) {
            return true;
        }
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
               event->type() == QEvent::Drop) {
        if (takeDrag(target, event)) {
            return true;
        }
    } else if (event->type() == QEvent::Resize && watched == statusLine) {
        // The status line follows the window's width; its tool tip keeps the whole text.
        setStatus(statusLine->toolTip());
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && watched->isWidgetType()) {
            // Set before selectChannel below, which reads it. A right click elsewhere leaves it
            // set until the next selection.
            freshRightButton_ = true;
            // A right-click selects a channel like a left one, and asks for its group.
            for (int ch = 0; ch < kChannelCount; ++ch) {
                if (watched == channelSelectors[static_cast<std::size_t>(ch)]) {
                    // setChecked emits no clicked, so selectChannel has to be called directly.
                    channelSelectors[static_cast<std::size_t>(ch)]->setChecked(true);
                    selectChannel(ch);
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Also colours the lamp, so that lamp and text come from the same state number. A state without a
// colour of its own keeps the last one.
QString MainWindow::connectionStateText() {
    const int number = ConnectionStateNumber(kissClient->state());
    if (const auto colour = ConnectionLampColour(number)) {
        connectionLamp->setStyleSheet(
            QString("background-color: rgb(%1, %2, %3); border: 1px solid black;")
                .arg(colour->red())
                .arg(colour->green())
                .arg(colour->blue()));
    }
    return ConnectionStateText(number);
}

// When clicked arrives, the box already shows its new state, so isChecked tells what the user
// wants.
void MainWindow::toggleConnection() {
    if (tcpClientCheck->isChecked()) {
        if (kissClient->host().isEmpty() || kissClient->port() == 0) {
            tell("no TCP server configured in conf.ini");
            tcpClientCheck->setChecked(false);
            return;
        }
        kissClient->connectToServer();
    } else {
        kissClient->close();
        // Set directly, because before the start delay has run out the state handler would not
        // show the change.
        connectionState->setText(connectionStateText());
    }
}

// stored counts records that are in the store already, records holds those still to be added. With
// neither, the batch had only its log result to show.
void MainWindow::takeLiveBatch(const LiveBatch& batch) {
    if (batch.log) {
        // Every frame's own line is gone with the next; a log that fails or catches up is kept.
        const DayLogResult& log = *batch.log;
        // An ok result with 3 resumed frames is kept in the messages; an ok result with both
        // counts 0 only passes through the status line.
        const bool news = !log.ok || log.resumedFrames > 0 || log.droppedFrames > 0;
        if (news) {
            tell(DayLogStatusText(log));
        } else {
            setStatus(DayLogStatusText(log));
        }
    }
    if (batch.stored == 0 && batch.records.empty()) {
        return;
    }
    if (importing_) {
        // Shown with what is on view, and kept to follow the import's records in its store.
        waiting_.insert(waiting_.end(), batch.records.begin(), batch.records.end());
        // Records add up over the import, while the addresses are replaced, since only the latest
        // are shown.
        waitingAddresses_ = batch.addresses;
    }
    takeLiveRecords(batch.records, batch.addresses, batch.stored);
}

// A null slot means the store is full, and the rest of the batch is left out. With 2 stored, 3
// more records and room for 1, added ends at 3, below the 5 expected, and the full store is told
// once.
void MainWindow::takeLiveRecords(const std::vector<TelemetryRecord>& records,
                                 const std::string& addresses, int stored) {
    int added = stored;
    for (const TelemetryRecord& record : records) {
        TelemetryRecord* slot = state_.store.append();
        if (slot == nullptr) {
            break;
        }
        *slot = record;
        ++added;
    }
    if (added < stored + static_cast<int>(records.size())) {
        tell(QString("record store full: %1 records").arg(state_.store.capacity()));
    }
    if (added > 0) {
        beaconAddresses->setText(Q(addresses));
    }
    // Published once for the whole batch and after the slots are filled, so listeners do not meet
    // half-written records.
    state_.store.publish();
}

void MainWindow::recordsAppended(int first, int last) {
    // Both ends count: 8 to 10 are 3 records. With 10 in the store, a scroll bar at 7, the newest
    // until now, follows to 10, while one at 6 stays where it is.
    const int added = last - first + 1;
    const int count = state_.store.count();
    // The view follows the newest record only while the user is watching the newest one.
    const bool followNewest = recordScroll->value() >= count - added;
    // Raised before setValue, which would otherwise stop at the old maximum.
    recordScroll->setMaximum(std::max(1, count));
    if (followNewest && recordScroll->value() != count) {
        recordScroll->setValue(count);
    } else if (followNewest) {
        // The bar already stands at the newest record, so setValue would emit nothing and the
        // record has to be shown directly.
        showRecordAtScroll();
    } else {
        showCounter();
    }
    if (chart->kind() == ChartKind::None) {
        // The first chart comes with its caption, highlight and selection, as a click gives.
        channelSelectors[static_cast<std::size_t>(view_.selectedChannel)]->setChecked(true);
        selectChannel(view_.selectedChannel);
    } else {
        refreshChart();
    }
}

// From here on the state handler keeps the label up to date by itself.
void MainWindow::showConnectionState() {
    stateShown_ = true;
    connectionState->setText(connectionStateText());
}

// The tool tip must get the uncut text: on a resize eventFilter passes it back in here, and a
// shortened one would lose more each time.
void MainWindow::setStatus(const QString& text) {
    // A long path or reason keeps its beginning and end in view; the tool tip has it all.
    const int room = statusLine->width() - 8;
    statusLine->setText(statusLine->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    statusLine->setToolTip(text);
    statusLine->setCursorPosition(0);
}

QString MainWindow::kissServer() const {
    return kissClient->host() + ":" + QString::number(kissClient->port());
}

void MainWindow::tell(const QString& text) {
    setStatus(text);
    messages_->add(text);
}

void MainWindow::showConnectionProblem(const QString& reason) {
    // Kept for showNextTry, which puts it in front of the waiting time.
    connectionProblem_ = reason;
    const QString server = kissServer();
    connectionLamp->setToolTip(reason);
    connectionState->setToolTip(reason);
    // Without reconnecting no try follows: said now, else with the time of the next.
    if (!kissClient->reconnect()) {
        tell("TCP: " + server + " " + reason);
    }
}

void MainWindow::showNextTry(int delayMs) {
    const QString server = kissServer();
    const QString reason = connectionProblem_.isEmpty() ? "closed" : connectionProblem_;
    // Rounded up to whole seconds: 2000 ms reads as 2, 2001 ms as 3, and 1 ms as 1 rather than 0.
    const QString text = QString("%1, next try in %2 s").arg(reason).arg((delayMs + 999) / 1000);
    connectionLamp->setToolTip(text);
    connectionState->setToolTip(text);
    tell("TCP: " + server + " " + text);
}

void MainWindow::reconnectNow() {
    if (kissClient->host().isEmpty() || kissClient->port() == 0) {
        tell("no TCP server configured in conf.ini");
        return;
    }
    // The tick records that a connection is wanted, and applyConfig goes by it when the server
    // changes. It does not run toggleConnection, hence the direct call below.
    tcpClientCheck->setChecked(true);
    kissClient->connectToServer();
}

void MainWindow::showMessages() {
    if (!messagesWindow_) {
        messagesWindow_ = new MessagesWindow(*messages_);
        // Closing deletes the window but loses no messages, since they live in messages_, which
        // belongs to the main window.
        messagesWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    messagesWindow_->show();
    messagesWindow_->raise();
    messagesWindow_->activateWindow();
}

// Goes through close, so the menu entry and the title bar's button share the shutdown in
// closeEvent.
void MainWindow::exitProgram() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ends at once, also in the middle of an import: the connection closes, no timer is left
    // to fire, and frames that still wait for the log get a last try.
    closing_ = true;
    endImport();
    if (info_) {
        info_->close();
    }
    if (messagesWindow_) {
        messagesWindow_->close();
    }
    if (analysis_) {
        analysis_->close();
    }
    connectionStateDelay->stop();
    // Stopped before the session closes, so that its last frames can still be taken in.
    soundCard_->stop();
    live_->close();
    // A request in flight is dropped unanswered: its frame stays waiting for the next start.
    station_->stopSharing();
    event->accept();
    // Qt quits by itself only when the last window has closed; this ends the program whatever else
    // is open.
    QCoreApplication::quit();
}

// Made on first use, then kept. It borrows the dialogs and the recent files from this window, so
// it must be gone before they are; the destructor sees to that by deleting it first.
AnalysisWindow* MainWindow::analysis() {
    if (!analysis_) {
        analysis_ = new AnalysisWindow(state_, env_.dialogs, env_.analysisSettings);
        analysis_->recentFiles = recentFiles_.get();
        analysis_->networkFolder = Q(DefaultNetworkFolder(env_.environment));
        // A window made late has missed what was set before, so it gets the present orbit here.
        analysis_->setOrbit(orbit_);
        // The record is shown behind the analysis window, which keeps the user's place.
        analysis_->showInMainWindow = [this](int n) { recordScroll->setValue(n); };
    }
    return analysis_;
}

void MainWindow::showAnalysis() {
    AnalysisWindow* window = analysis();
    window->show();
    window->raise();
}

// Created without a parent, so it is a window of its own and does not have to stay in front of
// this one.
void MainWindow::showInfo() {
    if (!info_) {
        info_ = new InfoWindow;
    }
    info_->show();
    info_->raise();
    info_->activateWindow();
}

} // namespace orvanta
