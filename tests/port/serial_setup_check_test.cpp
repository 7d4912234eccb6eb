// doctor's Linux findings on a made-up PC: sysfs, /proc, the udev database, the group
// file, lock files and device nodes laid out as the kernel, udev and programs lay them
// out, with one FTDI adapter on ttyUSB0; each case changes one thing and names the
// findings it must give, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/posix/port_holders.h"
#include "platform/serial_setup_check.h"

namespace velkano {
namespace {

namespace fs = std::filesystem;
using Weight = SetupFinding::Weight;

// A finding as a case expects it: its weight, words its text and its fix hold, and where
// ("" the adapter's port).
struct Expected {
  // Weight the finding must carry exactly; what and fix are fragments, matched as substrings at
  // the check loop below.
  Weight weight;
  std::string what;
  std::string fix;
  // Left empty, the check loop expects the finding at pc.Device(); a case sets it only for
  // findings about something else, such as "USB 1-2".
  std::string where = "";
};

// Each instance lays out its own tree under the temp directory and a SystemView aimed into it; the
// destructor deletes the tree, and every case builds a fresh one so no change leaks into the next.
class MadeUpPc {
 public:
  MadeUpPc() {
    // The PID and the test name keep concurrent test processes and separate tests from sharing a
    // tree.
    root = fs::temp_directory_path() /
           ("velkano-doctor-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that died before its destructor left behind.
    fs::remove_all(root);
    // The adapter: USB device 1-1, its interface, the usb-serial port and its tty.
    const fs::path usb = Dir("sys/devices/pci0000:00/usb1/1-1");
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "serial", "A1B2C3\n");
    Write(usb / "product", "FT232R USB UART\n");
    // The USB device's number, 189:1; a udev entry written as c189:1 belongs to this device, not
    // to its tty.
    Write(usb / "dev", "189:1\n");
    const fs::path port = Dir(usb / "1-1:1.0/ttyUSB0");
    Link("sys/bus/usb-serial/drivers/ftdi_sio", port / "driver");
    Link("sys/bus/usb/drivers/ftdi_sio", usb / "1-1:1.0/driver");
    // 1 ms keeps the ready case free of latency advice; the latency cases raise it to 16.
    Write(port / "latency_timer", "1\n");
    Dir("sys/bus/usb/devices");
    fs::create_directory_symlink(usb, root / "sys/bus/usb/devices/1-1");
    fs::create_directory_symlink(usb / "1-1:1.0", root / "sys/bus/usb/devices/1-1:1.0");
    const fs::path tty = Dir("sys/class/tty/ttyUSB0");
    // 188:0 falls in the usbserial range 188 0-511 of the drivers listing below, so the tty counts
    // as serial, and its udev entry is c188:0.
    Write(tty / "dev", "188:0\n");
    fs::create_directory_symlink(port, tty / "device");
    Write(root / "drivers", "usbserial            /dev/ttyUSB   188 0-511 serial\n");
    // Its node, the group's to read and write; the user is in that group.
    Dir("dev");
    Write(Device(), "");
    // Mode 0660, shown in findings as -rw-rw----: only owner and group may open the node.
    fs::permissions(Device(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write);
    // The node's real owner and group come from the test process, so the group file and the view
    // are built around them instead of fixed numbers.
    struct stat node;
    ::stat(Device().c_str(), &node);
    // alice sits in a group one above the node's, so not in dialout; bob is in dialout, whose
    // number is the node's group.
    Write(root / "etc-group", "users:x:" + std::to_string(node.st_gid + 1) + ":alice\ndialout:x:" +
                                  std::to_string(node.st_gid) + ":bob\n");
    Dir("proc/1");
    Write(root / "proc/1/comm", "init\n");
    Dir("run/udev/data");
    Dir("lock");
    Dir("bin");

    view.sysRoot = (root / "sys").string();
    view.procRoot = (root / "proc").string();
    view.devRoot = (root / "dev").string();
    view.byIdDir = (root / "by-id").string();
    view.ttyDrivers = (root / "drivers").string();
    view.udevData = (root / "run/udev/data").string();
    view.groupFile = (root / "etc-group").string();
    view.lockDirs = {(root / "lock").string()};
    view.programDirs = {(root / "bin").string()};
    // One above the owner, so the owner bits never grant this user access; only the group path
    // can.
    view.uid = node.st_uid + 1;  // not the node's owner
    view.userName = "alice";
    // The session already holds the node's group, which makes the default case ready.
    view.sessionGroups = {node.st_gid};
    // Matches the PID the holder cases give velkano-cli, so doctor never reports itself.
    view.selfPid = 1000;
    // Captures this and returns the probe member at call time, so a case's edits to pc.probe after
    // construction are what the check sees; pc must not be copied or moved.
    view.probe = [this](const std::string&) { return probe; };
  }
  ~MadeUpPc() { fs::remove_all(root); }

  fs::path Dir(const fs::path& relative) {
    fs::create_directories(root / relative);
    return root / relative;
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  // The target is relative to root and is created first; the link is a full path.
  void Link(const fs::path& target, const fs::path& link) {
    Dir(target);
    fs::create_directory_symlink(root / target, link);
  }
  std::string Device() const { return (root / "dev/ttyUSB0").string(); }
  // A process PID named program, with the adapter open as fd 3 when holding.
  void Process(int pid, const std::string& program, bool holding) {
    const fs::path dir = Dir("proc/" + std::to_string(pid));
    Write(dir / "comm", program + "\n");
    Dir(dir / "fd");
    // Every made-up process has one descriptor that is not the adapter, so a non-holder still has
    // an fd folder to scan.
    fs::create_symlink("/dev/null", dir / "fd/0");
    if (holding) fs::create_symlink(Device(), dir / "fd/3");
  }

  // /proc/locks with pid's flock on the adapter, another's lock elsewhere and a waiter.
  void Lock(int pid) {
    // Stats the node to build the id /proc/locks uses: device major and minor in two-digit hex,
    // then the inode in decimal.
    struct stat node;
    ::stat(Device().c_str(), &node);
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(node.st_dev), ::minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    // Rewrites /proc/locks each call: a POSIX lock by PID 1 on an unrelated file, pid's FLOCK on
    // the adapter, and a "->" waiter line by PID 1 on that same id, which must not be taken for
    // the holder.
    Write(root / "proc/locks", std::string("1: POSIX  ADVISORY  WRITE 1 00:19:5 0 EOF\n") +
                                   "2: FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " " + id + " 0 EOF\n" +
                                   "2: -> FLOCK  ADVISORY  WRITE 1 " + id + " 0 EOF\n");
  }

  fs::path root;
  posix::SystemView view;
  posix::PortProbe probe;
};

TEST(SerialSetupCheck, EachFindingOnAMadeUpPc) {
  const std::string ready = "driver ftdi_sio, usb 0403:6001, serial A1B2C3, \"FT232R USB UART\"";
  struct Case {
    const char* name;
    std::function<void(MadeUpPc&)> change;
    std::vector<Expected> findings;
  };
  const std::vector<Case> cases{
      {"nothing in the way", [](MadeUpPc&) {}, {{Weight::Ready, ready, ""}}},
      {"not in the port's group",
       [](MadeUpPc& pc) {
         // No session groups and EACCES on open, while the group file lists alice outside dialout,
         // so the advice is usermod.
         pc.view.sessionGroups = {};
         pc.probe.openError = EACCES;
       },
       {{Weight::Problem, "you (alice) may not open it: -rw-rw----, group dialout, and you are not in dialout",
         "sudo usermod -aG dialout alice, then log out and in again"}}},
      {"in the group since this session began",
       [](MadeUpPc& pc) {
         // bob is in dialout in the group file but not in this session's groups, which calls for a
         // new login rather than usermod.
         pc.view.sessionGroups = {};
         pc.view.userName = "bob";
         pc.probe.openError = EACCES;
       },
       {{Weight::Problem, "you are in dialout, but this login session started before you joined it",
         "log out and in again (or run: newgrp dialout)"}}},
      {"a group that may not write it",
       [](MadeUpPc& pc) {
         // The group loses read and write, so joining dialout would not help.
         fs::permissions(pc.Device(), fs::perms::owner_read | fs::perms::owner_write);
         pc.probe.openError = EACCES;
       },
       {{Weight::Problem, "-rw-------, group dialout, which may not read and write it either",
         "MODE=\"0660\""}}},
      {"the mode forbids it but an ACL lets the user open it",
       [](MadeUpPc& pc) { pc.view.sessionGroups = {}; }, {{Weight::Ready, ready, ""}}},
      {"a security policy refuses it",
       [](MadeUpPc& pc) { pc.probe.openError = EPERM; },
       {{Weight::Problem, "the system refuses to open it", "administrator"}}},
      {"held by another program, not by this one",
       [](MadeUpPc& pc) {
         // Three processes, only one of which counts: minicom holds fd 3, PID 1000 is doctor
         // itself, and bash holds nothing, so exactly one finding names minicom.
         pc.Process(4242, "minicom", true);
         pc.Process(1000, "velkano-cli", true);  // doctor itself
         pc.Process(77, "bash", false);
       },
       {{Weight::Problem, "in use by minicom (PID 4242)", "end minicom (PID 4242)"}}},
      {"locked by a program whose files this user may not read",
       [](MadeUpPc& pc) {
         // screen has no descriptor on the adapter; it can be named only through its flock in
         // /proc/locks and its comm file.
         pc.Process(4243, "screen", false);
         pc.Lock(4243);
       },
       {{Weight::Problem, "locked by screen (PID 4243)", "end screen (PID 4243)"}}},
      {"held where nobody can be named",
       [](MadeUpPc& pc) { pc.probe.exclusive = true; },
       {{Weight::Problem, "another program holds it, one this user may not see", "sudo velkano-cli doctor"}}},
      {"a live lock file and a stale one",
       [](MadeUpPc& pc) {
         pc.Process(88, "cu", false);
         // A lock file holding a space-padded PID of a process that exists under the made-up
         // /proc.
         MadeUpPc::Write(pc.root / "lock/LCK..ttyUSB0", "        88\n");
         pc.view.lockDirs.push_back(pc.Dir("var-lock").string());
         // PID 99999 has no /proc entry, so this second lock directory's file is stale; the
         // expected fix only checks that an rm names a path under the temp directory.
         MadeUpPc::Write(pc.root / "var-lock/LCK..ttyUSB0", "     99999\n");
       },
       {{Weight::Problem, "taken by cu (PID 88) through its lock file", "end cu (PID 88)"},
        {Weight::Advice, "a stale lock file", "sudo rm " + (fs::temp_directory_path() / "").string()}}},
      {"ModemManager not told to leave the adapter alone",
       [](MadeUpPc& pc) { pc.Process(500, "ModemManager", false); },
       {{Weight::Problem, "ModemManager runs (PID 500) and is not told to leave this adapter alone",
         "60-velkano-serial.rules /etc/udev/rules.d/"}}},
      {"ModemManager told by the tty's udev entry",
       [](MadeUpPc& pc) {
         pc.Process(500, "ModemManager", false);
         // c188:0 is the tty's number, and this ID_MM_DEVICE_IGNORE property keeps the
         // ModemManager finding away.
         MadeUpPc::Write(pc.root / "run/udev/data/c188:0", "S:serial/by-id/usb-FTDI\nE:ID_MM_DEVICE_IGNORE=1\n");
       },
       {{Weight::Ready, ready, ""}}},
      {"ModemManager told by the USB device's udev entry",
       [](MadeUpPc& pc) {
         pc.Process(500, "ModemManager", false);
         // The same property on the USB device's entry, c189:1, is enough too.
         MadeUpPc::Write(pc.root / "run/udev/data/c189:1", "E:ID_MM_DEVICE_IGNORE=1\n");
       },
       {{Weight::Ready, ready, ""}}},
      {"an FTDI latency timer of 16 ms",
       [](MadeUpPc& pc) {
         MadeUpPc::Write(pc.root / "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16\n");
       },
       {{Weight::Ready, ready, ""},
        {Weight::Advice, "latency timer is 16 ms; velkano-cli asks for low latency", "echo 1 | sudo tee"}}},
      {"an FTDI latency timer of 16 ms and low latency refused",
       [](MadeUpPc& pc) {
         MadeUpPc::Write(pc.root / "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer", "16\n");
         pc.probe.lowLatency = LowLatency::Refused;
       },
       {{Weight::Ready, ready, ""}, {Weight::Advice, "its driver refuses low latency", "60-velkano-serial.rules"}}},
      {"another driver refuses low latency",
       [](MadeUpPc& pc) {
         // Without a latency_timer file the advice names the driver and a figure instead of the
         // FTDI timer.
         fs::remove(pc.root / "sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer");
         pc.probe.lowLatency = LowLatency::Refused;
       },
       {{Weight::Ready, ready, ""}, {Weight::Advice, "its driver (ftdi_sio) refuses low latency", "4 ms"}}},
      {"an adapter with no driver bound",
       [](MadeUpPc& pc) {
         // A CH340 whose interface has no driver link: a USB device with no tty, reported at "USB
         // 1-2".
         const fs::path usb = pc.Dir("sys/devices/pci0000:00/usb1/1-2");
         MadeUpPc::Write(usb / "idVendor", "1a86\n");
         MadeUpPc::Write(usb / "idProduct", "7523\n");
         MadeUpPc::Write(usb / "product", "USB2.0-Serial\n");
         MadeUpPc::Write(usb / "dev", "189:2\n");
         pc.Dir(usb / "1-2:1.0");
         fs::create_directory_symlink(usb, pc.root / "sys/bus/usb/devices/1-2");
         // A hub and a mouse are no serial adapters.
         const fs::path mouse = pc.Dir("sys/devices/pci0000:00/usb1/1-3");
         MadeUpPc::Write(mouse / "idVendor", "046d\n");
         MadeUpPc::Write(mouse / "idProduct", "c077\n");
         fs::create_directory_symlink(mouse, pc.root / "sys/bus/usb/devices/1-3");
       },
       {{Weight::Ready, ready, ""},
        {Weight::Problem, "a CH340 serial adapter (usb 1a86:7523, \"USB2.0-Serial\") has no serial port: no driver",
         "sudo modprobe ch341", "USB 1-2"}}},
      {"an adapter brltty took",
       [](MadeUpPc& pc) {
         const fs::path usb = pc.Dir("sys/devices/pci0000:00/usb1/1-2");
         MadeUpPc::Write(usb / "idVendor", "10c4\n");
         MadeUpPc::Write(usb / "idProduct", "ea60\n");
         MadeUpPc::Write(usb / "dev", "189:2\n");
         pc.Dir(usb / "1-2:1.0");
         // Bound to usbfs, plus the BRLTTY udev property and a brltty program in bin, which
         // together point the finding at brltty.
         pc.Link("sys/bus/usb/drivers/usbfs", usb / "1-2:1.0/driver");
         fs::create_directory_symlink(usb, pc.root / "sys/bus/usb/devices/1-2");
         MadeUpPc::Write(pc.root / "run/udev/data/c189:2", "E:BRLTTY_BRAILLE_DRIVER=sk\n");
         MadeUpPc::Write(pc.root / "bin/brltty", "");
       },
       {{Weight::Ready, ready, ""},
        {Weight::Problem, "a CP210x serial adapter (usb 10c4:ea60) has no serial port: brltty takes it",
         "sudo apt remove brltty", "USB 1-2"}}},
  };
  // Each case runs the check over all ports, the empty list, on a fresh PC.
  for (const Case& c : cases) {
    MadeUpPc pc;
    c.change(pc);
    const auto findings = posix::CheckSerialSetup({}, pc.view);
    // Placed after the check, yet it still tags every failing expectation below with the case's
    // name.
    SCOPED_TRACE(c.name);
    // A count mismatch ends the whole test here, since ASSERT returns from the test body, so later
    // cases do not run.
    ASSERT_EQ(findings.size(), c.findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].where, c.findings[i].where.empty() ? pc.Device() : c.findings[i].where);
      EXPECT_EQ(findings[i].weight, c.findings[i].weight) << findings[i].what;
      EXPECT_NE(findings[i].what.find(c.findings[i].what), std::string::npos) << findings[i].what;
      // An empty expected fix matches any text, because find("") returns 0.
      EXPECT_NE(findings[i].fix.find(c.findings[i].fix), std::string::npos) << findings[i].fix;
    }
  }
}

TEST(SerialSetupCheck, APortNotThereAndAPcWithoutPorts) {
  MadeUpPc pc;
  const std::string missing = (pc.root / "dev/ttyUSB9").string();
  // Naming a port with no node and no sysfs entry gives exactly one finding at that path.
  const auto named = posix::CheckSerialSetup({missing}, pc.view);
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].where, missing);
  EXPECT_EQ(named[0].weight, Weight::Problem);
  EXPECT_EQ(named[0].what, "not found");
  EXPECT_NE(named[0].fix.find("velkano-cli ports"), std::string::npos);

