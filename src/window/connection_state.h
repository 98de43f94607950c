// How the window shows the live connection: the state numbers, their texts and the lamp's colour.
#pragma once

#include "intake/kiss_client.h"

#include <QColor>
#include <QString>

#include <optional>

namespace orvanta {

// 0 closed, 4 resolving, 6 connecting, 7 connected; 8 while the socket closes and after the
// peer closed the connection, 9 after any other error.
int ConnectionStateNumber(KissClient::State state);
// "Closed", "Connected", ...; empty for a number that names no state.
QString ConnectionStateText(int stateNumber);
// Grey closed, green connected, red after an error, yellow in between; empty for a number that
// names no state, which leaves the lamp as it is.
std::optional<QColor> ConnectionLampColour(int stateNumber);

} // namespace orvanta
