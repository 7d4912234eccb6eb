#pragma once
// Catalogue files, read whole and checked once, before anything else happens.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velkano {

// Reads the file at path into bytes. On failure returns false and puts in reason why it
// cannot be read (missing, a directory, unreadable, empty, over 64 MB) or why its bytes
// are no catalogue.
bool ReadCatalogFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason);

// Writes bytes to path as a whole or not at all: into a temporary file beside it, flushed
// to the disk, then renamed over it and the folder flushed, so that a power cut leaves the
// old file or the new one. On failure returns false with the reason, and path is as it was.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason);

}  // namespace velkano
