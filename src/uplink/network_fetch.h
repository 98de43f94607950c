// Fetching the network's frames of the satellite from the SatNOGS DB's telemetry list into a
// NetworkArchive: the spans asked for page after page, each page stored before the next is
// asked for, as long as the server throttles or fails, until it refuses.
#pragma once

#include "core/back_off.h"
#include "uplink/network_archive.h"
#include "uplink/sids_request.h"
#include "uplink/sids_sender.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

class QJsonDocument;
class QNetworkAccessManager;
class QNetworkReply;

namespace orvanta {

inline constexpr std::string_view kDefaultSatnogsDbUrl = "https://db.satnogs.org/api/";

struct NetworkFetchSettings {
    // The API's root, such as https://db.satnogs.org/api/.
    QUrl apiUrl;
    // Sent as "Authorization: Token <token>", nowhere else.
    QByteArray token;
    // An answer that takes longer is a network error.
    milliseconds answerTimeout{30000};
    // Server and network errors are tried again after these, doubling.
    milliseconds firstBackOff = kFirstBackOff;
    milliseconds longestBackOff = kLongestBackOff;
};

struct NetworkFetchCounts {
    long long pages = 0;
    // Stored anew.
    long long frames = 0;
    // Served but stored before.
    long long repeats = 0;
    // Items whose frame is null or no hexadecimal text, or whose timestamp is unreadable.
    long long skipped = 0;
    // Items of another satellite.
    long long foreign = 0;
    milliseconds waited{0};
};

struct NetworkFetchEnd {
    enum class Kind {
        // Every span fetched to its end.
        Complete,
        // The server refused a request: status and its detail.
        Refused,
        // The archive could not be written.
        ArchiveFailed,
    };
    Kind kind = Kind::Complete;
    int status = 0;
    QString detail;
};

// The telemetry list's URL for the frames of span (both ends as the server takes them,
// inclusive).
QUrl TelemetryListUrl(const QUrl& apiUrl, TimeSpan span);

// What a refusal's body says: its "detail", else each field with its complaints, else the
// status.
QString RefusalDetail(int status, const QByteArray& body);

class NetworkFetcher : public QObject {
    Q_OBJECT

public:
    // A null waiter waits on a timer.
    NetworkFetcher(NetworkFetchSettings settings, NetworkArchive& archive,
                   std::unique_ptr<SidsWaiter> waiter = {}, QObject* parent = nullptr);
    ~NetworkFetcher() override;

    // Fetches the spans in turn, newest first within each; finished() follows.
    void start(std::vector<TimeSpan> spans);
    const NetworkFetchCounts& counts() const { return counts_; }

signals:
    // After each page stored.
    void pageStored(const orvanta::NetworkFetchCounts& counts);
    // Before each wait: how long and why ("HTTP 429", a network error).
    void waiting(std::chrono::milliseconds delay, const QString& why);
    void finished(const orvanta::NetworkFetchEnd& end);

private:
    void request();
    void onFinished(QNetworkReply* reply);
    void onPage(const QJsonDocument& json, const QByteArray& link);
    void retry(milliseconds delay, const QString& why);
    void nextSpan();
    void end(NetworkFetchEnd e);

    NetworkFetchSettings settings_;
    NetworkArchive& archive_;
    std::unique_ptr<SidsWaiter> waiter_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QTimer answerTimer_;
    bool timedOut_ = false;
    BackOff backOff_;
    std::vector<TimeSpan> spans_;
    std::size_t span_ = 0;
    QUrl url_;
    NetworkFetchCounts counts_;
    bool done_ = false;
};

} // namespace orvanta
