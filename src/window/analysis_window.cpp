/*
 * Shows telemetry from the main window's store and from files opened here on one timeline, as a
 * chart with tables of statistics, receptions and stations. Opened files are read on a worker
 * thread into a copy of the history, which comes back to the window's thread and replaces the old
 * one unless the files were closed meanwhile. New or replaced records end in refreshAfterRows,
 * which brings chart, tables and status line up to date. Slower fills run from zero-interval
 * timers, so a burst of changes is answered once. The controls hold the settings: code reads the
 * spin boxes and check boxes afresh rather than keeping copies.
 */
#include "window/analysis_window.h"

#include "charts/analysis_chart.h"
#include "charts/number_locale.h"
#include "core/channel_table.h"
#include "core/data_folders.h"
#include "core/duplicate_merge.h"
#include "core/gap_split.h"
#include "core/time_ticks.h"
#include "core/value_text.h"
#include "core/view_statistics.h"
#include "export/csv_export.h"
#include "export/export_path.h"
#include "intake/history_import.h"
#include "window/kept_settings.h"
#include "window/recent_files.h"
#include "window/station_orbit.h"
#include "window/store_signals.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {
namespace {

// Set on channel items but not on the group headings, so its absence is how the tree's handlers
// tell a heading from channel 0.
constexpr int kChannelRole = Qt::UserRole + 1;

// The length goes along because a string_view need not end in a null character.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Hours are neither padded nor wrapped at a day, and the rest of a second is dropped: 3,725,999 ms
// is 3725 s, so 1, then 3725 / 60 % 60 = 2, then 5, shown as "1:02:05"; 90,000,000 ms shows as
// "25:00:00".
QString DurationText(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    return QString("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

} // namespace

// The order of the body matters. The timers exist before buildLayout connects the controls,
// because loadSettings then changes those controls and their handlers start the timers. values_ is
// copied from counts_, so counts_ has to be declared first in the class.
AnalysisWindow::AnalysisWindow(const SharedState& state, Dialogs* dialogs, QString settingsPath,
                               QWidget* parent)
    : QMainWindow(parent), state_(state), dialogs_(dialogs), settingsPath_(std::move(settingsPath)),
      counts_(NumberLocale()), values_(counts_) {
    // Counts keep the locale's digit grouping; measured values are written without it.
    values_.setNumberOptions(QLocale::OmitGroupSeparator);
    // Without a caller's dialogs the window owns a set of its own; dialogs_ is set either way, so
    // later code uses it unchecked.
    if (dialogs_ == nullptr) {
        ownDialogs_ = std::make_unique<QtDialogs>();
        dialogs_ = ownDialogs_.get();
    }
    setObjectName("AnalysisWindow");
    setWindowTitle("Orvanta analysis");
    // The main window's records: this view follows the store, not the window that fills it.
    auto* news = new StoreSignals(state_.store, this);
    connect(news, &StoreSignals::appended, this, &AnalysisWindow::mainRecordsAppended);
    connect(news, &StoreSignals::replaced, this, &AnalysisWindow::mainRecordsReplaced);
    // Single shot with no interval: start() while it is pending just restarts it, so many changes
    // in one turn of the event loop lead to one fill, after the current handler has returned. The
    // three timers below work the same way.
    stats_ = new QTimer(this);
    stats_->setSingleShot(true);
    stats_->setInterval(0);
    connect(stats_, &QTimer::timeout, this, &AnalysisWindow::fillStats);
    receptionsFill_ = new QTimer(this);
    receptionsFill_->setSingleShot(true);
    receptionsFill_->setInterval(0);
    connect(receptionsFill_, &QTimer::timeout, this, &AnalysisWindow::fillMoreReceptions);
    stationsFill_ = new QTimer(this);
    stationsFill_->setSingleShot(true);
    stationsFill_->setInterval(0);
    connect(stationsFill_, &QTimer::timeout, this, &AnalysisWindow::fillStations);
    orbitBands_ = new QTimer(this);
    orbitBands_->setSingleShot(true);
    orbitBands_->setInterval(0);
    connect(orbitBands_, &QTimer::timeout, this, &AnalysisWindow::showOrbitBands);
    // Orbit channels are worked out from a row's time rather than read from its record. They are
    // registered before loadSettings, which may tick one. The lambda takes ch by value, as the
    // loop variable is gone when it is called.
    for (int ch = kSunlitChannel; ch < kOrbitChannelEnd; ++ch) {
        timeline_.setTimeChannel(ch,
                                 [this, ch](std::int64_t t) { return orbitChannelValue(ch, t); });
    }
    buildLayout();
    loadSettings();
    // Comes after loadSettings because the ticks restored there may include orbit channels that
    // lack elements or a station; those are unticked again.
    showOrbitChannelsUsable();
    // Needed even though the handlers run by loadSettings may have rebuilt already: a control set
    // to the value it has sends no signal, so with unchanged settings nothing else would fill the
    // window.
    rebuildTimeline();
}

// Goes over the channel tree, disables the orbit channels whose inputs are missing and says in the
// tooltip what they need. It can be run again when the elements or the station change, since it
// also enables items and restores their usual tooltip.
void AnalysisWindow::showOrbitChannelsUsable() {
    // A channel that could hold no value is not offered: its column would be all gaps.
    const QString computed = "from the element history and the station at each reception time";
    for (QTreeWidgetItemIterator it(Channels1); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        const QVariant role = item->data(0, kChannelRole);
        // Headings have no channel and become -1, which the range test below drops together with
        // the beacon channels.
        const int ch = role.isValid() ? role.toInt() : -1;
        if (ch < kSunlitChannel || ch >= kOrbitChannelEnd) {
            continue;
        }
        QString missing;
        if (!orbit_ || !orbit_->hasElements()) {
            // Elements are asked for first: without them no orbit channel works, station or not.
            // The sunlit channel then needs nothing more, as the station's place plays no part in
            // it.
            missing = "needs an element set: File > Update orbital elements in the main window";
        } else if (ch != kSunlitChannel && !orbit_->hasStation()) {
            missing = "needs the station: LOCATOR, or LATITUDE and LONGITUDE, in conf.ini";
        }
        // Unticking goes through itemChanged, so the channel also leaves ticked_, the chart and
        // the tables. Disabling the item alone would leave it drawn with no way for the user to
        // remove it.
        if (!missing.isEmpty() && item->checkState(0) == Qt::Checked) {
            setTicked(ch, false);
        }
        item->setDisabled(!missing.isEmpty());
        item->setToolTip(0, missing.isEmpty() ? computed : missing);
    }
}

// The import thread holds a plain pointer to this window and posts to it, so it has to end before
// the members go. Destroying a std::thread that is still joinable would also end the program.
// Closing during a long import therefore waits for it. A result already posted is dropped by Qt
// with the window.
AnalysisWindow::~AnalysisWindow() {
    if (importer_.joinable()) {
        importer_.join();
    }
    if (tabulator_.joinable()) {
        tabulator_.join();
    }
}

// Builds all widgets first and connects their change signals at the very end, so that setting
// defaults and filling the channel tree does not run handlers that expect a complete window.
void AnalysisWindow::buildLayout() {
    QMenu* file = menuBar()->addMenu("File");
    connect(file->addAction("Open files..."), &QAction::triggered, this,
            &AnalysisWindow::MnuOpenFiles_Click);
    connect(file->addAction("Open network archive"), &QAction::triggered, this,
            &AnalysisWindow::MnuOpenNetworkArchive_Click);
    connect(file->addAction("Close files"), &QAction::triggered, this,
            &AnalysisWindow::MnuCloseFiles_Click);
    connect(file->addAction("Export view as CSV..."), &QAction::triggered, this,
            &AnalysisWindow::MnuExportCsv_Click);
    connect(file->addAction("Export view as PNG..."), &QAction::triggered, this,
            &AnalysisWindow::MnuExportPng_Click);

    auto* bar = addToolBar("View");
    bar->setObjectName("AnalysisToolBar");
    LocalTime1 = new QCheckBox("Local time");
    LocalTime1->setObjectName("LocalTime1");
    bar->addWidget(LocalTime1);
    bar->addWidget(new QLabel("  Gap (min) "));
    Gap1 = new QSpinBox;
    Gap1->setObjectName("Gap1");
    Gap1->setRange(1, 24 * 60);
    // The spin box counts minutes while the timeline and the chart work in milliseconds;
    // refreshAfterRows and fillReceptions multiply by 60000 again.
    Gap1->setValue(static_cast<int>(kDefaultGapMs / 60000));
    bar->addWidget(Gap1);
    bar->addWidget(new QLabel("  Copies within (s) "));
    Duplicates1 = new QSpinBox;
    Duplicates1->setObjectName("Duplicates1");
    Duplicates1->setRange(0, 3600);
    Duplicates1->setValue(static_cast<int>(kDefaultDuplicateWindowMs / 1000));
    bar->addWidget(Duplicates1);
    bar->addWidget(new QLabel("  "));
    Unique1 = new QCheckBox("Unique frames");
    Unique1->setObjectName("Unique1");
    Unique1->setChecked(true);
    Unique1->setToolTip("A frame heard by several stations is one record; unticked, each "
                        "station's reception of it is a record of its own");
    bar->addWidget(Unique1);

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    Filter1 = new QLineEdit;
    Filter1->setObjectName("Filter1");
    Filter1->setPlaceholderText("filter channels");
    Channels1 = new QTreeWidget;
    Channels1->setObjectName("Channels1");
    Channels1->setHeaderHidden(true);
    // Items are added tab by tab, and within a tab by channel number. The check box is the user's
    // way to a channel, while ticked_ follows it through Channels1_ItemChanged.
    for (const ChannelTab tab : {ChannelTab::BeaconI, ChannelTab::BeaconII}) {
        auto* group = new QTreeWidgetItem(Channels1, QStringList(Q(TabCaption(tab))));
        for (int ch = 0; ch < kChannelCount; ++ch) {
            if (ChannelTabOf(ch) != tab) {
                continue;
            }
            auto* item = new QTreeWidgetItem(group, QStringList(AnalysisChart::SeriesName(ch)));
            item->setData(0, kChannelRole, ch);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
            item->setForeground(0, AnalysisChart::ChannelColour(ch));
        }
        group->setExpanded(true);
    }
    // Same kind of item as above, so ticking, filtering and saving treat orbit channels like the
    // others. Whether they can be ticked is settled later by showOrbitChannelsUsable.
    auto* orbitGroup = new QTreeWidgetItem(Channels1, QStringList("Orbit"));
    for (int ch = kSunlitChannel; ch < kOrbitChannelEnd; ++ch) {
        auto* item = new QTreeWidgetItem(orbitGroup, QStringList(AnalysisChart::SeriesName(ch)));
        item->setData(0, kChannelRole, ch);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setForeground(0, AnalysisChart::ChannelColour(ch));
        item->setToolTip(0, "from the element history and the station at each reception time");
    }
    orbitGroup->setExpanded(true);
    leftLayout->addWidget(Filter1);
    leftLayout->addWidget(Channels1);
    // However small the window, every name shows whole beside its tick, and a few rows of them.
    constexpr int kChannelRowsShown = 8;
    // Public in the view's base, QTreeView's own measure with each row's indentation.
    const QAbstractItemView* list = Channels1;
    // Measured after the items are added, since the hints come from the rows present. Width is the
    // widest name plus scroll bar and frame, height is eight rows plus frame.
    Channels1->setMinimumSize(
        list->sizeHintForColumn(0) + Channels1->verticalScrollBar()->sizeHint().width() +
            2 * Channels1->frameWidth(),
        kChannelRowsShown * list->sizeHintForRow(0) + 2 * Channels1->frameWidth());

    Chart1 = new AnalysisChart;
    Chart1->setTimeline(&timeline_);
    Readout1 = new QLabel;
    Readout1->setObjectName("Readout1");
    // A long read-out takes another line rather than widening the window.
    Readout1->setWordWrap(true);
    Status1 = new QLabel;
    Status1->setObjectName("Status1");

    receptionTable = new QTableWidget;
    receptionTable->setObjectName("Receptions1");
    // Whole rows, one at a time: the selected row stands for one reception, which
    // zoomToSelectedReception brings into view.
    receptionTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    receptionTable->setSelectionMode(QAbstractItemView::SingleSelection);
    receptionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    receptionTable->setWordWrap(false);
    Stats1 = new QTableWidget;
    Stats1->setObjectName("Stats1");
    Stats1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Stats1->setWordWrap(false);
    Stations1 = new QTableWidget;
    Stations1->setObjectName("Stations1");
    Stations1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Stations1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Stations1->setWordWrap(false);
    Stations1->setToolTip("Every station's receptions of all that is open; untick a station to "
                          "leave its records out");
    Stations1->verticalHeader()->hide();
    Stations1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* onlyThis = new QAction("Show only this station", Stations1);
    connect(onlyThis, &QAction::triggered, this, [this] {
        // Read at the time of the click. With no current row currentRow() is -1, item() gives null
        // and nothing happens. Column 0 carries the station's key as bytes under Qt::UserRole,
        // apart from the text shown.
        const QTableWidgetItem* item = Stations1->item(Stations1->currentRow(), 0);
        if (item != nullptr) {
            showOnlyStation(item->data(Qt::UserRole).toByteArray().toStdString());
        }
    });
    auto* all = new QAction("Show all stations", Stations1);
    // No station given means none is singled out.
    connect(all, &QAction::triggered, this, [this] { showOnlyStation(std::nullopt); });
    Stations1->addActions({onlyThis, all});
    auto* tables = new QTabWidget;
    tables->addTab(Stats1, "Statistics of the view");
    tables->addTab(receptionTable, "Receptions");
    tables->addTab(Stations1, "Stations");

    auto* right = new QSplitter(Qt::Vertical);
    auto* chartBox = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(Chart1, 1);
    chartLayout->addWidget(Readout1);
    right->addWidget(chartBox);
    right->addWidget(tables);
    // Extra height goes three parts to the chart and one to the tables; in the outer splitter
    // extra width goes to the right side, as the channel list has no stretch.
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("AnalysisSplitter");
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    // Dragged to an end, a pane stops at its least size instead of vanishing.
    right->setChildrenCollapsible(false);
    split->setChildrenCollapsible(false);
    setCentralWidget(split);
    statusBar()->addWidget(Status1, 1);
    resize(1200, 800);

    // From here on a change to a control has effects, including the changes made by loadSettings.
    connect(Filter1, &QLineEdit::textChanged, this, &AnalysisWindow::Filter1_Change);
    connect(Channels1, &QTreeWidget::itemChanged, this, &AnalysisWindow::Channels1_ItemChanged);
    connect(receptionTable, &QTableWidget::itemSelectionChanged, this,
            &AnalysisWindow::zoomToSelectedReception);
    connect(LocalTime1, &QCheckBox::toggled, this, &AnalysisWindow::LocalTime1_Click);
    connect(Gap1, &QSpinBox::valueChanged, this, &AnalysisWindow::setGapMinutes);
    connect(Duplicates1, &QSpinBox::valueChanged, this, &AnalysisWindow::setDuplicateSeconds);
    connect(Unique1, &QCheckBox::toggled, this, &AnalysisWindow::setUniqueFrames);
    connect(Stations1, &QTableWidget::itemChanged, this, &AnalysisWindow::Stations1_ItemChanged);
    connect(Chart1, &AnalysisChart::viewChanged, this, &AnalysisWindow::Chart1_ViewChanged);
    connect(Chart1, &AnalysisChart::readoutChanged, Readout1, &QLabel::setText);
    connect(Chart1, &AnalysisChart::rowClicked, this, &AnalysisWindow::Chart1_RowClicked);
}

// Built from the current counts on each call, for example "1 record shown, 0 copies merged, 2
// without a time; 1 file opened here". The part about stations left out appears when it is not
// zero. Files are counted as soon as they are asked for, so one that turns out unreadable is
// counted too.
QString AnalysisWindow::statusText() const {
    const auto count = [this](std::size_t n, const char* one, const char* many) {
        return QString("%1 %2").arg(counts_.toString(qulonglong{n}), n == 1 ? one : many);
    };
    QString text = QString("%1 shown, %2 merged, %3 without a time")
                       .arg(count(timeline_.size(), "record", "records"),
                            count(timeline_.merged(), "copy", "copies"),
                            counts_.toString(qulonglong{timeline_.untimed()}));
    if (timeline_.hidden() > 0) {
        text += QString(", %1 from stations left out")
                    .arg(counts_.toString(qulonglong{timeline_.hidden()}));
    }
    text += QString("; %1 opened here")
                .arg(count(static_cast<std::size_t>(files_.size()), "file", "files"));
    if (importing_) {
        text += "; reading files...";
    }
    return text;
}

// Gathers what decides which records become rows: the copy window in milliseconds (5 s gives
// 5000), whether one frame from several stations is one row, and the stations left out. It reads
// widgets, so it belongs on the window's thread.
AnalysisTimeline::RowRule AnalysisWindow::rowRule() const {
    return {std::int64_t{Duplicates1->value()} * 1000, Unique1->isChecked(), hiddenStations_};
}

// Builds the rows anew from the store and the opened history. Finding the copies within the
// history is the part worth keeping, so it is repeated when the history object, the rule or the
// number of records differs from what the kept result was made for. An import brings a result from
// its worker, which is used as it is if the rule has not changed since.
void AnalysisWindow::rebuildTimeline() {
    AnalysisTimeline::RowRule rule = rowRule();
    if (historyCopies_.history != history_.get() || historyCopies_.rule != rule ||
        historyCopies_.fates.size() != history_->size()) {
        historyCopies_ = AnalysisTimeline::FindHistoryCopies(history_.get(), std::move(rule));
    }
    // The timeline gets a copy, so the kept result stays whole for the next rebuild, such as when
    // the store alone is replaced.
    timeline_.rebuild(&state_.store, AnalysisTimeline::HistoryCopies(historyCopies_));
    Chart1->setTimeline(&timeline_);
    refreshAfterRows();
}

// For changes of the row rule, where the user expects to stay at the same stretch of time. The
// view is read before the rebuild, since that hands the chart its timeline again.
void AnalysisWindow::rebuildKeepingView() {
    const auto from = Chart1->viewFrom();
    const auto to = Chart1->viewTo();
    rebuildTimeline();
    Chart1->setView(from, to);
}

// To be called after the rows or the gap length change. The receptions are split at once, as their
// table must match the new rows; statistics and stations wait for their timers.
void AnalysisWindow::refreshAfterRows() {
    Chart1->setGapMs(std::int64_t{Gap1->value()} * 60000);
    Chart1->requestRedraw();
    fillReceptions();
    stats_->start();
    stationsFill_->start();
    Status1->setText(statusText());
}

// Paths are queued, and one import runs at a time. While one is running the new paths wait in
// pendingPaths_, and importFinished starts them in a single further import.
void AnalysisWindow::openFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        pendingPaths_.push_back(path.toStdString());
        files_ << path;
    }
    if (!importing_) {
        startImport();
    }
    Status1->setText(statusText());
}

