/*
 * Holds the process's media_host. Until one is installed it only sleeps, never wants a stop and
 * ignores returned frames.
 */
#include "media/media_host.h"

#include <poll.h>

namespace {
int sleep_only(int timeout_ms) {
    return poll(nullptr, 0, timeout_ms > 0 ? timeout_ms : 0) < 0 ? -1 : 0;
}
bool never() { return false; }
void nothing() {}

media_host g_host = {sleep_only, never, nothing};
}  // namespace

void media_host_install(const media_host& host) { g_host = host; }

const media_host& media_host_get() { return g_host; }
