// The analysis window and the stations: what each heard of all that is open, in a table of its
// own and as lanes along the top of the chart, and which stations' records are shown.
#include "window/analysis_window.h"

#include "charts/analysis_chart.h"
#include "core/time_ticks.h"

#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <map>

namespace orvanta {
namespace {

// Works out what each station heard, shows it as a table and as lanes, and keeps the set of hidden
// stations. fillStations copies the records and tabulates them on a worker thread; the result is
// queued back to the GUI thread, where showStations draws it. A tick changed in the table goes
// through setStationShown, which rebuilds the rows. The flags and the table are changed on the GUI
// thread only, so they need no lock.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

void AnalysisWindow::setStationShown(const std::string& station, bool shown) {
    // Nothing to do when the station is already as asked, which also spares a rebuild when an item
    // changes without its tick changing.
    if (shown == !hiddenStations_.contains(station)) {
        return;
    }
    if (shown) {
        hiddenStations_.erase(station);
    } else {
        hiddenStations_.insert(station);
    }
    rebuildKeepingView();
}

bool AnalysisWindow::stationsPending() const {
    // The flag covers a run under way, the timer one that is still waiting to start.
    return tabulating_ || stationsFill_->isActive();
}

void AnalysisWindow::showOnlyStation(const std::optional<std::string>& station) {
    // The set is built afresh, not added to: stations hidden earlier but absent from the table are
    // shown again, and no name given leaves it empty.
    std::set<std::string> hidden;
    if (station) {
        for (const auto& heard : stationTable_.stations) {
            if (heard.name != *station) {
                hidden.insert(heard.name);
            }
        }
    }
    if (hidden == hiddenStations_) {
        return;
    }
    hiddenStations_ = std::move(hidden);
    rebuildKeepingView();
}

QString AnalysisWindow::StationText(const std::string& station) {
    return station.empty() ? QString("(not named)") : QString::fromStdString(station);
}

void AnalysisWindow::fillStations() {
    // One run at a time: however many calls come during a run, they set one flag and lead to one
    // more run.
    if (tabulating_) {
        tabulateAgain_ = true;
        return;
    }
    // The last worker has posted its result but still counts as joinable, and assigning over a
    // joinable std::thread ends the program.
    if (tabulator_.joinable()) {
        tabulator_.join();
    }
    tabulating_ = true;
    // A mission's receptions take a while: a copy of the store's records, a few thousand, is
    // read on the worker while the GUI thread goes on changing the store.
    RecordStore records(0);
    // Record numbers start at 1, so the count itself is the last valid one.
    for (int n = 1; n <= state_.store.count(); ++n) {
        *records.append() = state_.store.record(n);
    }
    // The worker gets its own copies and a share in the history, which stays alive even if the
    // window lets go of it. The spin boxes are read here, on the GUI thread, and turned into
    // milliseconds: 10 minutes become 600000.
    tabulator_ = std::thread([this, history = history_, store = std::move(records),
                              windowMs = std::int64_t{Duplicates1->value()} * 1000,
                              gapMs = std::int64_t{Gap1->value()} * 60000] {
        AnalysisTimeline::StationTable table =
            AnalysisTimeline::TabulateStations(&store, history.get(), windowMs, gapMs);
        QMetaObject::invokeMethod(
            this,
            [this, table = std::move(table)]() mutable {
                tabulating_ = false;
                stationTable_ = std::move(table);
                showStations();
                // The flag is cleared before the new run, and stationsShown waits until no further
                // run is due, so listeners don't take an outdated table for the final one.
                if (tabulateAgain_) {
                    tabulateAgain_ = false;
                    fillStations();
                } else {
                    emit stationsShown();
                }
            },
            Qt::QueuedConnection);
    });
}

void AnalysisWindow::showStations() {
    // Colours follow the names' order, so that they stay while the same stations' records grow.
    std::vector<const AnalysisTimeline::StationSummary*> byName;
    for (const auto& station : stationTable_.stations) {
        byName.push_back(&station);
    }
    // A station's place in this order picks both its colour and its lane. The pointers lead into
    // stationTable_, so they hold only until that is replaced.
    std::sort(byName.begin(), byName.end(),
              [](const auto* a, const auto* b) { return a->name < b->name; });
    std::map<const AnalysisTimeline::StationSummary*, std::size_t> colourOf;
    for (std::size_t i = 0; i < byName.size(); ++i) {
        colourOf[byName[i]] = i;
    }
    // The table lists the stations that heard most first.
    std::vector<const AnalysisTimeline::StationSummary*> rows = byName;
    // The stable sort leaves stations with equal frame counts in name order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto* a, const auto* b) { return a->frames > b->frames; });

    const QStringList headers = {"Station", "Frames", "First", "Last", "Share", "Only it heard"};
    {
        // Without the block, setting the ticks below would look like the user's changes and reach
        // Stations1_ItemChanged.
        const QSignalBlocker block(Stations1);
        Stations1->clear();
        Stations1->setColumnCount(static_cast<int>(headers.size()));
        Stations1->setHorizontalHeaderLabels(headers);
        Stations1->setRowCount(static_cast<int>(rows.size()));
        const auto timeText = [this](std::int64_t t) {
            return Q(ShownTimeText(t, Chart1->shownOffsetAt(t)).substr(0, 19));
        };
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            const AnalysisTimeline::StationSummary* station = rows[static_cast<std::size_t>(r)];
            auto* first = new QTableWidgetItem(StationText(station->name));
            // The name's bytes as given: a text would change those that are no UTF-8.
            first->setData(Qt::UserRole, QByteArray::fromStdString(station->name));
            first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
            first->setCheckState(hiddenStations_.contains(station->name) ? Qt::Unchecked
                                                                         : Qt::Checked);
            first->setData(Qt::DecorationRole, AnalysisChart::StationColour(colourOf[station]));
            if (station->name.empty()) {
                first->setToolTip("records whose input names no station, such as this "
                                  "station's own logs");
            }
            // 250 of 1000 frames give 25.0 %; an empty table gives 0 instead of dividing by zero.
            const double share = stationTable_.frames > 0
                                     ? 100.0 * static_cast<double>(station->frames) /
                                           static_cast<double>(stationTable_.frames)
                                     : 0.0;
            // Same order as the headers after the first: cell c goes to column c + 1, and cells 1
            // and 2 are the times, which stay left-aligned.
            const QString cells[] = {
                counts_.toString(qulonglong{station->frames}),
                timeText(station->firstMs),
                timeText(station->lastMs),
                values_.toString(share, 'f', 1) + " %",
                counts_.toString(qulonglong{station->onlyHere}),
            };
            Stations1->setItem(r, 0, first);
            for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
                auto* cell = new QTableWidgetItem(cells[c]);
                if (c != 1 && c != 2) {
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
                Stations1->setItem(r, c + 1, cell);
            }
        }
    }
    Stations1->resizeColumnsToContents();

