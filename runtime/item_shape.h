// What the connected item says of its picture's shape beyond its size.
#pragma once

#include <cstdint>

struct item_shape {
    uint32_t sar_num = 1, sar_den = 1;  // sample aspect ratio (width of a sample / its height)
    unsigned rotation = 0;              // clockwise degrees the picture is meant to be turned
};

// Defaults when no item is connected.
item_shape output_media_item_shape();
