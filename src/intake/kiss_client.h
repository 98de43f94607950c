// Live reception from a KISS server over TCP: the transport and the deframing, nothing more.
// Every complete frame is handed on with the moment its read arrived.
#pragma once

#include "core/back_off.h"
#include "core/time_bases.h"
#include "intake/kiss.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QTcpSocket;
class QTimer;

namespace orvanta {

// The complete frames of one read from the socket, all stamped with one clock reading.
class KissRead {
public:
    qint64 bytesRead = 0;
    // The clock when the read arrived, UTC milliseconds since 1970.
    std::int64_t utcMs = 0;
    // Frames over the length limit, dropped whole.
    int overLong = 0;

    std::size_t size() const { return spans_.size(); }
    // The unescaped frame, command byte first.
    std::span<const std::uint8_t> frame(std::size_t i) const {
        return {frames_.data() + spans_[i].frame, spans_[i].frameLength};
    }
    // The frame's bytes as received, escapes intact, without the FENDs.
    std::span<const std::uint8_t> raw(std::size_t i) const {
        return {raws_.data() + spans_[i].raw, spans_[i].rawLength};
    }

    void clear();
    void add(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> raw);

private:
    struct Spans {
        std::size_t frame, frameLength, raw, rawLength;
    };
    // Flat buffers, kept from read to read to reuse their storage.
    std::vector<std::uint8_t> frames_;
    std::vector<std::uint8_t> raws_;
    std::vector<Spans> spans_;
};

class KissClient : public QObject {
    Q_OBJECT

public:
    // Longest frame, command byte included, after unescaping.
    static constexpr std::size_t kMaxFrameLength = 4096;
    static constexpr std::chrono::milliseconds kReconnectBase{1000};
    // Trying a KISS server costs nothing, and one that comes back is taken up within 5 s.
    static constexpr std::chrono::milliseconds kReconnectMax{5000};

    enum class State {
        Closed,
        ResolvingHost,
        Connecting,
        Connected,
        // The socket is closing its side.
        Closing,
        // The server closed the connection; kept until the next connect or close.
        PeerClosed,
        // Any other failure; kept until the next connect or close.
        Failed,
    };
    Q_ENUM(State)

    // clock must outlive the client.
    explicit KissClient(const Clock& clock = DefaultClock(), QObject* parent = nullptr);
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

    State state() const;
    // The socket's text for the last error; empty when there was none since the last connect.
    QString errorText() const { return errorText_; }
    // The same in a word or two for the lamp: "refused", "host not found", "timed out" ...
    QString errorReason() const { return errorReason_; }

signals:
    // Once per read from the socket, also when it completed no frame. The read and its
    // views are valid only during the call.
    void framesRead(const orvanta::KissRead& read);
    void stateChanged(orvanta::KissClient::State state);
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

    const Clock& clock_;
    KissDeframer deframer_{kMaxFrameLength};
    QTcpSocket* socket_;
    QTimer* reconnectTimer_;
    QString host_;
    quint16 port_ = 0;

    bool reconnect_ = false;
    bool userClosed_ = true;
    BackOff reconnectDelays_{kReconnectBase, kReconnectMax};
    // PeerClosed or Failed once the socket reported one; cleared by connect and close.
    std::optional<State> stickyState_;
    State lastState_ = State::Closed;
    QString errorText_;
    QString errorReason_;
    // Set while the client itself tears a connection down, whose events are no loss.
    bool resetting_ = false;
    KissRead read_;
};

} // namespace orvanta
