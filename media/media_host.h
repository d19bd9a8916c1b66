// What the media side asks of the process it plays in. The runtime fills it; until then nothing is
// served and no stop is wanted.
#pragma once

struct media_host {
    // Serves control requests for up to timeout_ms (0: only what is pending) without
    // busy-looping; returns early when a request changed the item or the settings.
    int (*serve_requests)(int timeout_ms);
    // True once a shutdown was asked for.
    bool (*stop_wanted)();
    // A delivered frame came back from the driver.
    void (*frame_returned)();
};

void media_host_install(const media_host& host);
const media_host& media_host_get();
