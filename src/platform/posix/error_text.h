#pragma once
// The system's words for an errno value, safe from any thread (std::strerror shares one
// buffer between threads, and the stations call this from theirs).
#include <cstring>
#include <string>

namespace velkano::posix {

namespace error_text_detail {
// glibc's strerror_r gives its text (perhaps not in buffer); the POSIX one a status.
inline std::string Chosen(const char* text, const char* /*buffer*/, int /*error*/) { return text; }
inline std::string Chosen(int status, const char* buffer, int error) {
  return status == 0 ? std::string(buffer) : "error " + std::to_string(error);
}
}  // namespace error_text_detail

inline std::string ErrorText(int error) {
  char buffer[256] = {};
  return error_text_detail::Chosen(::strerror_r(error, buffer, sizeof buffer), buffer, error);
}

}  // namespace velkano::posix
