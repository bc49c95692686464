#pragma once
// The pairing's decisions in words, for the log: each says what was done
// and, where the times allow another reading, that reading and what it
// would mean for the later points. The controller only writes the lines.

#include "SetPairing.h"

#include <QString>

namespace PairingText {

// A drop: what was dropped and why; empty where the points themselves say
// it (a skip inside a stall).
QString Drop(const SetPairing::Decision& d);
// A pair the times do not vouch for: why; where the links turn too jittery
// to time, or time again: that; empty for any other pair.
QString Lag(const SetPairing::Decision& d);

} // namespace PairingText
