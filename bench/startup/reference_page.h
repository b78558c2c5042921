#pragma once
// The built page, embedded at build time by embed_page.cmake.
#include <cstdint>
#include <span>
#include <string_view>

struct ReferencePageFile {
  std::string_view path;  // e.g. "/index.html"
  std::span<const std::uint8_t> bytes;
};

std::span<const ReferencePageFile> reference_page_files();
