// UTF-8 as the web reads it: shortest forms only, no surrogates, nothing past
// U+10FFFF; where a sequence is ill-formed, each maximal subpart of it stands
// for one U+FFFD (the replacement browsers make).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Utf8Step {
  std::optional<char32_t> code_point;  // none for an ill-formed subpart
  std::size_t length;                  // bytes taken, at least one
};

/** The sequence that starts at `at` (which must lie inside `bytes`). */
inline Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return {std::nullopt, i};
    const std::uint8_t next = byte(at + i);
    if (next < low || next > high) return {std::nullopt, i};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

inline bool is_well_formed_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Runs of ASCII (nearly all of a JSON or event-stream body), eight bytes at a time.
    while (at + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if (word & 0x8080808080808080ull) break;
      at += 8;
    }
    if (at >= bytes.size()) break;
    const Utf8Step step = utf8_step(bytes, at);
    if (!step.code_point) return false;
    at += step.length;
  }
  return true;
}

/** The text with every ill-formed subpart replaced by U+FFFD. */
inline std::string to_well_formed_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, at);
    if (step.code_point)
      text.append(bytes.substr(at, step.length));
    else
      text.append("\xEF\xBF\xBD");
    at += step.length;
  }
  return text;
}

// What a refusal shows of a text it was given: the text itself when short,
// else its first bytes (cut between characters) followed by "…" and the
// length, so a refusal never grows with what the page sent. A path is shown
// whole up to the longest one the system takes (4096 bytes).
inline constexpr std::size_t kExcerptBytes = 80;
inline constexpr std::size_t kPathExcerptBytes = 4096;
inline std::string input_excerpt(std::string_view text, std::size_t limit = kExcerptBytes) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace platform