// Hands the queued paths to a new worker. The earlier worker is joined first because assigning to
// a joinable std::thread ends the program; it has posted its result as its last step, so the wait
// is short.
void AnalysisWindow::startImport() {
    if (importer_.joinable()) {
        importer_.join();
    }
    importing_ = true;
    std::vector<std::string> paths = std::move(pendingPaths_);
    // A moved-from vector holds nothing one may count on, so it is emptied outright; openFiles
    // adds to it while the worker runs.
    pendingPaths_.clear();
    // The rows shown so far are copied on the worker too: a mission's take a while.
    importer_ =
        std::thread([this, base = history_, paths = std::move(paths), generation = filesGeneration_,
                     rule = rowRule()]() mutable {
            // The worker adds to its own copy, so the window can go on reading the old history.
            // base shares ownership and keeps that history alive even if closeFiles replaces it
            // meanwhile. The rule was read from the controls before the thread began, as widgets
            // may not be touched from here.
            auto history = std::make_shared<BeaconHistory>(*base);
            HistoryImportSummary summary = ImportHistoryFiles(*history, paths);
            AnalysisTimeline::HistoryCopies copies =
                AnalysisTimeline::FindHistoryCopies(history.get(), std::move(rule));
            // Queued to the window's thread, where all members are changed; that is why history_
            // and the timeline need no lock.
            QMetaObject::invokeMethod(
                this,
                [this, generation, history = std::move(history), copies = std::move(copies),
                 summary = std::move(summary)]() mutable {
                    importFinished(generation, std::move(history), std::move(copies),
                                   std::move(summary));
                },
                Qt::QueuedConnection);
        });
}

