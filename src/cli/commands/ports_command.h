#pragma once
// velkano-cli ports [--json]: the machine's serial ports and what they are.
namespace velkano::cli {

int ListPorts(bool json);

}  // namespace velkano::cli
