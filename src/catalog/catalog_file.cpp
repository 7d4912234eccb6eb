#include "catalog/catalog_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "catalog/catalog_layout.h"

namespace velkano {

namespace fs = std::filesystem;

bool ReadCatalogFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
  bytes.clear();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) {
    reason = "cannot read it: " + error.message();
    return false;
  }
  if (fs::is_directory(status)) {
    reason = "it is a directory, not a catalogue file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) {
    reason = "cannot read it: " + error.message();
    return false;
  }
  if (size > kMaxCatalogFileBytes) {
    reason = "it is " + std::to_string(size) + " bytes; a catalogue file is at most " +
             std::to_string(kMaxCatalogFileBytes) + " bytes (64 MB)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof()) {
    reason = "it changed size while being read";
    bytes.clear();
    return false;
  }
  reason = CatalogFault(bytes);
  if (reason.empty()) return true;
  bytes.clear();
  return false;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(std::random_device{}()));
  const std::string temporary = path + suffix;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      reason = "cannot write " + temporary + ": " + std::strerror(errno);
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      reason = "cannot write " + temporary + ": " + std::strerror(errno);
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    reason = "cannot put the file in place: " + error.message();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace velkano
