/*
 * Clips the picture's size to the destination's and passes everything else to the converter
 * unchanged.
 */
#include "driver/draw_picture.h"

void draw_picture(frame_converter convert, const frame_picture& picture, uint8_t* dest,
                  uint32_t dest_width, uint32_t dest_height, uint32_t line_length) {
    const uint32_t width = picture.width < dest_width ? picture.width : dest_width;
    const uint32_t height = picture.height < dest_height ? picture.height : dest_height;
    convert(dest, picture.layout, width, height, picture.hfactor, picture.vfactor, picture.y,
            picture.u, picture.v, line_length);
}
