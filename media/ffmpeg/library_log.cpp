#include "media/ffmpeg/library_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<library_log_notes*> g_notes{nullptr};

// Called on any thread the libraries log from (decoder threads too).
void listen(void* /*context*/, int level, const char* format, va_list args) {
    library_log_notes* notes = g_notes.load();
    if (!notes || level > AV_LOG_DEBUG) return;
    if (std::strncmp(format, "request: ", 9) == 0) {
        ++notes->http_requests;
    } else if (std::strncmp(format, "Picture size ", 13) == 0) {
        char text[160];
        std::vsnprintf(text, sizeof text, format, args);
        unsigned width = 0, height = 0;
        if (std::sscanf(text, "Picture size %ux%u exceeds", &width, &height) == 2) {
            notes->refused_width = width;
            notes->refused_height = height;
        }
    }
}

}  // namespace

void library_log_listen(library_log_notes* notes) {
    g_notes.store(notes);
    av_log_set_callback(listen);
    // The messages looked for are debug and error ones; nothing is printed.
    av_log_set_level(AV_LOG_DEBUG);
}

void library_log_stop() {
    av_log_set_level(AV_LOG_QUIET);
    g_notes.store(nullptr);
}
