#include "window/main_window.h"

#include "charts/channel_chart.h"
#include "core/channel_table.h"
#include "core/config.h"
#include "core/record_text.h"
#include "core/station.h"
#include "core/value_text.h"
#include "export/csv_export.h"
#include "export/export_path.h"
#include "export/record_formats.h"
#include "export/snapshot.h"
#include "export/tlm_report.h"
#include "intake/live_session.h"
#include "station/decode_tool.h"
#include "station/fetch_mode.h"
#include "station/live_station.h"
#include "station/recording_import.h"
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
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

namespace orvanta {
namespace {

const char* const kKissFilter = "KISS Files (*.kss);;All Files (*)";
const char* const kSatnogsFilter = "Log Files (*.csv);;All Files (*)";
const char* const kRecordingFilter = "Recordings (*.wav *.flac *.ogg *.raw *.s16);;All Files (*)";
// Raw samples carry no rate: that of SatNOGS' audio and of rtl_fm -s 48000.
constexpr int kRawRecordingRate = 48000;
const char* const kCsvFilter = "CSV files (*.csv);;All files (*)";
const char* const kReportFilter = "TLM reports (*.tlm);;All files (*)";
const char* const kSnapshotFilter = "PNG images (*.png);;BMP images (*.bmp)";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Recordings by their names, as the recording dialog's filter offers them.
bool IsRecordingName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "wav" || suffix == "flac" || suffix == "ogg" || suffix == "raw" ||
           suffix == "s16";
}

// Qt decodes file names as UTF-8 whatever the locale: a name of other bytes arrives with
// replacement characters and no longer names the file.
bool NameSurvives(const QString& path) {
    return !path.contains(QChar::ReplacementCharacter) &&
           QFile::decodeName(QFile::encodeName(path)) == path;
}

} // namespace

MainWindow::MainWindow(SharedState& state, WindowEnvironment env, QWidget* parent)
    : QMainWindow(parent), state_(state), env_(std::move(env)) {
    setObjectName("Form1");
    if (env_.programFolder.isEmpty()) {
        env_.programFolder = QCoreApplication::applicationDirPath();
    }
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
    qApp->installEventFilter(this);

    loadSettings();
    // The default size once the texts are in; the chart gives up room only when made smaller.
    ensurePolished();
    // Room too for the chart's title, which the first import gives it.
    const int title = chartFrame->title().isEmpty() ? QFontMetrics(chartFrame->font()).height() : 0;
    resize(sizeHint() + QSize(0, title));
    chart->setMinimumSize(chart->minimumSize() / 2);
}