  // With the node gone, the sysfs tty alone is not a port, so the all-ports check reports none.
  fs::remove(pc.Device());
  const auto none = posix::CheckSerialSetup({}, pc.view);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].weight, Weight::Problem);
  EXPECT_EQ(none[0].what, "none found on this PC");
}

// A refused open names the lock's holder, even when a process of a lower PID (a simulator
// on the far side, a monitor) has the port open too; else the first with it open.
TEST(PortHolders, TheOneInTheWayIsTheLockHolder) {
  MadeUpPc pc;
  // With no process under /proc holding the node, nothing is returned.
  EXPECT_FALSE(posix::HolderInTheWay(pc.Device(), pc.view.procRoot, pc.view.selfPid));
  pc.Process(300, "velkano-phone-sim", true);
  pc.Process(1000, "velkano-cli", true);  // the asker itself
  // PID 300 holds it and PID 1000 is the asker, so the simulator is the first other holder.
  EXPECT_EQ(posix::HolderInTheWay(pc.Device(), pc.view.procRoot, pc.view.selfPid)->program, "velkano-phone-sim");
  pc.Process(31000, "python3", true);
  // python3 holds both a descriptor and the flock, so it wins over the lower PID 300.
  pc.Lock(31000);
  const auto holder = posix::HolderInTheWay(pc.Device(), pc.view.procRoot, pc.view.selfPid);
  // Checked before dereferencing the result.
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, 31000);
  EXPECT_EQ(holder->program, "python3");
}

}  // namespace
}  // namespace velkano
