#include "platform/win32/win32_port.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "link/port.h"
#include "link/port_identity.h"
#include "platform/port_lookup.h"
#include "platform/port_write_limits.h"

namespace velkano {
namespace win32 {

DCB PhoneLineDcb(DWORD baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fParity = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDsrSensitivity = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fAbortOnError = 0;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.XonChar = 0x11;  // the two must differ, flow control or not
  dcb.XoffChar = 0x13;
  return dcb;
}

std::string DevicePath(const std::string& name) { return "\\\\.\\" + name; }

std::string ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length && text ? std::string(text, length) : "";
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  if (result.empty()) result = "error " + std::to_string(error);
  return result;
}

namespace {

// Wine applies a DCB to the Linux terminal in steps (speed, then line control, ...). On a
// pseudo-terminal, which never keeps the parity bit, the line-control step of a second
// open finds nothing left to change, and Debian's C library then reports the dropped parity
// as EINVAL: SetCommState fails with ERROR_INVALID_PARAMETER. Going through no parity
// first gives that step something to change. Windows itself never takes this path.
bool SetLineState(HANDLE handle, DCB& dcb) {
  if (SetCommState(handle, &dcb)) return true;
  if (GetLastError() != ERROR_INVALID_PARAMETER || dcb.Parity == NOPARITY) return false;
  DCB plain = dcb;
  plain.Parity = NOPARITY;
  plain.fParity = 0;
  if (!SetCommState(handle, &plain)) return false;
  return SetCommState(handle, &dcb);
}

// How often closing looks whether the written bytes have left.
constexpr DWORD kDrainPollMs = 2;

// Write time-outs in slices: every WriteFile ends within kWriteSliceMs with the count the
// line took, so Write looks at the operator's abort between slices and counts the time
// since the line last took a byte against kWriteStallLimitMs. (Overlapped I/O with
// CancelIoEx would need every read overlapped too, and Wine does not keep the comm read
// time-outs for overlapped reads: a read asked to end after 100 ms ran on for as long as
// bytes kept trickling in.) A write longer than a slice on a working line goes on in the
// next call at once, the bytes of the last one still leaving the UART or the adapter.
class Win32Port final : public Port {
 public:
  ~Win32Port() override { Close(); }

  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override {
    Close();
    ForgetFailure();
    // An identity (usb:SERIAL) is looked up again at every open, as the ports are now.
    const std::vector<std::string> devices = FindPortDevices(name);
    if (devices.empty()) return Failed(ERROR_FILE_NOT_FOUND);
    if (devices.size() > 1) return FailedWith(AmbiguousPortText(name, devices));
    // Share mode 0: a port another program holds fails here, and the run calls it busy.
    handle_ = CreateFileA(DevicePath(devices.front()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return Failed();
    openName_ = name;
    openDevice_ = devices.front();
    // The port's own settings, put back at close. Under Wine GetCommState fails on a
    // terminal whose speed is not one of the termios B constants: nothing to put back then.
    saved_.DCBlength = sizeof saved_;
    savedLineValid_ = GetCommState(handle_, &saved_) != 0;
    savedTimeoutsValid_ = GetCommTimeouts(handle_, &savedTimeouts_) != 0;
    // Built whole rather than from GetCommState, for the same reason.
    DCB dcb = PhoneLineDcb(baud);
    if (!SetLineState(handle_, dcb)) return FailedAndClose();
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = readIntervalMs;
    timeouts.ReadTotalTimeoutMultiplier = savedTimeoutsValid_ ? savedTimeouts_.ReadTotalTimeoutMultiplier : 0;
    timeouts.ReadTotalTimeoutConstant = readTotalMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteSliceMs;
    if (!SetCommTimeouts(handle_, &timeouts)) return FailedAndClose();
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    return true;
  }

  void Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    WaitOutputSent();
    if (savedLineValid_) SetLineState(handle_, saved_);  // may fail on a port gone away
    if (savedTimeoutsValid_) SetCommTimeouts(handle_, &savedTimeouts_);
    savedLineValid_ = savedTimeoutsValid_ = false;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  void WatchAbort(const std::atomic<bool>* abortRequested) override { abort_ = abortRequested; }

  bool Write(std::span<const std::uint8_t> bytes) override {
    ForgetFailure();
    if (!IsOpen()) return Failed(ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    ULONGLONG stallDeadline = GetTickCount64() + kWriteStallLimitMs;
    while (done < bytes.size()) {
      if (abort_ != nullptr && abort_->load()) return FailedWith(kWriteAbandonedReason);
      const DWORD slice = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD taken = 0;
      // A slice its time-out ended: done on Windows, failed with ERROR_TIMEOUT under Wine;
      // the count is what the line took either way.
      if (!WriteFile(handle_, bytes.data() + done, slice, &taken, nullptr) && GetLastError() != ERROR_TIMEOUT)
        return Lost(GetLastError());
      if (taken > 0) {
        done += taken;
        stallDeadline = GetTickCount64() + kWriteStallLimitMs;
      } else if (GetTickCount64() >= stallDeadline) {
        return FailedWith(WriteStalledReason());
      }
    }
    return true;
  }

  long Read(std::span<std::uint8_t> into) override {
    ForgetFailure();
    if (!IsOpen()) return ReadFailed(ERROR_INVALID_HANDLE);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), LONG_MAX));
    DWORD got = 0;
    if (!ReadFile(handle_, into.data(), wanted, &got, nullptr)) {
      Lost(GetLastError());
      return -1;
    }
    return static_cast<long>(got);
  }