MainWindow::~MainWindow() {
    endImport();
    // Its last frames go to the session, which goes before it.
    soundCard_->stop();
    qApp->removeEventFilter(this);
    delete info_;
    delete analysis_;
    delete messagesWindow_;
    delete skyPlot_;
}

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
        connect(option, &QRadioButton::clicked, this, [this, ch] { selectChannel(ch); });
    }
    connect(barsCheck, &QCheckBox::clicked, this, &MainWindow::toggleBars);
    connect(importCancel, &QPushButton::clicked, this, &MainWindow::cancelImport);
    connect(snapshotButton, &QPushButton::clicked, this, &MainWindow::takeSnapshot);
    connect(recordScroll, &QScrollBar::valueChanged, this, &MainWindow::showRecordAtScroll);
    // A click in the chart goes to its record as scrolling there would.
    connect(chart, &ChannelChart::rowClicked, recordScroll, &QScrollBar::setValue);
    // The lamp shows the server's name for a second after start, then follows the client.
    connectionStateDelay->setSingleShot(true);
    connect(connectionStateDelay, &QTimer::timeout, this, &MainWindow::showConnectionState);
    connect(kissClient, &KissClient::stateChanged, this, [this](KissClient::State state) {
        if (stateShown_) {
            connectionState->setText(connectionStateText());
        }
        const QString server = kissServer();
        if (state == KissClient::State::Connected) {
            connectionProblem_.clear();
            tell("TCP: connected to " + server);
        } else if (state == KissClient::State::PeerClosed) {
            tell("TCP: " + server + " closed the connection");
        }
        const bool trying = state == KissClient::State::Connected ||
                            state == KissClient::State::Connecting ||
                            state == KissClient::State::ResolvingHost;
        reconnectNowAction->setEnabled(!kissClient->host().isEmpty() && !trying);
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

void MainWindow::loadSettings() {
    setChannelCaptions();
    const Environment& env = env_.environment;
    QStringList said;
    for (const std::string& moved : MoveEarlierSettings(env)) {
        said << Q(moved);
    }
    view_.configPath = ConfigFilePath(env_.programFolder.toStdString(), env);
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
    if (said.size() > 1 || !problems.isEmpty()) {
        tell(said.join("; "));
    } else {
        setStatus(said.join("; "));
    }
    connectionStateDelay->start();
}

QStringList MainWindow::applyConfig(const Config& config) {
    const Environment& env = env_.environment;
    QStringList problems;
    for (const std::string& p : config.problems) {
        problems << Q(p);
    }
    view_.imagePath = config.imagePath;
    const QString host = Q(config.host.value_or(std::string()));
    const auto port = static_cast<quint16>(config.port.value_or(0));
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
    if (const std::string defaultSnapshots = DefaultSnapshotFolder(env);
        view_.imagePath == defaultSnapshots) {
        QDir().mkpath(Q(defaultSnapshots));
    }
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
        station_->stopSharing();
        satnogsIndicator->clear();
        satnogsIndicator->setToolTip(QString());
        if (const QString problem = startSids(config.sids); !problem.isEmpty()) {
            problems << problem;
        }
    }
    const auto influxKeys = [](const Config& c) {
        return std::tie(c.influxUrl, c.influxDb, c.influxUser, c.influxPassword, c.sids.callsign);
    };
    if (!config_ || influxKeys(config) != influxKeys(*config_)) {
        station_->stopInflux();
        if (const QString problem = startInflux(config); !problem.isEmpty()) {
            problems << problem;
        }
    }
    config_ = std::make_unique<Config>(config);
    loadOrbit(config);
    return problems;
}

QString MainWindow::foldersText() const {
    const bool haveConfig = QFileInfo(Q(view_.configPath)).isFile();
    return "day logs: " + QDir::toNativeSeparators(Q(view_.logFolder)) +
           "; snapshots: " + QDir::toNativeSeparators(Q(view_.imagePath)) +
           "; settings: " + QDir::toNativeSeparators(Q(view_.configPath)) +
           (haveConfig ? "" : " (none yet)");
}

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
    connect(&sids, &SidsUploader::problem, this,
            [this](const QString& text) { tell("SatNOGS: " + text); });
    return !sending || !sids.lastProblem().isEmpty() ? sids.statusText() : QString();
}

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

void MainWindow::showSids() {
    const QString text = sids()->statusText();
    satnogsIndicator->setToolTip(text);
    satnogsIndicator->setText(satnogsIndicator->fontMetrics().elidedText(
        text, Qt::ElideRight, satnogsIndicator->width()));
}

void MainWindow::setChannelCaptions() {
    for (int ch = 0; ch < kChannelCount; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        channelSelectors[i]->setText(QString::fromUtf8(ChannelCaption(ch)));
        if (!ChannelUnit(ch).empty()) {
            unitLabels[i]->setText(QString::fromUtf8(ChannelUnit(ch)));
        }
    }
}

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
        valueBoxes[i]->setCursorPosition(0);
        // A date does not fit its narrow box; the tool tip shows all of it.
        const bool clipped =
            valueBoxes[i]->fontMetrics().horizontalAdvance(value) > valueBoxes[i]->width() - 6;
        valueBoxes[i]->setToolTip(clipped ? value : QString());
    }
    obcTimestamp->setText(Q(view.obcLine));
    rxTimestamp->setText(Q(view.rxLine));
}

void MainWindow::showCounter() {
    recordCounter->setText(
        QString("#%1 / %2").arg(recordScroll->value()).arg(recordScroll->maximum()));
}

void MainWindow::showRecordAtScroll() {
    showCounter();
    showRecord(recordScroll->value());
}

