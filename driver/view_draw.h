// Drawing a frame through the view (fit other than none): the scaled or cut picture in its
// rectangle, bars around it once per page and view.
#pragma once

#include <string>

#include "pixel/view_scaler.h"

// Without a view again: what the view drew is cleared from each page as it is next drawn.
void view_leave();
void view_clear_left(uint8_t* page, uint32_t rows, uint32_t line_length);
// Draws the frame's planes onto the open device, as the view settings say. False when nothing
// could be drawn.
bool draw_in_view(const view_planes& frame);
// The status's part of the view: empty while fit is none.
std::string view_status_text();
