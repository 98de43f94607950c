// Form1, the main window. Its slots keep the names of the window's design and hand the work to
// the layers below; its controls carry those names as object names (Text1_5 for valueBoxes(5)).
#pragma once

#include "core/data_folders.h"
#include "core/shared_state.h"
#include "core/time_bases.h"
#include "intake/file_import.h"
#include "orbit/passes.h"
#include "window/dialogs.h"
#include "window/sound_card.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;
class QTimer;

class QKeyEvent;

namespace orvanta {

class ChannelChart;
class ElementSetFetch;
class KissClient;
class LiveSession;
class LiveStation;
struct LiveBatch;
class InfoWindow;
class AnalysisWindow;
class MessageList;
class MessagesWindow;
class SidsUploader;
class InfluxWriter;
class RecentFiles;
class SettingsDialog;
class SkyPlotWindow;
class StationOrbit;
struct FetchedElements;
struct SidsConfig;
struct Config;

// What only the window keeps.
struct WindowState {
    // The channel that a new chart draws.
    int selectedChannel = 0;
    // The snapshots' folder, with its separator at the end.
    std::string imagePath;
    // The conf.ini read at start-up, or the one that would be; once the settings dialog wrote
    // another, that one.
    std::string configPath;
    // The day logs' folder.
    std::string logFolder;
    // The largest file an import reads; 0 for no limit.
    std::int64_t maxInputBytes = kDefaultMaxInputBytes;
};

struct WindowEnvironment {
    // May hold conf.ini, for portable use. Empty: the executable's folder.
    QString programFolder;
    // Names the user's folders: conf.ini when the program's folder has none, the day logs and
    // the snapshots.
    Environment environment = ProcessEnvironment();
    // Not owned; null for the real dialogs.
    Dialogs* dialogs = nullptr;
    // Not owned; null for the system clock.
    const Clock* clock = nullptr;
    // The outside image converter, started when it is on the search path.
    QString converter = "nconvert";
    // The windows' settings file (the analysis window's layout, the file dialogs' folder, the
    // recent files); empty for window.ini in the user's settings folder.
    QString analysisSettings = {};
    // Opens the sound card's capture; null for ALSA.
    CaptureOpener openCapture = {};
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(SharedState& state, WindowEnvironment env = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Imports files given on the command line or dropped onto the window, each as its name says;
    // recordings alone (.wav, .flac, .ogg, .raw, .s16) are demodulated as "Open recording..."
    // does.
    void importFiles(const QStringList& paths);

    void setChannelCaptions();
    void showRecord(int n);
    QString connectionStateText();

    bool importing() const { return importing_; }
    // The import stops before its next file and changes nothing.
    void cancelImport();
    SharedState& state() { return state_; }
    const WindowState& view() const { return view_; }
    LiveSession& live() { return *live_; }
    // Null unless conf.ini configures a complete SatNOGS station.
    SidsUploader* sids();
    InfluxWriter* influx();

    std::array<QRadioButton*, kChannelCount> channelSelectors{};
    std::array<QLineEdit*, kChannelCount> valueBoxes{};
    std::array<QLabel*, kChannelCount> unitLabels{};
    QCheckBox* tcpClientCheck = nullptr;
    // "Sound card": live reception from conf.ini's AUDIO_DEVICE, its input level and counts.
    QCheckBox* soundCardCheck = nullptr;
    QProgressBar* soundLevel = nullptr;
    QLabel* soundCounts = nullptr;
    QLabel* connectionLamp = nullptr;
    QLabel* connectionState = nullptr;
    // The SatNOGS indicator beside the TCP state.
    QLabel* satnogsIndicator = nullptr;
    QLabel* obcTimestamp = nullptr;
    QLabel* rxTimestamp = nullptr;
    QLabel* beaconAddresses = nullptr;
    // The next pass of the satellite over the station, with its countdown, under the status line.
    QLabel* nextPassLabel = nullptr;
    QLabel* transponderState = nullptr;
    QLabel* photoPacketsCaption = nullptr;
    QTabWidget* channelTabs = nullptr;
    QGroupBox* chartFrame = nullptr;
    ChannelChart* chart = nullptr;
    QCheckBox* barsCheck = nullptr;
    QPushButton* snapshotButton = nullptr;
    QLineEdit* recordCounter = nullptr;
    QLineEdit* statusLine = nullptr;
    QLineEdit* photoPacketCount = nullptr;
    QPlainTextEdit* photoLines = nullptr;
    QPlainTextEdit* satnogsCounts = nullptr;
    QScrollBar* recordScroll = nullptr;
    QProgressBar* importProgress = nullptr;
    QPushButton* importCancel = nullptr;
    QTimer* connectionStateDelay = nullptr;
    KissClient* kissClient = nullptr;

    QAction* openKissFileAction = nullptr;
    QAction* openSatnogsFileAction = nullptr;
    QAction* openRecordingAction = nullptr;
    QAction* fetchNetworkAction = nullptr;
    QAction* settingsAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* writeCsvAction = nullptr;
    QAction* writeTlmAction = nullptr;
    // Beside the commands that write next to the input: the same files, where the user says.
    QAction* saveCsvAsAction = nullptr;
    QAction* saveReportAsAction = nullptr;
    QAction* saveSnapshotAsAction = nullptr;
    // The files imported last, most recent first; each imports its file again.
    QMenu* recentFilesMenu = nullptr;
    QAction* infoAction = nullptr;
    QAction* analysisAction = nullptr;
    QAction* messagesAction = nullptr;
    QAction* reconnectNowAction = nullptr;
    QAction* updateElementsAction = nullptr;
    QAction* skyPlotAction = nullptr;

    // The messages kept beyond the status line.
    const MessageList& messages() const { return *messages_; }

    // The analysis window, made when first asked for.
    AnalysisWindow* analysis();
    // The element history and the station of conf.ini, as last read.
    const StationOrbit& orbit() const { return *orbit_; }
    // The sky plot, made when first asked for.
    SkyPlotWindow* skyPlot();

public slots:
    void loadSettings();
    void openKissFiles();
    void openSatnogsFiles();
    // Recordings demodulated into a fresh store, as an import of files is.
    void openRecording();
    // Asks for UTC days, fetches what the network archive lacks of them from the SatNOGS DB on a
    // worker thread, then imports the archive's days as a file import does.
    void fetchFromSatnogsDb();
    void exitProgram();
    // The settings dialog, opened beside the window; its changes apply when saved.
    void showSettings();
    void writeCsvExport();
    void writeTlmReport();
    void saveCsvAs();
    void saveReportAs();
    void saveSnapshotAs();
    // A file of the recent files imported again; one that is gone is said and dropped.
    void openRecentFile(const QString& path);
    void showInfo();
    void showAnalysis();
    void showMessages();
    // Tries the KISS server at once instead of waiting for the next try.
    void reconnectNow();
    // Fetches the current element set from TLE_URL and adds it to the history if it is new.
    void updateOrbitalElements();
    void showSkyPlot();
    // The next pass's line, once a second.
    void showNextPass();
    void takeSnapshot();
    void toggleBars();
    void toggleConnection();
    void toggleSoundCard();
    // The log's status, and the records of one read of the live connection; during an import
    // they are also kept to follow its records.
    void takeLiveBatch(const orvanta::LiveBatch& batch);
    void showConnectionState();
    void showRecordAtScroll();
    void selectChannel(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ImportJob;
    class ImportProgressPoster;

    void showImportFile(int index, int count, const QString& path);
    void showImportLines(int done, int total);
    void showRecordingProgress(int index, int count, double seconds, double length);
    // permille: how much of the range the archive holds.
    void showFetchProgress(long long pages, long long frames, long long waitedMs, int permille);
    void finishImport();
    // Stops an import and waits for its thread; nothing of it is taken.
    void endImport();

    // Keys of the channel grid, the tabs and the record scroll bar; true when taken.
    bool takeKey(QWidget* target, const QKeyEvent& key);
    // Drags over the window's controls: files import wherever they drop, text never lands in
    // a value box; true when taken.
    bool takeDrag(QWidget* target, QEvent* event);

    void buildLayout();
    void buildControls(QWidget* client);
    // Keeps every box and label that must show its longest text whole at least that wide.
    void fitTexts();
    void buildMenus();
    void connectControls();
    // Live records into the store, and the view and chart following them.
    // stored: live records the session already decoded into the store, before these.
    // The store's news: the views follow the store.
    void recordsAppended(int first, int last);
    void takeLiveRecords(const std::vector<TelemetryRecord>& records, const std::string& addresses,
                         int stored = 0);
    void runImport(std::optional<InputKind> kind, const QStringList* chosen, const QString& filter);
    // The job of an import of paths, its names checked and the window importing; null when an
    // import runs.
    ImportJob* beginImport(const QStringList& paths);
    void importRecordings(const QStringList& paths);
    // The recordings' counts and how their start was found, once they are in the view.
    void tellRecordings(const ImportJob& job, const QStringList& problems);
    // The level bar and the counts beside "Sound card".
    void showSoundCounts();
    // A reception that ended by itself is said and its box unticked.
    void soundCardEnded(const QString& reason);
    void refreshAfterFile(const ImportSummary& soFar);
    // Redraws what the chart shows with the store's rows, once per turn of the event loop.
    void refreshChart();
    // The view after a chart: the record at the scroll bar, so view and counter agree.
    void showScrollPosition();
    void setImporting(bool on);
    void setStatus(const QString& text);
    // On the status line, and kept in the messages with the time.
    void tell(const QString& text);
    // The lamp's tool tip and the messages after the KISS client's news.
    void showConnectionProblem(const QString& reason);
    // "host:port" of the KISS server.
    QString kissServer() const;
    void showNextTry(int delayMs);
    // The file dialogs open where the last one was left, the day logs' folder at first.
    QStringList chooseFilesToOpen(const QString& filter);
    // Empty when cancelled; name is suggested in the dialogs' folder.
    QString chooseSavePath(const QString& title, const QString& name, const QString& filter,
                           const QStringList& extensions);
    // The outcome on the status line, as every export says it.
    void writeExportFile(const std::string& path, std::string_view text);
    // The TLM report of the record on view, in the texts its boxes show.
    std::string shownReport() const;
    // The window without the "B" box and the snapshot button, which hold their room.
    QImage snapshotPicture();
    void showRecentFiles();
    // Sharing with the SatNOGS DB as conf.ini says; returns what keeps it from sending.
    QString startSids(const SidsConfig& config);
    // Feeds conf.ini's InfluxDB server, if it names one; what keeps it from it.
    QString startInflux(const Config& config);
    void showSids();
    // Takes conf.ini's settings, at start and from the settings dialog: the folders, the KISS
    // server (a wanted connection follows it), and sharing and InfluxDB started again where their
    // keys changed. What keeps a setting from working, for the status line.
    QStringList applyConfig(const Config& config);
    // Writes the settings dialog's changes and applies them; a refusal stays in the dialog.
    void saveSettings();
    // Reads the element history and the station again, and shows what they give.
    void loadOrbit(const Config& config);
    void takeFetchedElements(const FetchedElements& answer, const QString& address);
    // "#position / maximum" of the scroll bar.
    void showCounter();
    // Where the day logs, the snapshots and conf.ini are, for the status line.
    QString foldersText() const;
    // True once per fresh SHIFT or right-button press; every selection consumes it.
    bool takeFreshPress();

    SharedState& state_;
    WindowState view_;
    WindowEnvironment env_;
    // The frame source and its sinks; live_ is its session.
    LiveStation* station_ = nullptr;
    LiveSession* live_ = nullptr;
    SoundCardReception* soundCard_ = nullptr;
    // AUDIO_DEVICE, or "default".
    std::string audioDevice_ = "default";
    // Live records that arrived during an import, in arrival order, and the last addresses.
    std::vector<TelemetryRecord> waiting_;
    std::string waitingAddresses_;
    std::unique_ptr<Dialogs> ownDialogs_;
    std::unique_ptr<RecentFiles> recentFiles_;
    QPointer<InfoWindow> info_;
    QPointer<AnalysisWindow> analysis_;
    MessageList* messages_ = nullptr;
    QPointer<MessagesWindow> messagesWindow_;
    // Why the last connection failed, for the lamp's tool tip; empty while none failed.
    QString connectionProblem_;
    QPointer<SettingsDialog> settingsDialog_;
    // Shared with the analysis window, which keeps the one it was given until the next.
    std::shared_ptr<const StationOrbit> orbit_;
    QTimer* nextPassTimer_ = nullptr;
    // The pass the line shows, found again once it has ended.
    std::optional<orbit::Pass> nextPass_;
    double passSearchDueMs_ = 0;
    // Null while no fetch is under way.
    QPointer<ElementSetFetch> elementFetch_;
    QPointer<SkyPlotWindow> skyPlot_;
    // The settings in effect; null before the first are applied.
    std::unique_ptr<Config> config_;
    bool importing_ = false;
    std::unique_ptr<ImportJob> import_;
    bool closing_ = false;
    // The lamp follows the client's state once the first second after start has passed.
    bool stateShown_ = false;
    // The record the boxes show; 0 for none.
    int shownRecord_ = 0;
    bool freshShift_ = false;
    bool freshRightButton_ = false;
    char decimalSeparator_ = '.';
};

} // namespace orvanta
