/*
 * Parses and prints semantic versions. parse_semantic_version first cuts off build metadata at the
 * first '+'. It then cuts off the pre-release at the first '-' of what is left, and checks each of
 * the two with valid_identifiers. Finally it requires exactly three numeric core parts through
 * split and parse_number. to_string joins the fields back together with '.', '-' and '+'.
 */
#include "context/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vantrel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters, digits and '-' pass, so a second '+' inside build metadata makes that part
// invalid.
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// A numeric identifier: "0" or digits without a leading zero.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports overflow for a digit string past the uint64 maximum, such as
  // "18446744073709551616", and that yields nullopt.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always returns at least one part: "" gives {""}, and "1..2" or "1.2." give an empty part, which
// every caller rejects.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Dot-separated, non-empty identifiers; numeric ones of a pre-release carry
// no leading zero, those of build metadata may.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view part : split(s, '.')) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return false;
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build_metadata.empty()) out += "+" + build_metadata;
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // Build metadata is removed first, so a '-' inside it, as in "1.0.0+build-7", is not taken for a
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build_metadata = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    version.pre_release = std::string(pre);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace vantrel
