#pragma once
// The far end that wine_com_peer.py plays, asked directly (for the requests only the
// Win32 suite makes, as "line" and "speed"; see the script for the verbs).
#include <string>
#include <vector>

#include "line_peer.h"

namespace velkano::test {

// One request to the peer; the words of its answer after "ok".
std::vector<std::string> AskWinePeer(const std::string& request);

}  // namespace velkano::test
