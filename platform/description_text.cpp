/*
 * Small parsers for description text: a strict decimal reader and a splitter that keeps empty
 * parts.
 */
#include "platform/description_text.h"

#include <cstdlib>

namespace platform {

bool parse_spec_unsigned(const std::string& text, unsigned* value) {
    // Nine digits keep the value below 10^9, within a 32-bit unsigned. Signs, spaces and letters
    // are refused.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    *value = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

std::vector<std::string> split_spec(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        size_t end = text.find(separator, begin);
        // Empty parts are kept: "a,,b" gives "a", "", "b", and a trailing separator adds one last
        // empty part.
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

}  // namespace platform
