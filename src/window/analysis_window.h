// The analysis window: any channels over real UTC time, receptions and statistics, over the main
// window's records and files opened here. Slots named after their controls, as in the main
// window; the work is done by the timeline, the chart and the algorithms below.
#pragma once

#include "charts/band_layer.h"
#include "core/analysis_timeline.h"
#include "core/beacon_history.h"
#include "core/gap_split.h"
#include "core/shared_state.h"
#include "intake/history_import.h"
#include "window/dialogs.h"

#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvanta {

class AnalysisChart;
class RecentFiles;
class StationOrbit;

class AnalysisWindow : public QMainWindow {
    Q_OBJECT
public:
    // settingsPath: an ini file for the kept settings; empty for window.ini in the user's
    // settings folder.
    explicit AnalysisWindow(const SharedState& state, Dialogs* dialogs = nullptr,
                            QString settingsPath = {}, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Adds the files' beacons to those opened here before; they stay until closed here. Read
    // on a thread of its own: the rows change when filesOpened is emitted, files asked for
    // meanwhile are read after. Closing drops what is still being read.
    void openFiles(const QStringList& paths);
    void closeFiles();
    bool importing() const { return importing_; }
    // The main window's store grew by live records, or was replaced by an import.
    void mainRecordsAppended();
    void mainRecordsReplaced();

    void setTicked(int channel, bool ticked);
    std::vector<int> tickedChannels() const { return ticked_; }
    void setGapMinutes(int minutes);
    void setDuplicateSeconds(int seconds);
    // Unique frames: a frame heard by several stations is one row; otherwise each station's
    // reception of it is.
    void setUniqueFrames(bool on);
    // Leaves a station's receptions out of the rows, or takes them in again; the empty name
    // stands for the records that name no station.
    void setStationShown(const std::string& station, bool shown);
    // Leaves out every station but the one named, of those in the table; none: shows all.
    void showOnlyStation(const std::optional<std::string>& station);
    AnalysisTimeline::RowRule rowRule() const;
    // What each station heard of all that is open, hidden stations too.
    const AnalysisTimeline::StationTable& stationTable() const { return stationTable_; }
    // The table is still to be worked out for the rows as they are.
    bool stationsPending() const;
    // How the table and the chart name a station: records that name none are "(not named)".
    static QString StationText(const std::string& station);

    // The rows in view in the CSV export's format, and the chart as it is on screen.
    bool exportViewCsv(const QString& path, QString& reason);
    bool exportViewPng(const QString& path);
    std::string viewCsvText();

    // Called with a record's number in the main window's store when it is clicked here.
    std::function<void(int)> showInMainWindow;
    // Where the file dialogs open, shared with the main window; null: wherever Qt opens them.
    RecentFiles* recentFiles = nullptr;
    // The network's archive that the SatNOGS DB fetch fills; empty for none.
    QString networkFolder;

    // Where the orbit channels, the eclipses and the passes come from; null for none.
    void setOrbit(std::shared_ptr<const StationOrbit> orbit);
    // The eclipses and the passes are shaded while the view spans no more than this.
    static constexpr std::int64_t kOrbitBandsMaxSpanMs = 7 * 86400000LL;

    AnalysisChart* chart() const { return Chart1; }
    // A channel's value of every row, as the chart draws it.
    const ChannelColumn& column(int channel) { return timeline_.column(channel); }
    const AnalysisTimeline& timeline() const { return timeline_; }
    QString statusText() const;

signals:
    // The rows now hold the files asked for so far.
    void filesOpened();
    // The stations' table and lanes show every reception there is now.
    void stationsShown();

public:
    QLineEdit* Filter1 = nullptr;
    QTreeWidget* Channels1 = nullptr;
    AnalysisChart* Chart1 = nullptr;
    QTableWidget* receptionTable = nullptr;
    QTableWidget* Stats1 = nullptr;
    QLabel* Readout1 = nullptr;
    QLabel* Status1 = nullptr;
    QCheckBox* LocalTime1 = nullptr;
    QSpinBox* Gap1 = nullptr;
    QSpinBox* Duplicates1 = nullptr;
    QCheckBox* Unique1 = nullptr;
    QTableWidget* Stations1 = nullptr;

public slots:
    void MnuOpenFiles_Click();
    void MnuOpenNetworkArchive_Click();
    void MnuCloseFiles_Click();
    void MnuExportCsv_Click();
    void MnuExportPng_Click();
    void Filter1_Change(const QString& text);
    void Channels1_ItemChanged(QTreeWidgetItem* item, int column);
    void zoomToSelectedReception();
    void LocalTime1_Click();
    void Chart1_ViewChanged();
    void Chart1_RowClicked(qsizetype row);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void rebuildTimeline();
    // The rows made again under a new rule, over the same span of time.
    void rebuildKeepingView();
    void startImport();
    void importFinished(std::uint64_t generation, std::shared_ptr<BeaconHistory> history,
                        AnalysisTimeline::HistoryCopies copies, HistoryImportSummary summary);
    void refreshAfterRows();
    void fillReceptions();
    void fillMoreReceptions();
    void fillStats();
    // The stations' table and their lanes along the top of the chart, from every reception,
    // worked out on a thread of its own.
    void fillStations();
    void showStations();
    void Stations1_ItemChanged(QTableWidgetItem* item);
    void showBands();
    // The eclipses and the passes around the view, worked out again only when it leaves them.
    void showOrbitBands();
    // The orbit channels that can have values are offered, the others greyed with the reason.
    void showOrbitChannelsUsable();
    double orbitChannelValue(int channel, std::int64_t utcMs) const;
    // Empty when cancelled; a name that ends in none of extensions gets the first.
    QString chooseExportPath(const QString& title, const QString& filter,
                             const QStringList& extensions);
    void saveSettings() const;
    void loadSettings();

    const SharedState& state_;
    std::unique_ptr<Dialogs> ownDialogs_;
    Dialogs* dialogs_;
    QString settingsPath_;
    // Numbers for the user's eyes: counts with the locale's thousands separators, values without.
    QLocale counts_;
    QLocale values_;
    // Never changed once made, so that an import reads it while the window shows it.
    std::shared_ptr<const BeaconHistory> history_ = std::make_shared<BeaconHistory>();
    // The history's own copies, found with it off the GUI thread.
    AnalysisTimeline::HistoryCopies historyCopies_;
    std::thread importer_;
    bool importing_ = false;
    std::vector<std::string> pendingPaths_;
    // Counts the closes, so that an import begun before one is dropped.
    std::uint64_t filesGeneration_ = 0;
    AnalysisTimeline timeline_;
    std::vector<int> ticked_;
    QStringList files_;
    QTimer* stats_ = nullptr;
    // A mission's thousands of receptions are filled in a few turns of the event loop.
    std::vector<Reception> receptions_;
    std::size_t receptionsFilled_ = 0;
    QTimer* receptionsFill_ = nullptr;
    std::shared_ptr<const StationOrbit> orbit_;
    QTimer* orbitBands_ = nullptr;
    // The span the bands were worked out for.
    std::int64_t bandsFrom_ = 0;
    std::int64_t bandsTo_ = 0;
    std::vector<BandLayer::Band> orbitShades_;
    std::vector<BandLayer::Band> stationLanes_;
    std::set<std::string> hiddenStations_;
    AnalysisTimeline::StationTable stationTable_;
    QTimer* stationsFill_ = nullptr;
    std::thread tabulator_;
    bool tabulating_ = false;
    // Rows changed while the table was being worked out.
    bool tabulateAgain_ = false;
};

} // namespace orvanta
