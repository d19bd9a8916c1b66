// The text of a playlist file (M3U): one entry a line, `#` lines are comments, `#EXTINF:SECONDS,`
// gives the next entry its duration, relative paths are taken from the list's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct playlist_entry {
    std::string item;          // as an item is written: a path (resolved), URL or pattern, options
    uint64_t duration_us = 0;  // from #EXTINF; 0 when none was given
    size_t line = 0;           // where it stands in the file, from 1
};

// The entries of `text`; `folder` is the list's own folder, for relative paths. Lines that are no
// entry (a bad #EXTINF) are noted in *notes, one short text each, and left out.
std::vector<playlist_entry> playlist_parse(const std::string& text, const std::string& folder,
                                           std::vector<std::string>* notes);

// True when `path` names a playlist file (.m3u, .m3u8, in any case).
bool playlist_named(const std::string& path);