void MainWindow::selectChannel(int index) {
    view_.selectedChannel = index;
    const auto i = static_cast<std::size_t>(index);
    const QString unit = unitLabels[i]->text();
    chartFrame->setTitle(unit.isEmpty() ? channelSelectors[i]->text()
                                        : channelSelectors[i]->text() + " (" + unit + ")");
    showCounter();
    for (std::size_t k = 0; k < valueBoxes.size(); ++k) {
        SetBase(valueBoxes[k], k == i ? kHighlight : QColor(Qt::white));
    }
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

void MainWindow::toggleBars() {
    if (chart->chartOneChannel(state_.store, view_.selectedChannel,
                               barsCheck->isChecked() ? ChartStyle::Bars : ChartStyle::Line)) {
        showScrollPosition();
    }
}

void MainWindow::showScrollPosition() {
    showRecord(recordScroll->value());
}

void MainWindow::refreshChart() {
    chart->requestRefresh(state_.store);
}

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
    std::sort(grid.begin(), grid.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QList<int> lefts;
    for (const QWidget* w : grid) {
        if (!lefts.contains(w->x())) {
            lefts << w->x();
        }
    }
    const qsizetype columns = std::max<qsizetype>(1, lefts.size());
    const qsizetype at = grid.indexOf(from);
    qsizetype to = at;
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
    return to >= 0 && to < grid.size() && to != at ? grid[to] : nullptr;
}

// The record a key on the record scroll bar goes to, oldest on the left; Qt's own keys run
// backwards on a scroll bar.
std::optional<int> ScrollKeyTarget(const QScrollBar& bar, int key) {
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
    default:
        return std::nullopt;
    }
}

bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

bool MainWindow::takeKey(QWidget* target, const QKeyEvent& key) {
    if (target == nullptr || target->window() != this) {
        // A SHIFT typed into a dialog or another program is meant for that one.
        return false;
    }
    // Arrows stay on the tab on view; Qt would walk the one group across both tabs.
    if (auto* option = qobject_cast<QRadioButton*>(target);
        option != nullptr && IsArrow(key.key())) {
        if (QRadioButton* next = NeighbourOnPage(option, key.key())) {
            next->setFocus(Qt::TabFocusReason);
            next->click();
        }
        return true;
    }
    // Ctrl+Tab comes with QTabWidget; Ctrl+PgDown and Ctrl+PgUp, as in other programs, not.
    if (key.modifiers() == Qt::ControlModifier &&
        (key.key() == Qt::Key_PageDown || key.key() == Qt::Key_PageUp)) {
        const int tabs = channelTabs->count();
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
    if (key.key() == Qt::Key_Shift && !key.isAutoRepeat() && isActiveWindow()) {
        freshShift_ = true;
    }
    return false;
}

bool MainWindow::takeDrag(QWidget* target, QEvent* event) {
    if (target == nullptr || target == this || target->window() != this) {
        return false;
    }
    auto* drag = static_cast<QDropEvent*>(event);
    if (drag->mimeData()->hasUrls()) {
        // Files dropped on a value box, the chart or anything else of the window import.
        if (event->type() == QEvent::Drop) {
            dropEvent(drag);
        } else if (!importing_) {
            drag->acceptProposedAction();
        }
        return true;
    }
    // Value boxes show records; dropped text would go into the TLM report.
    if (qobject_cast<QLineEdit*>(target) != nullptr ||
        qobject_cast<QPlainTextEdit*>(target->parentWidget()) != nullptr) {
        drag->ignore();
        return true;
    }
    return false;
}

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
            freshRightButton_ = true;
            // A right-click selects a channel like a left one, and asks for its group.
            for (int ch = 0; ch < kChannelCount; ++ch) {
                if (watched == channelSelectors[static_cast<std::size_t>(ch)]) {
                    channelSelectors[static_cast<std::size_t>(ch)]->setChecked(true);
                    selectChannel(ch);
                    return true;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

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
        connectionState->setText(connectionStateText());
    }
}

void MainWindow::takeLiveBatch(const LiveBatch& batch) {
    if (batch.log) {
        // Every frame's own line is gone with the next; a log that fails or catches up is kept.
        const DayLogResult& log = *batch.log;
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
        waitingAddresses_ = batch.addresses;
    }
    takeLiveRecords(batch.records, batch.addresses, batch.stored);
}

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
    state_.store.publish();
}