// Runs on the window's thread when a worker is done. The result counts if no closeFiles came
// between: an import started at generation 0 and followed by one close finds generation 1, and its
// rows and its problems are dropped.
void AnalysisWindow::importFinished(std::uint64_t generation,
                                    std::shared_ptr<BeaconHistory> history,
                                    AnalysisTimeline::HistoryCopies copies,
                                    HistoryImportSummary summary) {
    importing_ = false;
    const bool current = generation == filesGeneration_;
    if (current) {
        history_ = std::move(history);
        historyCopies_ = std::move(copies);
    }
    // Started after history_ is replaced, because the next import copies history_ as its base;
    // started earlier, it would lose the rows just read. It also goes before the dialogs, so it
    // reads on while the user answers them.
    if (!pendingPaths_.empty()) {
        startImport();
    }
    if (current) {
        rebuildTimeline();
        // One dialog for each file with a problem, after the rebuild so that the rows that were
        // read already show.
        for (const FileProblem& problem : summary.problems) {
            dialogs_->information(this, "Analysis", Q(problem.path) + ": " + Q(problem.reason));
        }
    }
    Status1->setText(statusText());
    // Announced once no import is left to run, so several calls to openFiles in quick succession
    // may give one signal. It is sent for a dropped result too.
    if (!importing_) {
        emit filesOpened();
    }
}

