#pragma once
// The answer to a request for the line's lowest latency (a USB serial adapter's latency
// timer at its shortest), where the system has such a request: not made (no such setting
// on this device or system), granted, or refused.

namespace velkano {

enum class LowLatency { NotAsked, Granted, Refused };

}  // namespace velkano