void MainWindow::recordsAppended(int first, int last) {
    const int added = last - first + 1;
    const int count = state_.store.count();
    // The view follows the newest record only while the user is watching the newest one.
    const bool followNewest = recordScroll->value() >= count - added;
    recordScroll->setMaximum(std::max(1, count));
    if (followNewest && recordScroll->value() != count) {
        recordScroll->setValue(count);
    } else if (followNewest) {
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

void MainWindow::showConnectionState() {
    stateShown_ = true;
    connectionState->setText(connectionStateText());
}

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
    tcpClientCheck->setChecked(true);
    kissClient->connectToServer();
}

void MainWindow::showMessages() {
    if (!messagesWindow_) {
        messagesWindow_ = new MessagesWindow(*messages_);
        messagesWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    messagesWindow_->show();
    messagesWindow_->raise();
    messagesWindow_->activateWindow();
}

void MainWindow::setImporting(bool on) {
    importing_ = on;
    station_->feedStore(on ? nullptr : &state_.store);
    for (QAction* action :
         {openKissFileAction, openSatnogsFileAction, openRecordingAction, fetchNetworkAction,
          writeCsvAction, writeTlmAction, saveCsvAsAction, saveReportAsAction}) {
        action->setEnabled(!on);
    }
    showRecentFiles();
    importProgress->setVisible(on);
    importCancel->setVisible(on);
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void MainWindow::refreshAfterFile(const ImportSummary& soFar) {
    photoPacketCount->setText(QString::number(state_.photos.count));
    if (photoLines->toPlainText().size() != static_cast<qsizetype>(state_.photos.lines.size())) {
        photoLines->setPlainText(Q(state_.photos.lines));
    }
    std::string counts;
    for (const SatnogsCounts& c : soFar.satnogs) {
        counts += SatnogsCountsText(c);
    }
    satnogsCounts->setPlainText(Q(counts));
    // An import without beacons leaves the addresses of the last one shown.
    if (!soFar.addresses.empty()) {
        beaconAddresses->setText(Q(soFar.addresses));
    }
    recordScroll->setMaximum(std::max(1, state_.store.count()));
    if (chart->kind() == ChartKind::None) {
        channelSelectors[0]->setChecked(true);
        selectChannel(0);
    } else {
        // The chart keeps its channel or group and shows the new rows whole.
        chart->refresh(state_.store);
        chart->showAllRows();
    }
    showRecordAtScroll();
}

void MainWindow::runImport(std::optional<InputKind> kind, const QStringList* chosen,
                           const QString& filter) {
    if (import_) {
        return;
    }
    const QStringList paths = chosen != nullptr ? *chosen : chooseFilesToOpen(filter);
    // A cancelled dialog changes nothing.
    if (paths.isEmpty()) {
        return;
    }
    ImportJob& job = *beginImport(paths);
    const std::int64_t maxBytes = view_.maxInputBytes;
    job.thread.reset(QThread::create([this, &job, kind, maxBytes] {
        ImportProgressPoster poster(*this, job, *env_.clock);
        job.summary = ImportWorkList(job.store, job.workList, kind, &poster, maxBytes);
    }));
    connect(job.thread.get(), &QThread::finished, this, &MainWindow::finishImport);
    job.thread->start();
}

MainWindow::ImportJob* MainWindow::beginImport(const QStringList& paths) {
    if (import_) {
        return nullptr;
    }
    import_ = std::make_unique<ImportJob>(state_.store.capacity());
    ImportJob& job = *import_;
    for (const QString& p : paths) {
        if (NameSurvives(p)) {
            job.workList.push_back(QFile::encodeName(p).toStdString());
        } else {
            job.problems << p + ": the name is not valid UTF-8 and cannot be opened";
        }
    }
    setImporting(true);
    showImportFile(0, static_cast<int>(job.workList.size()),
                   job.workList.empty() ? QString() : Q(job.workList.front()));
    return &job;
}

void MainWindow::openRecording() {
    if (import_) {
        return;
    }
    const QStringList paths = chooseFilesToOpen(kRecordingFilter);
    if (!paths.isEmpty()) {
        importRecordings(paths);
    }
}

void MainWindow::importRecordings(const QStringList& paths) {
    if (import_) {
        return;
    }
    ImportJob& job = *beginImport(paths);
    job.recordings = true;
    job.thread.reset(QThread::create([this, &job] {
        ImportProgressPoster poster(*this, job, *env_.clock);
        // In the order chosen: a recording is no day log whose name sorts by its date.
        RecordingSummary result = ImportRecordings(
            job.store, job.workList, kRawRecordingRate,
            [&poster](std::size_t index, double seconds, double length) {
                return poster.recorded(index, seconds, length);
            },
            *env_.clock);
        job.summary = std::move(result.import);
        job.audio = result.audio;
        job.notes = std::move(result.notes);
    }));
    connect(job.thread.get(), &QThread::finished, this, &MainWindow::finishImport);
    job.thread->start();
}

void MainWindow::showRecordingProgress(int index, int count, double seconds, double length) {
    if (!import_) {
        return;
    }
    const QLocale locale;
    if (length > 0) {
        importProgress->setRange(0, 1000);
        importProgress->setValue(static_cast<int>(std::min(1.0, seconds / length) * 1000));
    } else {
        importProgress->setRange(0, 0);
    }
    const QString done =
        QString("%1 s of %2")
            .arg(locale.toString(seconds, 'f', 0),
                 length > 0 ? locale.toString(length, 'f', 0) + " s" : QString("?"));
    importProgress->setFormat(
        count > 1 ? QString("file %1 of %2: %3").arg(index + 1).arg(count).arg(done) : done);
    setStatus(QFile::decodeName(
        QByteArray::fromStdString(import_->workList[static_cast<std::size_t>(index)])));
}

void MainWindow::showImportFile(int index, int count, const QString& path) {
    if (!import_) {
        return;
    }
    importProgress->setRange(0, count);
    importProgress->setValue(index);
    importProgress->setFormat(QString("file %1 of %2").arg(index + 1).arg(count));
    if (!path.isEmpty()) {
        setStatus(path);
    }
}

void MainWindow::showImportLines(int done, int total) {
    if (import_) {
        importProgress->setFormat(QString("line %1 of %2").arg(done).arg(total));
    }
}

void MainWindow::cancelImport() {
    if (import_) {
        import_->cancelled = true;
        if (import_->stopFetch) {
            import_->stopFetch();
        }
        setStatus(import_->network ? "cancelling the fetch"
                                   : "cancelling the import after this file");
    }
}

void MainWindow::endImport() {
    if (import_) {
        import_->cancelled = true;
        if (import_->stopFetch) {
            import_->stopFetch();
        }
        import_->thread->wait();
        import_.reset();
    }
}

void MainWindow::finishImport() {
    if (!import_) {
        return;
    }
    // Finished is said just before the thread ends.
    import_->thread->wait();
    const std::unique_ptr<ImportJob> job = std::move(import_);
    setImporting(false);
    if (job->cancelled || !job->refusal.isEmpty()) {
        if (!job->refusal.isEmpty()) {
            tell(job->refusal);
        } else {
            setStatus(job->network
                          ? "fetch cancelled; nothing changed, the archive keeps what was fetched"
                          : "import cancelled; nothing changed");
        }
        // Live records that came meanwhile are shown already.
        waiting_.clear();
        return;
    }
    const ImportSummary& summary = job->summary;
    setChannelCaptions();
    for (QLineEdit* box : valueBoxes) {
        box->clear();
    }
    state_.workList = std::move(job->workList);
    // Each import shows its own photo packets, as it shows its own records.
    state_.photos.count = summary.photoPackets;
    state_.photos.lines = summary.photoLines;
    // The exports are not written next to the archive's days, where the next import would
    // take them for some.
    if (job->network) {
        state_.currentInputPath.clear();
    } else if (!summary.lastPath.empty()) {
        state_.currentInputPath = summary.lastPath;
    }
    // Live records of the import's time follow its records, and the whole is new.
    RecordStore& fresh = job->store;
    for (const TelemetryRecord& record : waiting_) {
        if (TelemetryRecord* slot = fresh.append()) {
            *slot = record;
        }
    }
    const bool live = !waiting_.empty();
    waiting_.clear();
    state_.store.replaceWith(std::move(fresh));
    // A new store is seen from its first record.
    recordScroll->setMaximum(std::max(1, state_.store.count()));
    recordScroll->setValue(1);
    refreshAfterFile(summary);
    if (live) {
        beaconAddresses->setText(Q(waitingAddresses_));
    }
    QStringList problems = job->problems;
    std::vector<std::string> unread;
    for (const FileProblem& p : summary.problems) {
        problems << Q(p.path) + ": " + Q(p.reason);
        unread.push_back(p.path);
    }
    QStringList imported;
    for (const std::string& path : state_.workList) {
        if (std::find(unread.begin(), unread.end(), path) == unread.end()) {
            imported << QFile::decodeName(QByteArray::fromStdString(path));
        }
    }
    if (!job->network) {
        recentFiles_->add(imported);
    }
    showRecentFiles();
    if (summary.dropped > 0) {
        QString full = QString("record store full: %1 beacons beyond %2 records were dropped")
                           .arg(summary.dropped)
                           .arg(state_.store.capacity());
        if (job->network) {
            // The archive has them all, and the analysis window takes any number.
            tell(job->fetched);
            full += "; the analysis window's File > Open network archive shows them all";
        }
        tell(full);
    } else if (job->recordings) {
        tellRecordings(*job, problems);
    } else if (!problems.isEmpty()) {
        tell("could not read " + problems.join("; "));
    } else if (job->network) {
        tell(job->fetched);
    } else if (!summary.lastPath.empty()) {
        setStatus(Q(summary.lastPath));
    }
}

void MainWindow::tellRecordings(const ImportJob& job, const QStringList& problems) {
    const QLocale locale;
    const AudioCounts& a = job.audio;
    QStringList said;
    if (!problems.isEmpty()) {
        said << "could not read " + problems.join("; ");
    }
    for (const std::string& note : job.notes) {
        said << Q(note);
    }
    QString counts = QString("%1 frames found, %2 FCS failures, %3 s of recording")
                         .arg(a.frames)
                         .arg(a.fcsFailures)
                         .arg(locale.toString(a.seconds, 'f', 1));
    if (a.foreign > 0) {
        counts += QString("; %1 frames not the satellite's").arg(a.foreign);
    }
    // The job's list has gone to the window's state by now.
    const QString what = state_.workList.size() == 1
                             ? QFile::decodeName(QByteArray::fromStdString(state_.workList.front()))
                             : QString("%1 recordings").arg(job.summary.files);
    said << what + ": " + counts;
    tell(said.join("; "));
}

QStringList MainWindow::chooseFilesToOpen(const QString& filter) {
    const QStringList paths = env_.dialogs->openFiles(this, recentFiles_->folder(), filter);
    if (!paths.isEmpty()) {
        recentFiles_->useFolderOf(paths.front());
    }
    return paths;
}

void MainWindow::showRecentFiles() {
    recentFilesMenu->clear();
    for (const QString& path : recentFiles_->files()) {
        // A "&" in a name would be taken for a mnemonic.
        QAction* action =
            recentFilesMenu->addAction(QString(QDir::toNativeSeparators(path)).replace("&", "&&"));
        connect(action, &QAction::triggered, this, [this, path] { openRecentFile(path); });
    }
    recentFilesMenu->setEnabled(!recentFiles_->files().isEmpty() && !importing_);
}

void MainWindow::openRecentFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        recentFiles_->remove(path);
        showRecentFiles();
        tell(path + " no longer exists; removed from the recent files");
        return;
    }
    importFiles({path});
}

void MainWindow::openKissFiles() {
    runImport(InputKind::Kiss, nullptr, kKissFilter);
}

void MainWindow::openSatnogsFiles() {
    runImport(InputKind::Satnogs, nullptr, kSatnogsFilter);
}

void MainWindow::importFiles(const QStringList& paths) {
    if (!paths.isEmpty() && std::all_of(paths.begin(), paths.end(), IsRecordingName)) {
        importRecordings(paths);
    } else if (!paths.isEmpty()) {
        runImport(std::nullopt, &paths, QString());
    }
}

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
    soundCard_->stop();
    live_->close();
    // A request in flight is dropped unanswered: its frame stays waiting for the next start.
    station_->stopSharing();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!importing_ && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    event->acceptProposedAction();
    // The drop returns first, then the import runs.
    QTimer::singleShot(0, this, [this, paths] { importFiles(paths); });
}

