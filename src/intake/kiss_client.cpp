/*
 * Keeps a TCP connection to a KISS server and turns each read into one batch of complete frames
 * under a single time. Socket events arrive in the private slots: received bytes pass through the
 * deframer into read_, while errors and disconnects end in scheduleReconnect, whose timer leads
 * back to startConnecting. The reported state is the socket's own unless a failure has been noted,
 * which then stays until the next connect or close. Connection resets made by the client itself
 * run under resetting_, so that they do not count as losses.
 */
#include "intake/kiss_client.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace orvanta {
namespace {

// Fixed phrases for the common errors; other texts only lose their leading capital, so "Unknown
// error" becomes "unknown error".
QString ShortReason(QAbstractSocket::SocketError error, const QString& text) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return "refused";
    case QAbstractSocket::RemoteHostClosedError:
        return "closed by the server";
    case QAbstractSocket::HostNotFoundError:
        return "host not found";
    case QAbstractSocket::SocketTimeoutError:
        return "timed out";
    case QAbstractSocket::NetworkError:
        return "network unreachable";
    default:
        // Qt's own words, as a phrase inside a sentence.
        return text.isEmpty() ? QString("failed") : text.left(1).toLower() + text.mid(1);
    }
}

} // namespace

void KissRead::clear() {
    bytesRead = 0;
    utcMs = 0;
    overLong = 0;
    frames_.clear();
    raws_.clear();
    spans_.clear();
}

// The span is recorded before the bytes are added, while the buffer sizes are still the offsets
// where they will start. After a first frame of 143 bytes received as 145, the second starts at
// 143 in frames_ and 145 in raws_. Offsets stay right when a buffer grows and moves, which
// pointers would not.
void KissRead::add(std::span<const std::uint8_t> frame, std::span<const std::uint8_t> raw) {
    spans_.push_back({frames_.size(), frame.size(), raws_.size(), raw.size()});
    frames_.insert(frames_.end(), frame.begin(), frame.end());
    raws_.insert(raws_.end(), raw.begin(), raw.end());
}

KissClient::KissClient(const Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), socket_(new QTcpSocket(this)),
      reconnectTimer_(new QTimer(this)) {
    socket_->setObjectName("kissSocket");
    // Each timeout makes one attempt; a further one has to be scheduled, with its own delay.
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

// Only stored: a current connection stays, and the next attempt, a scheduled one included, uses
// the new values.
void KissClient::setServer(const QString& host, quint16 port) {
    host_ = host;
    port_ = port;
}

void KissClient::setReconnectDelays(std::chrono::milliseconds base, std::chrono::milliseconds max) {
    reconnectDelays_ = BackOff(base, max);
}

// A pending timer must be stopped, or its timeout would abort the connection started here.
void KissClient::connectToServer() {
    userClosed_ = false;
    reconnectDelays_.reset();
    reconnectTimer_->stop();
    startConnecting();
}

// The error texts remain readable until the next connect. The closing noteState matters after a
// failure: the socket is then already unconnected and abort changes nothing, yet the state goes
// from Failed to Closed.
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

// Also the timer's slot, so it leaves the reconnect delays alone; resetting them here would keep
// each retry at the base delay.
void KissClient::startConnecting() {
    resetting_ = true;
    socket_->abort();
    resetting_ = false;
    stickyState_.reset();
    errorText_.clear();
    errorReason_.clear();
    // A frame cut off by the last connection must not join the first bytes of this one.
    deframer_.reset();
    socket_->connectToHost(host_, port_);
    noteState();
}

void KissClient::onConnected() {
    // Only a live socket takes options; set before connecting, it would be ignored.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The next loss starts again at the base delay.
    reconnectDelays_.reset();
    noteState();
}

void KissClient::onErrorOccurred() {
    if (resetting_) {
        return;
    }
    errorText_ = socket_->errorString();
    errorReason_ = ShortReason(socket_->error(), errorText_);
    // Shown as the peer closing, as a server's orderly close always was; anything else is an error.
    stickyState_ = socket_->error() == QAbstractSocket::RemoteHostClosedError ? State::PeerClosed
                                                                              : State::Failed;
    // Listeners hear of the new state before the error. One that calls close() in response also
    // prevents the reconnect, since userClosed_ is then set.
    noteState();
    emit connectionError(errorText_);
    scheduleReconnect();
}

void KissClient::onDisconnected() {
    if (resetting_) {
        return;
    }
    // Bytes still buffered are taken now, because the next attempt's abort would discard them and
    // any frames they complete.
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
    // Drawn only after the checks above, so an error and a disconnect from the same loss use up
    // one delay, not two. With the default limits the waits run 1000, 2000, 4000, then 5000 ms.
    const std::chrono::milliseconds delay = reconnectDelays_.next();
    reconnectTimer_->start(delay);
    emit reconnectScheduled(static_cast<int>(delay.count()));
}

KissClient::State KissClient::state() const {
    // Comes first because a failed socket ends up unconnected, which would otherwise read as
    // Closed.
    if (stickyState_) {
        return *stickyState_;
    }
    switch (socket_->state()) {
    case QAbstractSocket::HostLookupState:
        return State::ResolvingHost;
    case QAbstractSocket::ConnectingState:
        return State::Connecting;
    case QAbstractSocket::ConnectedState:
        return State::Connected;
    case QAbstractSocket::ClosingState:
        return State::Closing;
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        break;
    }
    return State::Closed;
}

void KissClient::noteState() {
    const State now = state();
    if (now != lastState_) {
        // Stored before the signal, so a listener that causes another change is compared with the
        // state it was just told.
        lastState_ = now;
        emit stateChanged(now);
    }
}

void KissClient::onReadyRead() {
    const QByteArray bytes = socket_->readAll();
    read_.clear();
    read_.bytesRead = bytes.size();
    // One reading for the whole read: its frames arrived together.
    read_.utcMs = clock_.utcMilliseconds();
    // The deframer's count runs on from read to read, so this read's share is the difference: 3
    // before and 5 after gives 2.
    const std::size_t droppedBefore = deframer_.droppedFrames();
    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           static_cast<std::size_t>(bytes.size()));
    // Frames are copied into read_, as the deframer's views end with each callback. A frame cut
    // off by the end of this read stays in the deframer and gets the time of the read that
    // completes it.
    deframer_.feed(in, [this](std::span<const std::uint8_t> frame,
                              std::span<const std::uint8_t> raw) { read_.add(frame, raw); });
    read_.overLong = static_cast<int>(deframer_.droppedFrames() - droppedBefore);
    emit framesRead(read_);
}

} // namespace orvanta