    // Each station shown has a lane of its own along the top, in its colour, once any station
    // is named: the own station's records alone need none.
    stationLanes_.clear();
    const bool named = std::any_of(byName.begin(), byName.end(),
                                   [](const auto* station) { return !station->name.empty(); });
    if (named) {
        // Up to 8 stations get 0.025 each; beyond that they share 0.2, so 20 stations get 0.01
        // each.
        const double lane = std::min(0.025, 0.2 / static_cast<double>(byName.size()));
        for (std::size_t i = 0; i < byName.size(); ++i) {
            // A hidden station's place stays empty, so the other lanes neither move nor change
            // colour when it is switched off.
            if (hiddenStations_.contains(byName[i]->name)) {
                continue;
            }
            BandLayer::Band band{
                AnalysisChart::StationColour(i), lane, false, {}, lane * static_cast<double>(i)};
            for (const auto& [from, to] : byName[i]->receptions) {
                band.spans.emplace_back(static_cast<double>(from), static_cast<double>(to));
            }
            stationLanes_.push_back(std::move(band));
        }
    }
    // Called even with no lanes, so that those drawn before disappear.
    showBands();
}

void AnalysisWindow::Stations1_ItemChanged(QTableWidgetItem* item) {
    if (item->column() != 0) {
        return;
    }
    setStationShown(item->data(Qt::UserRole).toByteArray().toStdString(),
                    item->checkState() == Qt::Checked);
}

} // namespace orvanta
