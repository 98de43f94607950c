#include "intake/kiss_client.h"

#include "core/beacon_decoder.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvanta {
namespace {

// Frames with a body of up to this many bytes are neither stamped nor logged.
constexpr std::size_t kShortBody = 9;

} // namespace

KissClient::KissClient(SharedState& state, QString logFolder, const Clock& clock, QObject* parent)
    : QObject(parent), state_(state), clock_(clock), log_(std::move(logFolder), clock),
      socket_(new QTcpSocket(this)), reconnectTimer_(new QTimer(this)) {
    socket_->setObjectName("kissSocket");
    reconnectTimer_->setSingleShot(true);
    connect(socket_, &QTcpSocket::readyRead, this, &KissClient::onReadyRead);
    connect(socket_, &QTcpSocket::connected, this, &KissClient::onConnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &KissClient::onErrorOccurred);
    connect(socket_, &QTcpSocket::disconnected, this, &KissClient::onDisconnected);
    connect(socket_, &QTcpSocket::stateChanged, this, &KissClient::noteState);
    connect(reconnectTimer_, &QTimer::timeout, this, &KissClient::startConnecting);
}

KissClient::~KissClient() {
    // The socket dies after this object's members; its last events must not reach them.
    disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
}

void KissClient::setServer(const QString& host, quint16 port) {
    host_ = host;
    port_ = port;
}

void KissClient::setReconnectDelays(std::chrono::milliseconds base, std::chrono::milliseconds max) {
    reconnectBase_ = std::max(base, std::chrono::milliseconds(1));
    reconnectMax_ = std::max(max, reconnectBase_);
    nextDelay_ = reconnectBase_;
}

void KissClient::connectToServer() {
    userClosed_ = false;
    nextDelay_ = reconnectBase_;
    reconnectTimer_->stop();
    startConnecting();
}

void KissClient::close() {
    userClosed_ = true;
    reconnectTimer_->stop();
    resetting_ = true;
    socket_->abort();
    resetting_ = false;
    stickyState_.reset();
    deframer_.reset();
    noteState();
}

void KissClient::startConnecting() {
    resetting_ = true;
    socket_->abort();
    resetting_ = false;
    stickyState_.reset();
    errorText_.clear();
    // A frame cut off by the last connection must not join the first bytes of this one.
    deframer_.reset();
    socket_->connectToHost(host_, port_);
    noteState();
}

void KissClient::onConnected() {
    // Only a live socket takes options; set before connecting, it would be ignored.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    nextDelay_ = reconnectBase_;
    noteState();
}

void KissClient::onErrorOccurred() {
    if (resetting_) {
        return;
    }
    errorText_ = socket_->errorString();
    // Shown as the peer closing, as a server's orderly close always was; anything else is an error.
    stickyState_ = socket_->error() == QAbstractSocket::RemoteHostClosedError ? PeerClosing : Error;
    noteState();
    emit connectionError(errorText_);
    scheduleReconnect();
}

void KissClient::onDisconnected() {
    if (resetting_) {
        return;
    }
    if (socket_->bytesAvailable() > 0) {
        onReadyRead();
    }
    scheduleReconnect();
}

void KissClient::scheduleReconnect() {
    // A socket that reports an error while still connected goes on to disconnect, and the
    // attempt is planned then.
    if (!reconnect_ || userClosed_ || reconnectTimer_->isActive() ||
        socket_->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    const std::chrono::milliseconds delay = nextDelay_;
    nextDelay_ = std::min(nextDelay_ * 2, reconnectMax_);
    reconnectTimer_->start(delay);
    emit reconnectScheduled(static_cast<int>(delay.count()));
}

int KissClient::stateNumber() const {
    if (stickyState_) {
        return *stickyState_;
    }
    switch (socket_->state()) {
    case QAbstractSocket::UnconnectedState:
        return Closed;
    case QAbstractSocket::HostLookupState:
        return ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return Connecting;
    case QAbstractSocket::ConnectedState:
        return Connected;
    case QAbstractSocket::BoundState:
        return 1;
    case QAbstractSocket::ListeningState:
        return 2;
    case QAbstractSocket::ClosingState:
        return PeerClosing;
    }
    return Closed;
}

QString KissClient::StateText(int stateNumber) {
    switch (stateNumber) {
    case 0:
        return "Closed";
    case 1:
        return "Open";
    case 2:
        return "Listening";
    case 3:
        return "Connection pending";
    case 4:
        return "Resolving host";
    case 5:
        return "Host resolved";
    case 6:
        return "Connecting";
    case 7:
        return "Connected";
    case 8:
        return "Peer is closing the connection";
    case 9:
        return "Error";
    default:
        return {};
    }
}

void KissClient::noteState() {
    const int now = stateNumber();
    if (now != lastState_) {
        lastState_ = now;
        emit stateChanged(now);
    }
}

void KissClient::onReadyRead() {
    const QByteArray bytes = socket_->readAll();
    KissReadResult result;
    result.bytesRead = bytes.size();
    const std::size_t droppedBefore = deframer_.droppedFrames();
    rawBytes_.clear();
    rawSpans_.clear();

    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.size()));
    deframer_.feed(in, [&](std::span<const std::uint8_t> frame, std::span<const std::uint8_t> raw) {
        // The command byte goes whatever its value: servers differ in port and command.
        const auto body = frame.subspan(1);
        if (body.size() <= kShortBody) {
            return;
        }
        ++result.frames;
        state_.rxTimestamp = UtcNowText(clock_);
        if (body.size() == kBeaconLength) {
            if (DecodeBeacon(state_, body)) {
                ++result.records;
            } else {
                ++result.storeFull;
            }
        }
        rawSpans_.emplace_back(rawBytes_.size(), raw.size());
        rawBytes_.insert(rawBytes_.end(), raw.begin(), raw.end());
    });
    result.overLong = static_cast<int>(deframer_.droppedFrames() - droppedBefore);

    if (result.frames > 0) {
        rawFrames_.clear();
        for (const auto& [offset, length] : rawSpans_) {
            rawFrames_.emplace_back(rawBytes_.data() + offset, length);
        }
        result.log = log_.append(state_, rawFrames_);
    }
    emit readDone(result);
}

} // namespace orvanta
