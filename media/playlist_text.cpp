/*
 * Turns M3U text into entries and tells playlist paths by their extension. playlist_parse keeps a
 * pending duration from an #EXTINF line and clears it once the next entry line takes it, so a
 * duration applies to one entry only. Other # lines are skipped. Relative items are joined to the
 * list's folder unless they look absolute.
 */
#include "media/playlist_text.h"

namespace {
std::string trimmed(const std::string& text, size_t begin, size_t end) {
    // Trailing carriage returns are trimmed too, so lists with CRLF line ends parse the same.
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

// Seconds with up to six decimals, as microseconds; false for anything else (negative durations,
// which lists use for "unknown", among them).
bool seconds_us(const std::string& text, uint64_t* us) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // At most nine whole digits keeps w * 1000000 + f well inside 64 bits. "3." passes with an
    // empty fraction, while ".5" fails on the empty whole part.
    if (whole.empty() || whole.size() > 9 || fraction.size() > 6) return false;
    uint64_t w = 0, f = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return false;
        w = w * 10 + static_cast<uint64_t>(c - '0');
    }
    // Right-padding makes the fraction count microseconds: "2.5" becomes 500000, giving 2500000.
    fraction.resize(6, '0');
    for (char c : fraction) {
        if (c < '0' || c > '9') return false;
        f = f * 10 + static_cast<uint64_t>(c - '0');
    }
    *us = w * 1000000 + f;
    return true;
}

bool absolute(const std::string& item) {
    // The caller passes only non-empty lines, so item[0] exists.
    return item[0] == '/' || item.rfind("pattern:", 0) == 0 ||
           item.find("://") != std::string::npos;
}

bool ends_with_nocase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        // Only ASCII letters are folded, so the suffix must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}
}  // namespace

std::vector<playlist_entry> playlist_parse(const std::string& text, const std::string& folder,
                                           std::vector<std::string>* notes) {
    std::vector<playlist_entry> entries;
    uint64_t duration = 0;
    size_t begin = 0, number = 0;
    // Editors on some systems begin a UTF-8 file with a byte order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text, begin, end);
        begin = end + 1;
        // number counts blank and comment lines too, so it matches the line an editor shows.
        ++number;
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.rfind("#EXTINF:", 0) != 0) continue;
            const size_t comma = line.find(',');
            const std::string value =
                trimmed(line, 8, comma == std::string::npos ? line.size() : comma);
            uint64_t us = 0;
            if (seconds_us(value, &us)) {
                duration = us;
            } else {
                duration = 0;
                // A negative value means unknown and is dropped without a note.
                if (value.empty() || value[0] != '-')
                    notes->push_back("line " + std::to_string(number) + ": bad duration '" + value +
                                     "'");
            }
            continue;
        }
        playlist_entry e;
        e.item = absolute(line) || folder.empty() ? line : folder + "/" + line;
        e.duration_us = duration;
        e.line = number;
        entries.push_back(e);
        // A duration never carries past the entry it preceded.
        duration = 0;
    }
    return entries;
}

bool playlist_named(const std::string& path) {
    return ends_with_nocase(path, ".m3u") || ends_with_nocase(path, ".m3u8");
}
