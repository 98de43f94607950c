/*
 * Turns each batch of a live session into text lines and InfluxDB points and passes them to
 * whichever sinks are set. A batch's records go one by one through add, which appends to two
 * buffers shared by the whole batch; onBatch then hands each buffer on once. SatNOGS sharing runs
 * beside this and takes the batch's log, not its records. The uploader and the writer are children
 * of the station and exist only between their start and stop calls.
 */
#include "station/live_station.h"

#include "core/record_store.h"
#include "export/csv_export.h"

namespace orvanta {

std::optional<InfluxTarget> ConfigInfluxTarget(const Config& config, const Environment& env,
                                               std::string& problem) {
    // An empty return with an empty problem means that InfluxDB is not configured; with a text in
    // it, that the keys are unusable.
    problem.clear();
    if (!config.influxUrl) {
        return std::nullopt;
    }
    const QString url = QString::fromStdString(*config.influxUrl);
    if (const QString bad = InfluxUrlProblem(url); !bad.isEmpty()) {
        problem = "conf.ini: INFLUX_URL " + bad.toStdString() + "; nothing is written to InfluxDB";
        return std::nullopt;
    }
    if (!config.influxDb) {
        problem = "conf.ini: INFLUX_URL needs INFLUX_DB; nothing is written to InfluxDB";
        return std::nullopt;
    }
    InfluxTarget target;
    target.url = QUrl(url);
    target.database = QString::fromStdString(*config.influxDb);
    SetInfluxCredentials(target, config, env);
    return target;
}

LiveStation::LiveStation(QString logFolder, const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), session_(new LiveSession(std::move(logFolder), clock, this)) {
    connect(session_, &LiveSession::batchReceived, this, &LiveStation::onBatch);
}

SidsUploader& LiveStation::shareWithSatnogs(SidsSettings settings) {
    sids_ =
        new SidsUploader(session_->dayLog().folder(), std::move(settings), clock_, nullptr, this);
    // Also while not sending: a folder that was missing may come, and sending with it.
    connect(session_, &LiveSession::logRetried, sids_, &SidsUploader::logged);
    return *sids_;
}

void LiveStation::stopSharing() {
    // Deleting the uploader also drops its logRetried connection. Without an uploader this does
    // nothing.
    delete sids_;
    sids_ = nullptr;
}

void LiveStation::feedInflux(InfluxTarget target) {
    influx_ = new InfluxWriter(std::move(target), this);
}

void LiveStation::stopInflux() {
    delete influx_;
    influx_ = nullptr;
}

void LiveStation::add(const TelemetryRecord& record, long long& lines, long long& points) {
    const bool influxLines = lines_ && lines_->format == RecordFormat::Influx;
    const bool jsonLines = lines_ && lines_->format == RecordFormat::Jsonl;
    OrbitFieldArray storage;
    const ExtraFields extra = orbit_ && (influxLines || influx_ || jsonLines)
                                  ? orbit_->fields(record, storage)
                                  : ExtraFields{};
    // A record without a time adds no point, yet still counts as untimed once even when both sinks
    // are on.
    if (influxLines || influx_) {
        // One numbering for both, so that the server and the output agree.
        if (const auto ms = InfluxMilliseconds(record)) {
            const std::size_t start = points_.size();
            AppendInfluxPoint(points_, record, station_, extra);
            AppendInfluxTime(points_, *ms, index_.next(*ms));
            ++points;
            if (influxLines) {
                // points_ holds the earlier records of the batch too, so only what was appended
                // from start on is this record's line.
                text_.append(points_, start);
                ++lines;
            }
        } else {
            ++untimed_;
        }
    }
    if (lines_ && !influxLines) {
        AppendRecordLine(text_, record, lines_->format, lines_->decimalSeparator, "live", {}, extra);
        ++lines;
    }
}

void LiveStation::onBatch(const LiveBatch& batch) {
    text_.clear();
    points_.clear();
    long long lines = 0;
    long long points = 0;
    // The store is asked only when the batch put records into it, so a station without one never
    // follows a null pointer. With 120 records of which 3 are new, the loop reads 118, 119 and
    // 120; with none new it runs from 1 to 0, which is not at all.
    if (lines_ || influx_) {
        // The read's first beacons went straight into the store, the rest came with the read.
        const int newest = batch.stored > 0 ? store_->count() : 0;
        for (int n = newest - batch.stored + 1; n <= newest; ++n) {
            add(store_->record(n), lines, points);
        }
        for (const TelemetryRecord& record : batch.records) {
            add(record, lines, points);
        }
    }
    if (!text_.empty()) {
        emit linesReady(text_, lines);
    }
    if (influx_ && points > 0) {
        influx_->write(points_, points);
    }
    // After the sinks above: the log's frames are read back for sharing.
    if (sids_ && batch.log) {
        sids_->logged(*batch.log);
    }
}

} // namespace orvanta