// Does not wait for a running import. Raising the generation makes its result stale, and clearing
// the queue keeps waiting paths from being read. The kept copies refer to the old history by its
// address, so they are reset with it.
void AnalysisWindow::closeFiles() {
    ++filesGeneration_;
    pendingPaths_.clear();
    history_ = std::make_shared<BeaconHistory>();
    historyCopies_ = {};
    files_.clear();
    rebuildTimeline();
}

// The cheap path for live reception: new store records are added to the existing rows without a
// rebuild, and chart and tables are refreshed if the number of rows changed.
void AnalysisWindow::mainRecordsAppended() {
    const std::size_t before = timeline_.size();
    timeline_.takeNewStoreRecords();
    if (timeline_.size() != before) {
        refreshAfterRows();
    }
}

// When the store was emptied but opened files still have records, the user is looking at those
// files, so the view is put back. With new store contents the view is left as the rebuild sets it.
void AnalysisWindow::mainRecordsReplaced() {
    const auto from = Chart1->viewFrom();
    const auto to = Chart1->viewTo();
    rebuildTimeline();
    if (state_.store.count() == 0 && history_->size() > 0) {
        Chart1->setView(from, to);
    }
}

// Works through the check box, so itemChanged does the rest in Channels1_ItemChanged. A channel
// without an item, or one already in the wanted state, changes nothing.
void AnalysisWindow::setTicked(int channel, bool ticked) {
    // Every item, not those a wildcard finds: Qt's "*" stops at the '/' of "deg/s".
    for (QTreeWidgetItemIterator it(Channels1); *it != nullptr; ++it) {
        QTreeWidgetItem* item = *it;
        if (item->data(0, kChannelRole).isValid() &&
            item->data(0, kChannelRole).toInt() == channel) {
            item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void AnalysisWindow::Channels1_ItemChanged(QTreeWidgetItem* item, int) {
    if (!item->data(0, kChannelRole).isValid()) {
        return;
    }
    const int channel = item->data(0, kChannelRole).toInt();
    const bool on = item->checkState(0) == Qt::Checked;
    // ticked_ keeps the order in which channels were ticked; that is also the order of the table
    // columns and of the list given to the chart.
    const auto it = std::find(ticked_.begin(), ticked_.end(), channel);
    // itemChanged also comes for a new tooltip, colour or disabled state. If the tick agrees with
    // ticked_, nothing about the choice has changed. Past this test, an unticked channel is sure
    // to be in the list, so erase gets a valid place.
    if (on == (it != ticked_.end())) {
        return;
    }
    if (on) {
        ticked_.push_back(channel);
    } else {
        ticked_.erase(it);
        timeline_.dropColumn(channel);
    }
    Chart1->setChannels(ticked_);
    fillReceptions();
    stats_->start();
}

// Hides the channels whose name does not contain the text, whatever its case. Headings stay, and a
// hidden channel keeps its tick and goes on being drawn.
void AnalysisWindow::Filter1_Change(const QString& text) {
    for (int g = 0; g < Channels1->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = Channels1->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            item->setHidden(!text.isEmpty() && !item->text(0).contains(text, Qt::CaseInsensitive));
        }
    }
}

// Serves both as setter and as the spin box's slot. Called with 45 while the box shows 30, it sets
// the box and returns; valueChanged calls it again with 45, and that second call does the work.
// Doing it in the first as well would do it twice. setDuplicateSeconds and setUniqueFrames follow
// the same pattern.
void AnalysisWindow::setGapMinutes(int minutes) {
    if (Gap1->value() != minutes) {
        Gap1->setValue(minutes);
        return;
    }
    refreshAfterRows();
}

void AnalysisWindow::setDuplicateSeconds(int seconds) {
    if (Duplicates1->value() != seconds) {
        Duplicates1->setValue(seconds);
        return;
    }
    // Another copy window changes which records are rows, so the timeline is rebuilt; a new gap
    // length, above, merely splits the same rows differently.
    rebuildKeepingView();
}

void AnalysisWindow::setUniqueFrames(bool on) {
    if (Unique1->isChecked() != on) {
        Unique1->setChecked(on);
        return;
    }
    rebuildKeepingView();
}

// Splits the rows into receptions wherever the pause exceeds the gap setting, lays out the empty
// table and fills its first part at once; the rest follows in later turns. Resetting
// receptionsFilled_ makes a fill still under way start over with the new columns.
void AnalysisWindow::fillReceptions() {
    receptions_ = SplitAtGaps(timeline_.times(), std::int64_t{Gap1->value()} * 60000);
    receptionsFilled_ = 0;
    QStringList headers = {"Start", "End", "Duration", "Records"};
    for (const int ch : ticked_) {
        const QString name = Q(AnalysisChannelCaption(ch));
        headers << "min " + name << "max " + name << "mean " + name;
    }
    headers << "Stations";
    {
        // Emptying the table may drop the selection; without the blocker that would reach
        // zoomToSelectedReception.
        const QSignalBlocker block(receptionTable);
        receptionTable->clear();
        receptionTable->setColumnCount(static_cast<int>(headers.size()));
        receptionTable->setHorizontalHeaderLabels(headers);
        receptionTable->setRowCount(static_cast<int>(receptions_.size()));
    }
    fillMoreReceptions();
    // Measured over the first thousand rows only (Qt's default precision), so a mission's
    // thousands of receptions stay quick.
    receptionTable->resizeColumnsToContents();
}

// Fills up to 1000 rows from receptionsFilled_ on, then restarts its timer if some are left, so
// the window stays responsive. For 2500 receptions the turns fill 1000, 1000 and 500.
void AnalysisWindow::fillMoreReceptions() {
    constexpr std::size_t kReceptionsPerTurn = 1000;
    const auto times = timeline_.times();
    const QSignalBlocker block(receptionTable);
    const std::size_t end = std::min(receptions_.size(), receptionsFilled_ + kReceptionsPerTurn);
    for (; receptionsFilled_ < end; ++receptionsFilled_) {
        const int r = static_cast<int>(receptionsFilled_);
        const Reception& p = receptions_[receptionsFilled_];
        const std::int64_t start = times[p.first];
        const std::int64_t last = times[p.last];
        auto* first = new QTableWidgetItem(
            Q(ShownTimeText(start, Chart1->shownOffsetAt(start)).substr(0, 19)));
        // Start and end in UTC milliseconds, kept with the first cell for zoomToSelectedReception,
        // as the texts are cut short and may show local time.
        first->setData(Qt::UserRole, QVariant::fromValue<qint64>(start));
        first->setData(Qt::UserRole + 1, QVariant::fromValue<qint64>(last));
        receptionTable->setItem(r, 0, first);
        receptionTable->setItem(r, 1,
                         new QTableWidgetItem(
                             Q(ShownTimeText(last, Chart1->shownOffsetAt(last)).substr(0, 19))));
        receptionTable->setItem(r, 2, new QTableWidgetItem(DurationText(last - start)));
        // p.last is the last row itself, not one past it: rows 10 to 14 are 14 - 10 + 1 = 5
        // records. RowStatistics takes an end past the last row, hence its p.last + 1.
        receptionTable->setItem(
            r, 3, new QTableWidgetItem(counts_.toString(qulonglong{p.last - p.first + 1})));
        // Must step in the order of the headers in fillReceptions. With two channels ticked,
        // columns 4 to 9 hold min, max and mean of each, and column is left at 10 for the
        // stations.
        int column = 4;
        for (const int ch : ticked_) {
            const SeriesStatistics s = RowStatistics(timeline_.column(ch), p.first, p.last + 1);
            for (const double v : {s.min, s.max, s.mean}) {
                receptionTable->setItem(r, column++,
                                        new QTableWidgetItem(values_.toString(v, 'g', 6)));
            }
        }
        // Who heard the reception's records, by name; a reception has a few stations.
        std::vector<std::uint32_t> heard;
        for (std::size_t row = p.first; row <= p.last; ++row) {
            const std::uint32_t station = timeline_.stationOf(row);
            // Comparing with the station found last settles runs of one station quickly; the
            // search through the list is for stations that take turns.
            if (heard.empty() || (heard.back() != station &&
                                  std::find(heard.begin(), heard.end(), station) == heard.end())) {
                heard.push_back(station);
            }
        }
        QStringList names;
        for (const std::uint32_t station : heard) {
            names << StationText(timeline_.stations()[station]);
        }
        names.sort();
        receptionTable->setItem(r, column, new QTableWidgetItem(names.join(", ")));
    }
    if (receptionsFilled_ < receptions_.size()) {
        receptionsFill_->start();
    }
}

// One row for each ticked channel, over the records in the chart's present view. Run from the
// stats_ timer, so it reads the view as it stands after the last of a series of changes.
void AnalysisWindow::fillStats() {
    const QStringList headers = {"Channel", "Count",   "Min",   "Max",
                                 "Mean",    "Std dev", "First", "Last"};
    Stats1->clear();
    Stats1->setColumnCount(static_cast<int>(headers.size()));
    Stats1->setHorizontalHeaderLabels(headers);
    Stats1->setRowCount(static_cast<int>(ticked_.size()));
    for (int r = 0; r < static_cast<int>(ticked_.size()); ++r) {
        const int ch = ticked_[static_cast<std::size_t>(r)];
        const SeriesStatistics s = ViewStatistics(timeline_.times(), timeline_.column(ch),
                                                  Chart1->viewFrom(), Chart1->viewTo());
        Stats1->setItem(r, 0, new QTableWidgetItem(AnalysisChart::SeriesName(ch)));
        Stats1->setItem(r, 1, new QTableWidgetItem(counts_.toString(qulonglong{s.count})));
        int column = 2;
        for (const double v : {s.min, s.max, s.mean, s.stdDev, s.first, s.last}) {
            // With no value in view there is no minimum or mean to give, so the cells stay empty
            // next to a count of 0.
            Stats1->setItem(
                r, column++,
                new QTableWidgetItem(s.count == 0 ? QString() : values_.toString(v, 'g', 6)));
        }
    }
    Stats1->resizeColumnsToContents();
}

void AnalysisWindow::zoomToSelectedReception() {
    const auto selected = receptionTable->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    const QTableWidgetItem* first = receptionTable->item(selected.front()->row(), 0);
    if (first == nullptr) {
        return; // a row still to be filled
    }
    const qint64 start = first->data(Qt::UserRole).toLongLong();
    const qint64 end = first->data(Qt::UserRole + 1).toLongLong();
    // A twentieth of the length on each side, but at least 5 s: a reception of 600,000 ms gets
    // 30,000 ms, while one of 60,000 ms would get 3000 and gets 5000. A reception of a single
    // record, with no length, thus still gives a view 10 s wide.
    const qint64 margin = std::max<qint64>(5000, (end - start) / 20);
    Chart1->setView(start - margin, end + margin);
}

// Times stay in UTC throughout; just the offset used for showing them changes. Unticked, the
// function is left empty. The tables hold finished texts, so they have to be filled again.
void AnalysisWindow::LocalTime1_Click() {
    AnalysisChart::ShownOffset local;
    if (LocalTime1->isChecked()) {
        local = [](std::int64_t utcMs) {
            // Asked for each instant, so times on both sides of a clock change each get their own
            // offset. Seconds become minutes: two hours ahead of UTC is 7200 / 60 = 120.
            return QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc() / 60;
        };
    }
    Chart1->setShownOffset(std::move(local));
    fillReceptions();
    stationsFill_->start();
}

// Dragging or zooming can send this many times in a row; the timers fold these into one fill each.
void AnalysisWindow::Chart1_ViewChanged() {
    stats_->start();
    orbitBands_->start();
}

// A row without a store record, or a window with no showInMainWindow set, ignores the click.
void AnalysisWindow::Chart1_RowClicked(qsizetype row) {
    const auto n = timeline_.storeRecord(static_cast<std::size_t>(row));
    if (n && showInMainWindow) {
        showInMainWindow(*n);
    }
}

// Writes the rows between the two ends of the view, as the timeline holds them under the present
// row rule. Which channels are ticked plays no part. An empty view gives the header alone.
std::string AnalysisWindow::viewCsvText() {
    std::string text;
    AppendCsvHeader(text);
    const auto times = timeline_.times();
    const std::size_t end = UpperRow(times, Chart1->viewTo());
    const char separator = LocaleDecimalSeparator();
    TelemetryRecord record;
    for (std::size_t row = LowerRow(times, Chart1->viewFrom()); row < end; ++row) {
        timeline_.record(row, record);
        AppendCsvRecord(text, record, separator);
    }
    return text;
}

// reason is set when the result is false and left untouched otherwise.
bool AnalysisWindow::exportViewCsv(const QString& path, QString& reason) {
    std::string why;
    if (!WriteFileAnew(path.toStdString(), viewCsvText(), why, {})) {
        reason = Q(why);
        return false;
    }
    return true;
}

bool AnalysisWindow::exportViewPng(const QString& path) {
    return Chart1->viewImage().save(path, "PNG");
}

// An empty list means the dialog was cancelled. The folder of the first path is remembered for the
// next dialog; recentFiles may be null, and then nothing is remembered.
void AnalysisWindow::MnuOpenFiles_Click() {
    const QStringList paths =
        dialogs_->openFiles(this, recentFiles ? recentFiles->folder() : QString(),
                            "KISS logs and SatNOGS exports (*.kss *.csv);;All files (*)");
    if (!paths.isEmpty()) {
        if (recentFiles) {
            recentFiles->useFolderOf(paths.front());
        }
        openFiles(paths);
    }
}

void AnalysisWindow::MnuOpenNetworkArchive_Click() {
    // The day files only: what the fetch keeps for itself lies beside the folder.
    const QDir folder(networkFolder);
    QStringList paths;
    // A QDir made from an empty path stands for the working directory, so without this test files
    // lying there by chance would be opened as the archive.
    if (!networkFolder.isEmpty()) {
        for (const QString& name :
             folder.entryList({"*_xw3_network.csv"}, QDir::Files | QDir::Readable, QDir::Name)) {
            paths << folder.filePath(name);
        }
    }
    if (paths.isEmpty()) {
        dialogs_->information(this, "Analysis",
                              "no network archive in " + QDir::toNativeSeparators(networkFolder) +
                                  " yet: File > Fetch from SatNOGS DB... in the main window "
                                  "fetches one");
        return;
    }
    openFiles(paths);
}

void AnalysisWindow::MnuCloseFiles_Click() {
    closeFiles();
}

// Shared by both exports. Gives an empty path when the user cancels; otherwise the folder is
// remembered at once, whether or not the writing then succeeds.
QString AnalysisWindow::chooseExportPath(const QString& title, const QString& filter,
                                         const QStringList& extensions) {
    const QString folder = recentFiles ? recentFiles->folder() : QString();
    const QString path =
        ChooseSavePath(*dialogs_, this, {title, folder, QString(), filter}, extensions);
    if (!path.isEmpty() && recentFiles) {
        recentFiles->useFolderOf(path);
    }
    return path;
}

void AnalysisWindow::MnuExportCsv_Click() {
    const QString path = chooseExportPath("Export view as CSV", "CSV (*.csv)", {".csv"});
    QString reason;
    // A cancelled dialog ends silently; the write is tried when there is a path, and its failure
    // is shown with the reason.
    if (!path.isEmpty() && !exportViewCsv(path, reason)) {
        dialogs_->information(this, "Analysis", "cannot write " + path + ": " + reason);
    }
}

void AnalysisWindow::MnuExportPng_Click() {
    // Written as PNG whatever the name, as before.
    const QString path = chooseExportPath("Export view as PNG", "PNG (*.png)", {});
    if (!path.isEmpty() && !exportViewPng(path)) {
        dialogs_->information(this, "Analysis", "cannot write " + path);
    }
}

// Group and key names must match those in loadSettings. Ticked channels are saved as numbers in
// the order of ticking, so the table columns come back in the same order.
void AnalysisWindow::saveSettings() const {
    const auto settings = OpenKeptSettings(settingsPath_);
    settings->beginGroup("analysis");
    settings->setValue("geometry", saveGeometry());
    QList<QVariant> ticked;
    for (const int ch : ticked_) {
        ticked << ch;
    }
    settings->setValue("ticked", ticked);
    settings->setValue("gapMinutes", Gap1->value());
    settings->setValue("duplicateSeconds", Duplicates1->value());
    settings->setValue("uniqueFrames", Unique1->isChecked());
    settings->endGroup();
}

// Sets the controls rather than any members, so each value that differs takes effect through the
// control's handler. A missing key leaves the gap and copy settings at the defaults from
// buildLayout and unique frames ticked. Spin boxes bring a stored number outside their range back
// into it.
void AnalysisWindow::loadSettings() {
    const auto settings = OpenKeptSettings(settingsPath_);
    settings->beginGroup("analysis");
    restoreGeometry(settings->value("geometry").toByteArray());
    Gap1->setValue(settings->value("gapMinutes", Gap1->value()).toInt());
    Duplicates1->setValue(settings->value("duplicateSeconds", Duplicates1->value()).toInt());
    Unique1->setChecked(settings->value("uniqueFrames", true).toBool());
    for (const QVariant& ch : settings->value("ticked").toList()) {
        // Keeps out channel numbers that are not in use, as a settings file may hold any number.
        if (ch.toInt() >= 0 && ch.toInt() < kOrbitChannelEnd) {
            setTicked(ch.toInt(), true);
        }
    }
    settings->endGroup();
}

// Saved before the base class handles the event, while the window still has the geometry the user
// left it with.
void AnalysisWindow::closeEvent(QCloseEvent* event) {
    saveSettings();
    QMainWindow::closeEvent(event);
}

} // namespace orvanta