void MainWindow::writeExportFile(const std::string& path, std::string_view text) {
    std::string reason;
    if (!WriteFileAnew(path, text, reason, state_.workList)) {
        tell("cannot write " + Q(path) + ": " + Q(reason));
        return;
    }
    tell(Q(path) + " has been written");
}

std::string MainWindow::shownReport() const {
    const ReportTexts texts =
        shownRecord_ > 0 && shownRecord_ <= state_.store.count()
            ? ReportTextsFor(state_.store.record(shownRecord_), decimalSeparator_)
            : EmptyReportTexts();
    return TlmReportText(texts);
}

void MainWindow::writeCsvExport() {
    if (state_.currentInputPath.empty()) {
        tell("no input file");
        return;
    }
    writeExportFile(ExportPath(state_.currentInputPath, ".csv", state_.workList),
                    CsvExportText(state_.store, decimalSeparator_));
}

void MainWindow::writeTlmReport() {
    if (state_.currentInputPath.empty()) {
        state_.currentInputPath = "xw3.tlm";
    }
    writeExportFile(ExportPath(state_.currentInputPath, ".tlm", state_.workList), shownReport());
}

QString MainWindow::chooseSavePath(const QString& title, const QString& name, const QString& filter,
                                   const QStringList& extensions) {
    const QString path = ChooseSavePath(*env_.dialogs, this,
                                        {title, recentFiles_->folder(), name, filter}, extensions);
    if (!path.isEmpty()) {
        recentFiles_->useFolderOf(path);
    }
    return path;
}

