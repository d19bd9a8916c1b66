// Drawing a frame through the view (fit other than none): the scaled or cut picture in its
// rectangle, bars around it once per page and view.
#pragma once

#include <string>

#include "pixel/view_scaler.h"

// Draws the frame's planes onto the open device, as the view settings say.
// Without a view again: clears what the view drew, once.
void view_leave();
// False when nothing could be drawn.
bool draw_in_view(const view_planes& frame);
// The status's part of the view: empty while fit is none.
std::string view_status_text();
