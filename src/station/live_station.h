// One live station: the frames of a source (today the KISS client), decoded and logged by a live
// session, handed on to the sinks it was given: the record store, SatNOGS sharing, InfluxDB and
// lines of CSV, JSON or line protocol. The window and orvanta-decode --listen build theirs here,
// so a new source or sink is wired once.
#pragma once

#include "core/config.h"
#include "core/data_folders.h"
#include "core/time_bases.h"
#include "export/record_formats.h"
#include "intake/live_session.h"
#include "station/record_orbit.h"
#include "uplink/influx_writer.h"
#include "uplink/sids_uploader.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace orvanta {

class RecordStore;

// How a station writes each read's records as text.
struct StationLines {
    RecordFormat format = RecordFormat::Csv;
    // The CSV's, for the user's spreadsheet; the other formats always take '.'.
    char decimalSeparator = '.';
};

// The InfluxDB server that conf.ini's INFLUX_URL and INFLUX_DB name, with the credentials of
// conf.ini or the environment. Empty without INFLUX_URL, or with problem saying why the keys
// name none.
std::optional<InfluxTarget> ConfigInfluxTarget(const Config& config, const Environment& env,
                                               std::string& problem);

class LiveStation : public QObject {
    Q_OBJECT

public:
    // clock must outlive the station.
    explicit LiveStation(QString logFolder, const Clock& clock = DefaultClock(),
                         QObject* parent = nullptr);

    LiveSession& session() { return *session_; }
    KissClient& client() { return session_->client(); }

    // Records decoded straight into store outside an import; null while an import owns it.
    void feedStore(RecordStore* store) {
        store_ = store;
        session_->setRecordStore(store);
    }
    // The uploader that shares the satellite's frames with the SatNOGS DB; its startLive()
    // begins, once whoever listens to it is connected.
    SidsUploader& shareWithSatnogs(SidsSettings settings);
    SidsUploader* satnogs() const { return sids_; }
    // Ends sharing; a request in flight is dropped unanswered and its frame waits for the next
    // start.
    void stopSharing();
    // The station tag of every point, InfluxDB's and the influx lines' alike (escaped already;
    // empty for none).
    void tagPoints(std::string station) { station_ = std::move(station); }
    // Each timed record as a point.
    void feedInflux(InfluxTarget target);
    // Ends feeding InfluxDB; points that wait for the server are dropped.
    void stopInflux();
    InfluxWriter* influx() const { return influx_; }
    // Each read's records as lines, through linesReady; the influx format's points carry the
    // same numbering as InfluxDB's.
    void writeLines(StationLines lines) { lines_ = lines; }
    // The orbit's fields for every timed record of the points and the JSON lines; orbit must
    // outlive the station, null for none.
    void addOrbitFields(const RecordOrbit* orbit) { orbit_ = orbit; }

    // Records without a reception time, which no point can carry.
    long long untimedRecords() const { return untimed_; }

signals:
    // text holds `lines` whole lines of the format given to writeLines.
    void linesReady(const std::string& text, long long lines);

private:
    void onBatch(const LiveBatch& batch);
    void add(const TelemetryRecord& record, long long& lines, long long& points);

    const Clock& clock_;
    LiveSession* session_;
    RecordStore* store_ = nullptr;
    SidsUploader* sids_ = nullptr;
    InfluxWriter* influx_ = nullptr;
    std::optional<StationLines> lines_;
    const RecordOrbit* orbit_ = nullptr;
    std::string station_;
    // The records of one millisecond are told apart by their index, in the output and the
    // server alike.
    MillisecondIndex index_;
    std::string text_;
    std::string points_;
    long long untimed_ = 0;
};

} // namespace orvanta
