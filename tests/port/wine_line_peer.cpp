// The contract suite's far end under Wine: wine_com_peer.py wires a COM port to a
// pseudo-terminal and plays its master. Requests go out as "@@peer <verb> <args>" lines
// on standard output, one answer line comes back on standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "wine_line_peer.h"

namespace velkano::test {

namespace {

std::string Hex(const Bytes& bytes) {
  std::string text;
  char two[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  return text;
}

Bytes FromHex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

std::vector<std::string> AskWinePeer(const std::string& request) {
  std::printf("@@peer %s\n", request.c_str());
  std::fflush(stdout);
  std::string answer;
  std::getline(std::cin, answer);
  std::istringstream words(answer);
  std::vector<std::string> result;
  for (std::string w; words >> w;) result.push_back(w);
  EXPECT_FALSE(result.empty() || result[0] != "ok") << request << " -> " << answer;
  if (!result.empty()) result.erase(result.begin());
  return result;
}

namespace {

std::vector<std::string> Ask(const std::string& request) { return AskWinePeer(request); }

Bytes BytesOf(const std::vector<std::string>& words) { return words.empty() ? Bytes{} : FromHex(words[0]); }

class WineLinePeer final : public LinePeer {
 public:
  explicit WineLinePeer(std::string com) : com_(std::move(com)) { Ask("drain"); }

  std::string PortName() const override { return com_; }
  std::string MissingPortName() const override { return "COM199"; }

  void Send(const Bytes& bytes, int delayMs, int gapMs) override {
    Ask("send " + std::to_string(delayMs) + " " + std::to_string(gapMs) + " " + Hex(bytes));
  }
  Bytes Receive(std::size_t count, int timeoutMs) override {
    return BytesOf(Ask("recv " + std::to_string(count) + " " + std::to_string(timeoutMs)));
  }
  void StartReceive(std::size_t count, int timeoutMs) override {
    Ask("collect " + std::to_string(count) + " " + std::to_string(timeoutMs));
  }
  Bytes Collected() override { return BytesOf(Ask("collected")); }
  void Renew() override { Ask("drain"); }

  bool RefusesASecondOpen() const override { return false; }

  double CpuMs() override {
    const auto words = Ask("cpu");
    return words.empty() ? 0 : std::stod(words[0]);
  }
  // GetTickCount64 moves in steps of 10 to 16 ms.
  double ClockStepMs() const override { return 10; }

 private:
  std::string com_;
};

}  // namespace

std::unique_ptr<LinePeer> MakeLinePeer() {
  const char* com = std::getenv("VELKANO_PORT_PEER");
  if (com == nullptr) return nullptr;
  return std::make_unique<WineLinePeer>(com);
}

}  // namespace velkano::test
