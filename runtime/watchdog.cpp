#include "runtime/watchdog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "runtime/status_file.h"

namespace {
bool g_read = false;
uint64_t g_period_us = 0;  // 0: no watchdog
uint64_t g_next_us = 0;    // on the real clock: a test clock that stands still must not stop pings

// A positive decimal number; 0 for anything else.
uint64_t parse_positive(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0' ? value : 0;
}

void read_environment() {
    g_read = true;
    g_period_us = 0;
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (usec == nullptr) return;
    const uint64_t interval = parse_positive(usec);
    if (interval == 0) {
        std::fprintf(stderr, "Watchdog off: WATCHDOG_USEC '%s' is not a positive number\n", usec);
        return;
    }
    // Set for another process (the manager's main pid is not us): that one pings, not we.
    const char* pid = std::getenv("WATCHDOG_PID");
    if (pid != nullptr && parse_positive(pid) != static_cast<uint64_t>(getpid())) return;
    g_period_us = interval / 2 > 0 ? interval / 2 : 1;
    g_next_us = 0;
    std::fprintf(stderr, "Watchdog: pinging every %llu ms\n",
                 static_cast<unsigned long long>(g_period_us / 1000));
}
}  // namespace

void vexa_watchdog_tick() {
    if (!g_read) read_environment();
    if (g_period_us == 0) return;
    const uint64_t now = real_clock_us();
    if (now < g_next_us) return;
    g_next_us = now + g_period_us;
    vexa_notify_service_manager("WATCHDOG=1");
}

int vexa_watchdog_due_in_ms() {
    if (!g_read) read_environment();
    if (g_period_us == 0) return -1;
    const uint64_t now = real_clock_us();
    return now >= g_next_us ? 0 : static_cast<int>((g_next_us - now + 999) / 1000);
}
