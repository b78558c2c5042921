#pragma once
// Reading what external programs print: their bytes are not trusted to be
// UTF-8, and their answers are compared without surrounding white space.

#include <string>
#include <string_view>

namespace vantrel {

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, replacing each invalid sequence (maximal subpart) by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Trims Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace vantrel
