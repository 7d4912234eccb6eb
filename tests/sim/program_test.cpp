// velkano-phone-sim as a program: its pseudo-terminal, the line speed read from it, the
// report it writes when stopped, its exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "sim/pty_termios.h"

extern char** environ;

namespace velkano::sim {
namespace {

// The simulator in the background; the first line of its output is its terminal.
class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), VELKANO_PHONE_SIM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VELKANO_PHONE_SIM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = fdopen(out[0], "r");
    char line[256] = {};
    if (output_ && std::fgets(line, sizeof line, output_)) path_ = line;
    if (!path_.empty() && path_.back() == '\n') path_.pop_back();
  }
  ~SimProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
  }

  const std::string& Path() const { return path_; }

  // SIGTERM, then the exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  std::string path_;
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whatever arrives within ms.
std::vector<std::uint8_t> ReadFor(int fd, int ms) {
  std::vector<std::uint8_t> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
    std::uint8_t buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.insert(got.end(), buffer, buffer + n);
  }
}

std::string TempPath(const char* name) {
  return (testing::TempDir() + "velkano-sim-" + std::to_string(getpid()) + "-" + name);
}

TEST(SimProgram, ServesThePseudoTerminalAndReportsTheBadBlock) {
  const std::string report = TempPath("report.json");
  const std::string link = TempPath("link");
  std::remove(report.c_str());
  SimProgram sim({"--report", report, "--link", link, "--power-on-ms", "0"});
  ASSERT_EQ(sim.Path().rfind("/dev/pts/", 0), 0u) << sim.Path();
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim.Path(), target);

  const int fd = open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The first ignition at the working speed: answered, but not unnoticed.
  ASSERT_TRUE(SetRawLine(fd, 115200));
  const std::uint8_t zero = 0x00;
  ASSERT_EQ(write(fd, &zero, 1), 1);
  EXPECT_EQ(ReadFor(fd, 500), std::vector<std::uint8_t>{0xA5});
  ASSERT_TRUE(SetRawLine(fd, 28800));
  ASSERT_EQ(write(fd, &zero, 1), 1);
  EXPECT_EQ(ReadFor(fd, 500), std::vector<std::uint8_t>{0xA5});

  std::vector<std::uint8_t> block(CarriedBootPayloads().blocks[0].begin(), CarriedBootPayloads().blocks[0].end());
  block[7] ^= 0xFF;
  ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  EXPECT_EQ(ReadFor(fd, 500), std::vector<std::uint8_t>{0x06});
  close(fd);

  EXPECT_EQ(sim.Stop(), 1);
  const std::string json = ReadText(report);
  EXPECT_NE(json.find("\"stage\": \"ignition\""), std::string::npos) << json;
  EXPECT_NE(json.find("byte at 115200 bit/s during the boot (28800 expected)"), std::string::npos) << json;
  EXPECT_NE(json.find("boot block 1 differs from the carried block at byte 7"), std::string::npos) << json;
  EXPECT_NE(json.find("\"bootBlocksReceived\": 1"), std::string::npos) << json;
  // The boot ROM answers at its own speed, whatever the PC's.
  EXPECT_NE(json.find("\"bytesBySpeed\": {\"28800\": {\"received\": 233, \"sent\": 3}, "
                      "\"115200\": {\"received\": 1, \"sent\": 0}}"),
            std::string::npos)
      << json;
  struct stat st;
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at exit";
}

// Paced, an answer never comes before the request and the answer have been on the wire
// (11 bits a byte at the line's speed); the stage times come in microseconds too.
TEST(SimProgram, PacedAnswersTakeTheWireTime) {
  const std::string report = TempPath("paced.json");
  std::remove(report.c_str());
  SimProgram sim({"--pace", "--report", report});
  const int fd = open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SetRawLine(fd, 28800));
  const std::uint8_t zero = 0x00;
  ASSERT_EQ(write(fd, &zero, 1), 1);
  EXPECT_EQ(ReadFor(fd, 500), std::vector<std::uint8_t>{0xA5});

  const BootPayloads payloads = CarriedBootPayloads();
  const auto& block = payloads.blocks[0];
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadFor(fd, 100), std::vector<std::uint8_t>{0x06});
  const double wireUs = (block.size() + 1) * 11 * 1e6 / 28800;
  const double tookUs = std::chrono::duration<double, std::micro>(answered - sent).count();
  EXPECT_GE(tookUs, wireUs - 1);
  close(fd);

  EXPECT_EQ(sim.Stop(), 0);
  const std::string json = ReadText(report);
  const auto at = json.find("{\"stage\": \"ignition\", \"atMs\": ");
  ASSERT_NE(at, std::string::npos) << json;
  unsigned long long ms = 0, us = 0;
  ASSERT_EQ(std::sscanf(json.c_str() + at, "{\"stage\": \"ignition\", \"atMs\": %llu, \"atUs\": %llu}", &ms, &us), 2)
      << json;
  EXPECT_EQ(ms, us / 1000);
}

TEST(SimProgram, StoppedWithoutTrafficEndsWellAndBadUsageIsStatusTwo) {
  SimProgram idle({});
  ASSERT_FALSE(idle.Path().empty());
  EXPECT_EQ(idle.Stop(), 0);

  for (const char* bad : {"--fault jam", "--phones many", "--versions 0x43,zz", "--what"}) {
    const std::string command = std::string(VELKANO_PHONE_SIM) + " " + bad + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
  }
}

}  // namespace
}  // namespace velkano::sim
