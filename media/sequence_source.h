// A source of sources: entries played one after another on one time line, so the display queue
// sees no end between them and the screen is never cleared at a change. The next entry is opened
// and its first picture made while the current one still shows. An entry that ends after a single
// picture (a still) is held: for its duration, or the list's hold for pictures, or (a single item)
// until the item changes, with nothing decoded or drawn meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/media_source.h"

struct sequence_entry {
    std::string item;          // as an item is written, with its options
    uint64_t duration_us = 0;  // from the list (an entry's own duration= wins); 0: none
    size_t line = 0;           // its line in the list file, for messages (0: none)
};

struct sequence_plan {
    std::string name;            // what log lines name: the list's path, or the item
    bool playlist = true;        // false: one item held or cut short (no places, no moves)
    bool loop = false;           // round and round
    uint64_t still_hold_us = 0;  // a picture without a duration shows so long; 0: until changed
    // The entries: called at the start and at every change of entry; true when *entries was
    // replaced (the first call must fill it).
    std::function<bool(std::vector<sequence_entry>* entries)> reload;
    // Opens one entry. Null with *outcome when it cannot (the reason logged, one line).
    std::function<std::unique_ptr<media_source>(const std::string& item, open_outcome* outcome)>
        open;
};

// `first`, when given, is entry 0 already opened (a single item checked before it is wrapped).
std::unique_ptr<media_source> sequence_source_make(sequence_plan plan,
                                                   std::unique_ptr<media_source> first);
