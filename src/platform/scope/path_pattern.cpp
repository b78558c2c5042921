/*
 * Splits paths into components and matches them against compiled glob patterns. compile turns a
 * leading "$NAME" into literal parts taken from the resolver's directory, and the rest of the
 * pattern into glob parts. matches walks those parts over the path's components with one
 * reachability row per part. It uses glob_component_matches for single-component globs and treats
 * "**" as any run of non-hidden components. "?" and star backtracking step over whole UTF-8
 * sequences through next_char.
 */
#include "platform/scope/path_pattern.h"

#include <cstddef>

namespace platform {
namespace {

// Gives the sequence length that the lead byte announces: 0xC3 gives 2, 0xE2 gives 3 and 0xF0
// gives 4. A continuation byte (10xxxxxx) or a byte from 0xF8 up falls through to 1.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte counts as one character
}

// The position after the character at `at`; a byte that does not start a
// well-formed sequence counts as one character.
std::size_t next_char(std::string_view text, std::size_t at) {
  std::size_t step = utf8_length(static_cast<unsigned char>(text[at]));
  // Needs at < text.size(). A sequence cut short by the end of the text, or one with a bad
  // continuation byte, advances by one byte only, so the result never passes text.size().
  if (at + step > text.size()) return at + 1;
  for (std::size_t k = 1; k < step; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return at + 1;
  }
  return at + step;
}

bool is_hidden(std::string_view component) { return !component.empty() && component.front() == '.'; }

bool starts_with_wildcard(std::string_view glob) {
  return !glob.empty() && (glob.front() == '*' || glob.front() == '?');
}

}  // namespace

PathComponents split_path(std::string_view path) {
  PathComponents out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t at = 0;
  // The loop runs through at == size so the piece after the last "/" is taken. "/a//./b" gives
  // absolute components a and b, because empty and "." pieces are dropped; ".." is kept as a
  // component.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") out.components.emplace_back(part);
    at = end + 1;
  }
  return out;
}

bool glob_component_matches(std::string_view glob, std::string_view text) {
  // Greedy matching with one backtrack point: linear in practice, never
  // exponential, whatever the number of stars.
  std::size_t g = 0, t = 0;
  std::size_t star_g = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    // A star records its place in both glob and text and at first matches nothing.
    if (g < glob.size() && glob[g] == '*') {
      star_g = g++;
      star_t = t;
    } else if (g < glob.size() && glob[g] == '?') {
      ++g;
      t = next_char(text, t);
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star_g != std::string_view::npos) {
      g = star_g + 1;
      star_t = next_char(text, star_t);
      t = star_t;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::optional<PathPattern> PathPattern::compile(std::string_view pattern, const PathVariableResolver& resolve) {
  PathPattern out;
  std::string_view rest = pattern;
  // Only a "$" at the very start names a variable, and the name runs to the first "/" or to the
  // end.
  if (!rest.empty() && rest.front() == '$') {
    std::size_t slash = rest.find('/');
    std::string_view name = rest.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::optional<std::string> directory = resolve ? resolve(name) : std::nullopt;
    if (!directory || directory->empty()) return std::nullopt;
    PathComponents base = split_path(*directory);
    out.absolute_ = base.absolute;
    for (std::string& component : base.components) out.parts_.push_back({std::move(component), true});
    // The rest keeps its leading "/", and split_path drops the empty piece this gives.
    // Absoluteness was already taken from the directory.
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  } else {
    out.absolute_ = !rest.empty() && rest.front() == '/';
  }
  for (std::string& component : split_path(rest).components) {
    out.parts_.push_back({std::move(component), false});
  }
  return out;
}

bool PathPattern::matches(std::string_view path) const { return matches(split_path(path)); }

bool PathPattern::matches(const PathComponents& path) const {
  if (path.absolute != absolute_) return false;
  const std::vector<std::string>& comps = path.components;
  const std::size_t n = comps.size();
  // reach[j]: the parts so far can match the first j components. One row per
  // part keeps "**" polynomial.
  std::vector<char> reach(n + 1, 0);
  reach[0] = 1;
  for (const Part& part : parts_) {
    std::vector<char> next(n + 1, 0);
    // "**" keeps each position already reached (zero components) and extends next[j-1], set
    // earlier in this same loop, by one non-hidden component, so runs of any length follow. Parts
    // [a, **] over a/b/c reach {1}, then {1,2,3}. A "**" that comes from the variable's directory
    // is literal.
    if (!part.literal && part.text == "**") {
      for (std::size_t j = 0; j <= n; ++j) {
        if (reach[j] || (j > 0 && next[j - 1] && !is_hidden(comps[j - 1]))) next[j] = 1;
      }
    } else {
      for (std::size_t j = 0; j < n; ++j) {
        if (!reach[j]) continue;
        const std::string& comp = comps[j];
        // A glob that begins with "*" or "?" never matches a hidden component, while one that
        // starts with an explicit "." such as ".*" can.
        bool ok = part.literal ? part.text == comp
                               : !(is_hidden(comp) && starts_with_wildcard(part.text)) &&
                                     glob_component_matches(part.text, comp);
        if (ok) next[j + 1] = 1;
      }
    }
    reach = std::move(next);
  }
  // The parts must consume exactly all n components.
  return reach[n] != 0;
}

}  // namespace platform
