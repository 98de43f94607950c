// Keeps a test's requests on this machine: one for any host but the loopback fails the test
// and is sent nowhere.
#pragma once

#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

namespace orvanta::test {

class LocalOnly final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        if (host != "127.0.0.1" && host != "localhost") {
            ADD_FAILURE() << "a request for " << host.toStdString();
            // A proxy that is not there: the request fails before it leaves.
            return {QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 1)};
        }
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
};

inline void KeepRequestsLocal() {
    QNetworkProxyFactory::setApplicationProxyFactory(new LocalOnly);
}

} // namespace orvanta::test
