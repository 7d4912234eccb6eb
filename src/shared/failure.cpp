#include "shared/failure.h"

namespace velkano {

const char* FailureMessage(FailureCode code) {
  switch (code) {
    case FailureCode::PortBusy: return "Port is busy";
    case FailureCode::TransmitError:
      return "Data transmit error encountered.\n"
             "Check if the battery is full enough (at least 50% is recomended)\n"
             " or if the cable is properly connected";
    case FailureCode::UserBreak: return "User break";
    case FailureCode::PhoneNotConnected: return "Phone not connected";
    case FailureCode::BootFailed: return "Boot sequence failed";
  }
  return "";
}

void Fail(FailureCode code, std::string detail) { throw RunFailure(code, std::move(detail)); }

}  // namespace velkano
