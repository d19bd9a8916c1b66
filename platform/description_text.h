// Pieces of the emulated devices' description text (the argument of --virtual-fb and
// --virtual-kms).
#pragma once

#include <string>
#include <vector>

namespace platform {

// A plain decimal number of at most 9 digits.
bool parse_spec_unsigned(const std::string& text, unsigned* value);
// The parts between separators; one empty part for empty text.
std::vector<std::string> split_spec(const std::string& text, char separator);

}  // namespace platform
