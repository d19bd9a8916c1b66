// What the FFmpeg libraries say while an item opens, for messages of our own: their log is
// otherwise silent, and some failures come back as a bare error code that does not say what
// happened (a redirect loop is "Input/output error").
#pragma once

#include <cstdint>

struct library_log_notes {
    int http_requests = 0;        // requests an HTTP client sent (one per redirect)
    uint32_t refused_width = 0;   // a picture refused for its size by a decoder,
    uint32_t refused_height = 0;  // 0 when none was
};

// Listens from now on, into `notes`, until library_log_stop.
void library_log_listen(library_log_notes* notes);
void library_log_stop();
