#include "cli/output/slow_link_warning.h"

#include <cstdio>

namespace velkano::cli {

std::string SlowLinkWarning(const std::string& port, double medianMs, LowLatency answer) {
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.1f", medianMs);
  std::string text = "the link on " + port + " takes " + figure +
                     " ms a round trip in median (about 1 ms is usual): a USB serial adapter holding bytes "
                     "for its latency timer costs phones per hour; ";
#ifdef _WIN32
  (void)answer;
  text += "set its latency timer to 1 ms in Device Manager: the port's Properties, Port Settings, Advanced, "
          "Latency Timer";
#else
  switch (answer) {
    case LowLatency::Refused: text += "the driver refused the flasher's low-latency request; "; break;
    case LowLatency::Granted: text += "the driver took the flasher's low-latency request, yet the link is slow; "; break;
    case LowLatency::NotAsked: text += "the driver has no low-latency setting the flasher can ask for; "; break;
  }
  text += "set the adapter's latency timer to 1 ms (an FTDI adapter: echo 1 > "
          "/sys/bus/usb-serial/devices/<ttyUSBn>/latency_timer, as root)";
#endif
  return text;
}

}  // namespace velkano::cli
