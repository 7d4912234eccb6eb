#include "shared/failure.h"

namespace velkano {

const char* FailureMessage(int code) {
  switch (code) {
    case kPortBusy: return "Port is busy";
    case kTransmitError:
      return "Data transmit error encountered.\n"
             "Check if the battery is full enough (at least 50% is recomended)\n"
             " or if the cable is properly connected";
    case kUserBreak: return "User break";
    case kPhoneNotConnected: return "Phone not connected";
    case kBootFailed: return "Boot sequence failed";
    default: return "";
  }
}

void Fail(int code) { throw RunFailure(code); }

}  // namespace velkano
