// Items that name a playlist file, and single items that need holding or cutting short: both play
// through a sequence of entries (media/sequence_source.h).
#pragma once

#include <memory>

#include "media/item_description.h"
#include "media/media_source.h"

// How long a picture in a playlist shows when no duration is given.
constexpr uint64_t kPlaylistPictureUs = 10000000;

// Opens a playlist: `spec.name` is the list file; `,loop` is the only option it takes. Each entry
// opens as the item it names would, with the same host. Null with *outcome `broken` (the reason
// logged, one line).
std::unique_ptr<media_source> playlist_source_open(const item_description& spec,
                                                   const source_host& host, open_outcome* outcome);

// A single item's source as it is to play: a still picture is held until the item changes (or for
// its duration=), any other item is cut at its duration=; otherwise the source itself.
std::unique_ptr<media_source> single_item_wrap(const item_description& spec,
                                               std::unique_ptr<media_source> source);
