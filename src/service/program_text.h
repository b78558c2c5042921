#pragma once
// Reading what external programs print: their bytes are not trusted to be
// UTF-8 (platform/core/utf8.h checks and repairs them), and their answers are
// compared without surrounding white space.

#include <string>
#include <string_view>

namespace vantrel {

// Trims Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace vantrel
