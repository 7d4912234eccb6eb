#include "link/port.h"

#include <chrono>
#include <thread>

namespace velkano {

void Port::Pause(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace velkano
