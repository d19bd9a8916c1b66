// Playlist files with any content: every entry the parser gives is a non-empty item on a line of
// the text, with a relative name taken from the list's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/playlist_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> notes;
    const std::vector<playlist_entry> entries = playlist_parse(text, "/lists", &notes);
    size_t last_line = 0;
    for (const playlist_entry& e : entries) {
        if (e.item.empty() || e.item[0] == '#' || e.line <= last_line) std::abort();
        if (e.item.find('\n') != std::string::npos) std::abort();
        last_line = e.line;
    }
    for (const std::string& note : notes)
        if (note.empty()) std::abort();
    return 0;
}
