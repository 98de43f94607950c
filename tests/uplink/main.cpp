#include <QCoreApplication>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

namespace {

// Every request of these tests goes to a local stand-in; one for any other host fails the test
// before a connection is made, and is sent nowhere.
class LocalOnly final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        if (host != "127.0.0.1" && host != "localhost") {
            ADD_FAILURE() << "a request for " << host.toStdString();
            return {QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", 1)};
        }
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QNetworkProxyFactory::setApplicationProxyFactory(new LocalOnly);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
