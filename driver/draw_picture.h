// Converting a frame's picture into screen memory: the display loop draws the device through it,
// and the snapshot draws memory at the device's format through it, so both show the same.
#pragma once

#include <cstdint>

#include "pixel/frame_converters.h"

struct frame_picture {
    const frame_image_shortcuts* layout = nullptr;
    uint32_t width = 0;  // the frame's size
    uint32_t height = 0;
    uint8_t hfactor = 1;  // chroma subsampling factors
    uint8_t vfactor = 1;
    uint8_t* y = nullptr;
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
};

// Draws the picture at the top left of dest, which holds dest_width x dest_height pixels in rows
// line_length bytes apart; what does not fit is cut off.
void draw_picture(frame_converter convert, const frame_picture& picture, uint8_t* dest,
                  uint32_t dest_width, uint32_t dest_height, uint32_t line_length);