void MainWindow::saveCsvAs() {
    // The name the command beside writes; live records without an input are named as the
    // report's are then.
    const std::string named = state_.currentInputPath.empty() ? "xw3" : state_.currentInputPath;
    const QString path = chooseSavePath(
        "Save CSV as", QFileInfo(Q(ExportPath(named, ".csv", state_.workList))).fileName(),
        kCsvFilter, {".csv"});
    if (!path.isEmpty()) {
        writeExportFile(QFile::encodeName(path).toStdString(),
                        CsvExportText(state_.store, decimalSeparator_));
    }
}

void MainWindow::saveReportAs() {
    const std::string named = state_.currentInputPath.empty() ? "xw3.tlm" : state_.currentInputPath;
    const QString path = chooseSavePath(
        "Save report as", QFileInfo(Q(ExportPath(named, ".tlm", state_.workList))).fileName(),
        kReportFilter, {".tlm"});
    if (!path.isEmpty()) {
        writeExportFile(QFile::encodeName(path).toStdString(), shownReport());
    }
}

AnalysisWindow* MainWindow::analysis() {
    if (!analysis_) {
        analysis_ = new AnalysisWindow(state_, env_.dialogs, env_.analysisSettings);
        analysis_->recentFiles = recentFiles_.get();
        analysis_->networkFolder = Q(DefaultNetworkFolder(env_.environment));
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

void MainWindow::showInfo() {
    if (!info_) {
        info_ = new InfoWindow;
    }
    info_->show();
    info_->raise();
    info_->activateWindow();
}

QImage MainWindow::snapshotPicture() {
    // Their room is kept while hidden, so the picture shows everything else where it stands.
    const auto hideKeepingRoom = [](QWidget* w, bool hide) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(hide);
        w->setSizePolicy(policy);
        w->setVisible(!hide);
    };
    hideKeepingRoom(barsCheck, true);
    hideKeepingRoom(snapshotButton, true);
    const QImage picture = centralWidget()->grab().toImage();
    hideKeepingRoom(barsCheck, false);
    hideKeepingRoom(snapshotButton, false);
    return picture;
}

void MainWindow::takeSnapshot() {
    const QImage picture = snapshotPicture();
    std::vector<std::string> inputs = state_.workList;
    inputs.push_back(state_.currentInputPath);
    const SnapshotPaths paths = SnapshotPathsFor(view_.imagePath, state_.currentInputPath, inputs);
    std::string reason;
    if (!SaveBmp(picture, paths.bmp, reason, inputs)) {
        tell("cannot save " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    tell(Q(paths.bmp) + " saved");

    if (!ConvertSnapshot(paths, env_.converter, reason, inputs)) {
        tell("cannot convert " + Q(paths.bmp) + ": " + Q(reason));
        return;
    }
    tell(Q(paths.png) + " converted and saved");
}

void MainWindow::saveSnapshotAs() {
    std::vector<std::string> inputs = state_.workList;
    inputs.push_back(state_.currentInputPath);
    const SnapshotPaths named = SnapshotPathsFor(view_.imagePath, state_.currentInputPath, inputs);
    const QString path = chooseSavePath("Save snapshot as", QFileInfo(Q(named.png)).fileName(),
                                        kSnapshotFilter, {".png", ".bmp"});
    if (path.isEmpty()) {
        return;
    }
    const QImage picture = snapshotPicture();
    const std::string file = QFile::encodeName(path).toStdString();
    std::string reason;
    const bool saved = path.endsWith(".bmp", Qt::CaseInsensitive)
                           ? SaveBmp(picture, file, reason, inputs)
                           : SavePng(picture, file, reason, inputs);
    tell(saved ? path + " saved" : "cannot save " + path + ": " + Q(reason));
}

} // namespace orvanta
