/*
 * Reduces the client's state to a number, from which the text and the lamp colour are then looked
 * up separately. Several states may share a number and so look the same. The two lookups also
 * accept numbers that no client state yields here, such as 1 to 3 and 5.
 */
#include "window/connection_state.h"

namespace orvanta {

int ConnectionStateNumber(KissClient::State state) {
    switch (state) {
    case KissClient::State::Closed:
        return 0;
    case KissClient::State::ResolvingHost:
        return 4;
    case KissClient::State::Connecting:
        return 6;
    case KissClient::State::Connected:
        return 7;
    case KissClient::State::Closing:
    case KissClient::State::PeerClosed:
        return 8;
    case KissClient::State::Failed:
        return 9;
    }
    // There is no default above, so a compiler can warn when a new State is left out; a value
    // outside the enumerators counts as closed.
    return 0;
}

QString ConnectionStateText(int stateNumber) {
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

std::optional<QColor> ConnectionLampColour(int stateNumber) {
    switch (stateNumber) {
    case 0:
        return QColor(192, 192, 192);
    case 7:
        return QColor(0, 255, 0);
    case 9:
        return QColor(255, 0, 0);
    default:
        // 0, 7 and 9 are handled above, which leaves 1 to 6 and 8 for yellow; -1 or 10 gives no
        // colour.
        if (stateNumber >= 1 && stateNumber <= 8) {
            return QColor(255, 255, 0);
        }
        return std::nullopt;
    }
}

} // namespace orvanta
