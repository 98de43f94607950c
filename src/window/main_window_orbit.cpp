// The main window and the orbit: the next pass's line, the sky plot and the element history's
// update.
#include "window/main_window.h"

#include "core/config.h"
#include "station/orbit_mode.h"
#include "uplink/element_set_fetch.h"
#include "window/analysis_window.h"
#include "window/sky_plot_window.h"
#include "window/station_orbit.h"
#include "window/store_signals.h"

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QUrl>

namespace orvanta {

// Swaps in a whole new orbit, shared with an open analysis window, then brings the label and the
// timer into line with it. The timer runs only while the orbit is usable, since without a station
// or elements there is no pass to follow.
void MainWindow::loadOrbit(const Config& config) {
    orbit_ = std::make_shared<const StationOrbit>(StationOrbit::Load(config, env_.environment));
    if (analysis_) {
        analysis_->setOrbit(orbit_);
    }
    // A pass found with the former elements must not survive them. With none held and a due time
    // of 0, showNextPass searches at once, even if an earlier search had put the next one off.
    nextPass_.reset();
    passSearchDueMs_ = 0;
    showNextPass();
    if (orbit_->usable()) {
        nextPassTimer_->start();
    } else {
        nextPassTimer_->stop();
    }
}

void MainWindow::showNextPass() {
    if (!orbit_->usable()) {
        const QString missing = !orbit_->hasStation() && !orbit_->hasElements()
                                    ? "no station, no element set"
                                : !orbit_->hasStation() ? "no station in conf.ini"
                                                        : "no element set";
        nextPassLabel->setText("Next pass: " + missing);
        nextPassLabel->setToolTip(orbit_->missingText());
        return;
    }
    const auto now = static_cast<double>(env_.clock->utcMilliseconds());
    // A found pass is kept until it has set: one setting at 1,000,000 ms still stands at 999,999
    // and is searched past at 1,000,000. The due time counts only while no pass is held; a
    // fruitless search at 1,000,000 allows the next at 1,600,000, ten minutes later.
    if ((!nextPass_ && now >= passSearchDueMs_) || (nextPass_ && nextPass_->losUtcMs <= now)) {
        const std::optional<orbit::Pass> before = nextPass_;
        nextPass_ = orbit_->currentOrNextPass(now);
        // Without a pass in sight the search is not repeated every second.
        passSearchDueMs_ = now + 600000;
        // The plot is redrawn only when a pass appeared, vanished or rises at another time.
        // Reading before is allowed in the last test because both are known to hold a value there.
        if (skyPlot_ && (nextPass_.has_value() != before.has_value() ||
                         (nextPass_ && nextPass_->aosUtcMs != before->aosUtcMs))) {
            skyPlot_->refresh(*orbit_, now, env_.clock->utcOffsetMinutes());
        }
    }
    if (!nextPass_) {
        nextPassLabel->setText("Next pass: none in the next 48 hours");
        nextPassLabel->setToolTip(QString());
        return;
    }
    nextPassLabel->setText(NextPassText(*nextPass_, now, env_.clock->utcOffsetMinutes()));
    nextPassLabel->setToolTip("rise and set above the geometric horizon, in local time");
}

void MainWindow::updateOrbitalElements() {
    // A set elementFetch_ is the mark of a running fetch, so two answers can't be stored across
    // each other.
    if (elementFetch_) {
        tell("orbital elements: a fetch is under way");
        return;
    }
    const QString address = QString::fromStdString(config_->tleUrl.value_or(kDefaultTleUrl));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") ||
        url.host().isEmpty()) {
        tell("orbital elements: TLE_URL needs an http:// or https:// address, not '" + address +
             "'");
        return;
    }
    elementFetch_ = new ElementSetFetch(this);
    connect(elementFetch_, &ElementSetFetch::finished, this,
            [this, address](const FetchedElements& answer) {
                // The fetch is still emitting its signal here, so it is deleted later, from the
                // event loop. The pointer is cleared first, which lets another update begin from
                // then on.
                elementFetch_->deleteLater();
                elementFetch_ = nullptr;
                takeFetchedElements(answer, address);
            });
    setStatus("orbital elements: fetching " + address);
    elementFetch_->start(url);
}

void MainWindow::takeFetchedElements(const FetchedElements& answer, const QString& address) {
    const ElementHistoryUpdate update =
        StoreFetchedElements(answer, address.toStdString(), env_.environment);
    QStringList said;
    for (const std::string& line : update.said) {
        said << QString::fromStdString(line);
    }
    tell("orbital elements: " + said.join("; "));
    if (update.added > 0) {
        loadOrbit(*config_);
        // loadOrbit cleared the pass, so its own call of showNextPass redraws the plot only if one
        // is found. This call also covers new elements that give no pass.
        if (skyPlot_) {
            skyPlot_->refresh(*orbit_, static_cast<double>(env_.clock->utcMilliseconds()),
                              env_.clock->utcOffsetMinutes());
        }
    }
}

SkyPlotWindow* MainWindow::skyPlot() {
    if (!skyPlot_) {
        skyPlot_ = new SkyPlotWindow(state_.store);
        skyPlot_->setAttribute(Qt::WA_DeleteOnClose);
        // Frames received on the pass join its marks as they come.
        auto* news = new StoreSignals(state_.store, skyPlot_);
        const auto refresh = [this] {
            skyPlot_->refresh(*orbit_, static_cast<double>(env_.clock->utcMilliseconds()),
                              env_.clock->utcOffsetMinutes());
        };
        connect(news, &StoreSignals::appended, skyPlot_, refresh);
        connect(news, &StoreSignals::replaced, skyPlot_, refresh);
    }
    skyPlot_->refresh(*orbit_, static_cast<double>(env_.clock->utcMilliseconds()),
                      env_.clock->utcOffsetMinutes());
    return skyPlot_;
}

void MainWindow::showSkyPlot() {
    SkyPlotWindow* window = skyPlot();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace orvanta
