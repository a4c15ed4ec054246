#pragma once
// The program's built-in data resources: named byte blobs compiled into the
// binary (the VT100 key map and character-set map are generated at build time).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct ResourceBlob {
  const char* name;
  const uint8_t* data;
  size_t size;
};

// Every built-in resource (defined by the generated source).
std::span<const ResourceBlob> builtin_resources();

// The resource of that name, compared without regard to case; nothing when
// there is none.
std::optional<std::span<const uint8_t>> find_resource(std::string_view name);
