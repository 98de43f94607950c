#include "uplink/element_set_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace orvanta {
namespace {

constexpr int kTransferTimeoutMs = 30000;
// A three-line set is some 170 bytes; anything far larger is no answer to take.
constexpr qint64 kLargestAnswer = 1 << 20;

} // namespace

ElementSetFetch::ElementSetFetch(QObject* parent)
    : QObject(parent), network_(std::make_unique<QNetworkAccessManager>()) {
    // Never from https to http on the way; Qt verifies the peer's certificate by default.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ElementSetFetch::~ElementSetFetch() = default;

void ElementSetFetch::start(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, "orvanta");
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        FetchedElements answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            answer.httpStatus = status.toInt();
            answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            answer.body = reply->read(kLargestAnswer);
        } else {
            answer.networkError = reply->errorString();
        }
        emit finished(answer);
    });
}

} // namespace orvanta
