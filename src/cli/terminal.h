#pragma once
// The little the command-line flasher needs from its console.
#include <atomic>
#include <cstdio>

namespace velkano::cli {

bool IsTerminal(std::FILE* stream);

// Ctrl-C sets flag (the operator's abort request); a second Ctrl-C ends the program.
void RequestAbortOnInterrupt(std::atomic<bool>& flag);

}  // namespace velkano::cli
