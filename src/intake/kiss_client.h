// Live reception from a KISS server over TCP: every complete frame decoded and logged.
#pragma once

#include "core/shared_state.h"
#include "core/time_bases.h"
#include "intake/day_log.h"
#include "intake/kiss.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace orvanta {

// What one read from the socket did.
struct KissReadResult {
    qint64 bytesRead = 0;
    // Complete frames whose body is longer than 9 bytes: stamped and logged.
    int frames = 0;
    // Records appended to the store, the newest ones.
    int records = 0;
    // Beacons that found the store full.
    int storeFull = 0;
    // Frames over the length limit, dropped whole.
    int overLong = 0;
    // The log write of this read; empty when no frame was to be logged.
    std::optional<DayLogResult> log;
};

class KissClient : public QObject {
    Q_OBJECT

public:
    // Longest frame, command byte included, after unescaping.
    static constexpr std::size_t kMaxFrameLength = 4096;
    static constexpr std::chrono::milliseconds kReconnectBase{1000};
    static constexpr std::chrono::milliseconds kReconnectMax{60000};

    // The state numbers of the connection display.
    enum StateNumber {
        Closed = 0,
        ResolvingHost = 4,
        Connecting = 6,
        Connected = 7,
        PeerClosing = 8,
        Error = 9,
    };

    // The day's log goes to logFolder. state and clock must outlive the client.
    KissClient(SharedState& state, QString logFolder, const Clock& clock = DefaultClock(),
               QObject* parent = nullptr);
    ~KissClient() override;

    void setServer(const QString& host, quint16 port);
    QString host() const { return host_; }
    quint16 port() const { return port_; }

    // Starts an asynchronous connection, closing any current one first.
    void connectToServer();
    // Closes the connection and stops reconnecting.
    void close();

    // Off by default: a lost or failed connection then stays closed.
    void setReconnect(bool on) { reconnect_ = on; }
    bool reconnect() const { return reconnect_; }
    // The first delay after a loss, doubled after every failed attempt up to max.
    void setReconnectDelays(std::chrono::milliseconds base, std::chrono::milliseconds max);

    // 0 closed, 4 resolving, 6 connecting, 7 connected; after the peer closed the connection 8,
    // after any other error 9, both until the next connect or close.
    int stateNumber() const;
    static QString StateText(int stateNumber);
    // The socket's text for the last error; empty when there was none since the last connect.
    QString errorText() const { return errorText_; }

    const DayLog& dayLog() const { return log_; }

signals:
    // Once per read from the socket, after its records were appended.
    void readDone(const orvanta::KissReadResult& result);
    void stateChanged(int stateNumber);
    // The connection failed or was lost, with the socket's reason.
    void connectionError(const QString& text);
    // A reconnection attempt will start after delayMs.
    void reconnectScheduled(int delayMs);

private:
    void onReadyRead();
    void onConnected();
    void onErrorOccurred();
    void onDisconnected();
    void scheduleReconnect();
    void startConnecting();
    void noteState();

    SharedState& state_;
    const Clock& clock_;
    DayLog log_;
    KissDeframer deframer_{kMaxFrameLength};
    QTcpSocket* socket_;
    QTimer* reconnectTimer_;
    QString host_;
    quint16 port_ = 0;

    bool reconnect_ = false;
    bool userClosed_ = true;
    std::chrono::milliseconds reconnectBase_ = kReconnectBase;
    std::chrono::milliseconds reconnectMax_ = kReconnectMax;
    std::chrono::milliseconds nextDelay_ = kReconnectBase;
    // PeerClosing or Error once the socket reported one; cleared by connect and close.
    std::optional<int> stickyState_;
    int lastState_ = Closed;
    QString errorText_;
    // Set while the client itself tears a connection down, whose events are no loss.
    bool resetting_ = false;

    // Raw bytes of the frames to log, kept across reads to reuse their storage.
    std::vector<std::uint8_t> rawBytes_;
    std::vector<std::pair<std::size_t, std::size_t>> rawSpans_;
    std::vector<RawFrame> rawFrames_;
};

} // namespace orvanta
