#pragma once
// Data the program carries inside itself: the pack catalogue and the boot payloads.
// Found by platform code (a Windows resource, or bytes the assembler linked in).
#include <cstdint>
#include <span>

namespace velkano {

enum ResourceId : int {
  kCatalogResource = 105,
  kBootBlock1Resource = 201,
  kBootBlock2Resource = 202,
  kBootBlock3Resource = 203,
  kBootBlock4Resource = 204,
  kServiceAppResource = 205,
};

// The bytes of a carried resource; empty when the program does not carry it.
std::span<const std::uint8_t> EmbeddedResource(int id);

}  // namespace velkano