  // Receive side only: under Wine the transmit flags become a flush of the terminal's
  // output queue, which would lose bytes an earlier write handed over.
  void PurgeInput() override {
    if (IsOpen()) PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
  }

  std::uint64_t NowMs() override { return GetTickCount64(); }
  // The tick count moves in 10-16 ms steps: round trips are timed on the performance counter.
  std::uint64_t NowUs() override {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::uint64_t>(count.QuadPart / frequency.QuadPart * 1'000'000 +
                                      count.QuadPart % frequency.QuadPart * 1'000'000 / frequency.QuadPart);
  }

  std::string LastError() const override { return lastError_; }
  PortFault LastFault() const override { return lastFault_; }
  std::string DeviceName(const std::string& name) const override {
    if (!IsPortIdentity(name)) return name;
    if (IsOpen() && name == openName_) return openDevice_;
    const std::vector<std::string> devices = FindPortDevices(name);
    return devices.size() == 1 ? devices.front() : name;
  }

 private:
  // Gives the bytes written a short while to leave before the line's settings change.
  void WaitOutputSent() {
    const ULONGLONG deadline = GetTickCount64() + kCloseDrainLimitMs;
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!ClearCommError(handle_, &errors, &status) || status.cbOutQue == 0) return;
      if (GetTickCount64() >= deadline) return;
      Sleep(kDrainPollMs);
    }
  }

  // A reason belongs to the call that failed: every Open, Write and Read starts without one.
  void ForgetFailure() {
    lastError_.clear();
    lastFault_ = PortFault::Other;
  }
  bool Failed(DWORD error = GetLastError()) {
    // A COM port that another program has open refuses the open as access denied.
    lastFault_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND           ? PortFault::NoSuchDevice
                 : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? PortFault::InUse
                                                                                         : PortFault::Other;
    return FailedWith(ErrorText(error));
  }
  bool FailedWith(std::string reason) {
    lastError_ = std::move(reason);
    return false;
  }
  long ReadFailed(DWORD error) {
    Failed(error);
    return -1;
  }
  // A read or write that failed on the open port: the errors a COM port gives once its
  // adapter is removed (the USB serial drivers', and Wine's for a line that hung up) are
  // told apart from a refusal.
  bool Lost(DWORD error) {
    Failed(error);
    switch (error) {
      case ERROR_DEVICE_REMOVED:
      case ERROR_DEVICE_NOT_CONNECTED:
      case ERROR_BAD_COMMAND:
      case ERROR_GEN_FAILURE:
      case ERROR_ACCESS_DENIED:
      case ERROR_FILE_NOT_FOUND:
      case ERROR_OPERATION_ABORTED:
      case ERROR_IO_DEVICE:
      case ERROR_NOT_READY:
        lastFault_ = PortFault::Gone;
        break;
      default: break;
    }
    return false;
  }
  bool FailedAndClose() {
    Failed();
    Close();
    return false;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  DCB saved_{};
  COMMTIMEOUTS savedTimeouts_{};
  bool savedLineValid_ = false;
  bool savedTimeoutsValid_ = false;
  const std::atomic<bool>* abort_ = nullptr;
  std::string lastError_;
  PortFault lastFault_ = PortFault::Other;
  std::string openName_, openDevice_;  // as given to the open, and the COM port it took
};

}  // namespace
}  // namespace win32

std::unique_ptr<Port> MakeSystemPort() { return std::make_unique<win32::Win32Port>(); }

}  // namespace velkano
