// Fetching the satellite's current element set from a GP service such as CelesTrak's: one GET,
// certificates verified, the answer handed on whole for the orbit's checks.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace orvanta {

inline constexpr const char* kDefaultTleUrl =
    "https://celestrak.org/NORAD/elements/gp.php?CATNR=50466&FORMAT=TLE";

struct FetchedElements {
    // The HTTP status; 0 when no answer came.
    int httpStatus = 0;
    QByteArray contentType;
    QByteArray body;
    // The network's reason when no answer came (a refused certificate, a timeout, ...).
    QString networkError;
};

class ElementSetFetch : public QObject {
    Q_OBJECT
public:
    explicit ElementSetFetch(QObject* parent = nullptr);
    ~ElementSetFetch() override;

    // One fetch at a time; finished follows in the event loop.
    void start(const QUrl& url);

signals:
    void finished(const orvanta::FetchedElements& answer);

private:
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace orvanta
