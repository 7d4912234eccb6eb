#include "platform/standard_streams.h"

namespace velkano {

// A Windows serial port is a handle of its own, never a C runtime descriptor, so a
// closed standard stream cannot send console text to the phone: nothing to do.
void ProtectStandardStreams() {}

}  // namespace velkano
