// Runs every entry of the Web Platform Tests URL data (urltestdata.json):
// parse the input against its base and compare all URL API components, or
// expect failure. Each passing URL must also read back to itself.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "platform/url/url.h"

namespace {

using nlohmann::json;

// Inputs where libidn2 (IDNA2008 with the UTS #46 mapping) and UTS #46 as the
// URL Standard uses it disagree, with the reason.
const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> list = {
      // U+2603 SNOWMAN is valid in UTS #46 (as NV8) but disallowed by
      // IDNA2008, whose code point table libidn2 applies to every U-label.
      {"ftp://%e2%98%83", "U+2603 is disallowed by IDNA2008"},
      {"https://%e2%98%83", "U+2603 is disallowed by IDNA2008"},
  };
  return list;
}

// The data holds lone UTF-16 surrogates (as a JavaScript string can); the URL
// API sees them as U+FFFD, and the JSON reader refuses them, so they are
// replaced before reading.
std::string replace_lone_surrogates(const std::string& text) {
  const auto code_unit = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const int unit = code_unit(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int next = code_unit(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);  // any escape, including "\\", stays as it is
      ++i;
    }
  }
  return out;
}

std::optional<json> load_test_data() {
  std::ifstream file(VANTREL_WPT_URL_DATA);
  if (!file) return std::nullopt;
  std::stringstream content;
  content << file.rdbuf();
  return json::parse(replace_lone_surrogates(content.str()));
}

// Returns the first mismatch, or an empty text when the entry passes.
std::string check_entry(const json& entry) {
  const std::string input = entry["input"];
  std::optional<platform::Url> base;
  if (entry["base"].is_string()) {
    base = platform::parse_url(entry["base"].get<std::string>());
    if (!base) return entry.contains("failure") ? "" : "base did not parse";
  }
  const auto url = platform::parse_url(input, base ? &*base : nullptr);
  if (entry.contains("failure")) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed, expected " + entry["href"].get<std::string>();

  const std::pair<const char*, std::string> components[] = {
      {"href", url->href()},       {"protocol", url->protocol()},  {"username", url->username},
      {"password", url->password}, {"host", url->host_and_port()}, {"hostname", url->hostname()},
      {"port", url->port_text()},  {"pathname", url->pathname()},  {"search", url->search()},
      {"hash", url->hash()},       {"origin", url->origin()},
  };
  for (const auto& [name, actual] : components) {
    if (!entry.contains(name)) continue;
    const std::string expected = entry[name];
    if (actual != expected) return std::string(name) + " is \"" + actual + "\", expected \"" + expected + "\"";
  }
  const auto again = platform::parse_url(url->href());
  if (!again || again->href() != url->href()) return "href does not read back to itself";
  return "";
}

TEST(UrlConformance, WebPlatformTestsUrlData) {
  const std::optional<json> loaded = load_test_data();
  ASSERT_TRUE(loaded && loaded->is_array()) << "cannot read " << VANTREL_WPT_URL_DATA;
  const json& data = *loaded;
  int entries = 0, passed = 0, known = 0;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;  // comments
    ++entries;
    const std::string input = entry["input"];
    const std::string mismatch = check_entry(entry);
    const auto difference = known_differences().find(input);
    SCOPED_TRACE("input \"" + input + "\" base " + entry["base"].dump());
    if (difference != known_differences().end()) {
      ++known;
      EXPECT_FALSE(mismatch.empty()) << "now passes; remove it from the known differences";
      continue;
    }
    EXPECT_EQ(mismatch, "");
    if (mismatch.empty()) ++passed;
  }
  std::cout << "WPT URL conformance: " << passed << " of " << entries << " entries pass, " << known
            << " known IDNA differences" << std::endl;
}

}  // namespace
