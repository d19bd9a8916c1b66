#include "runtime/memory_lock.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef MCL_ONFAULT
#define MCL_ONFAULT 4  // older C library headers; the kernel decides whether it knows it
#endif

namespace {
// Enough for the decoders' threads, a quarter of the usual 8 MB.
constexpr size_t kThreadStack = size_t{2} << 20;
// Libraries loaded this long ago have run their first frames: what they use is in memory.
constexpr uint64_t kSettleUs = 2000000;

bool g_trimming = false;           // memory is locked: trims are wanted
unsigned long long g_trimmed = 0;  // libraries loaded when the last trim ran
unsigned long long g_seen = 0;     // ... when a change was last noticed
uint64_t g_due_us = 0;             // a trim is due then (0: none pending)

int first_object(dl_phdr_info* info, size_t, void* data) {
    *static_cast<unsigned long long*>(data) = info->dlpi_adds;
    return 1;
}

// How many libraries were ever loaded: grows with every dlopen that maps a new one.
unsigned long long loads() {
    unsigned long long adds = 0;
    dl_iterate_phdr(first_object, &adds);
    return adds;
}

// Locks the runs of pages of [start, end) that the process has in memory or in swap.
void lock_used_pages(int pagemap, uint64_t start, uint64_t end, uint64_t page) {
    constexpr size_t kBatch = 512;
    uint64_t entries[kBatch];
    size_t have = 0, next = 0;
    uint64_t run = 0;  // start of the run of used pages, 0 when none
    for (uint64_t at = start; at < end; at += page) {
        if (next == have) {
            const uint64_t want = std::min<uint64_t>(kBatch, (end - at) / page);
            const ssize_t got = pread(pagemap, entries, want * sizeof entries[0],
                                      static_cast<off_t>(at / page * sizeof entries[0]));
            have = got > 0 ? static_cast<size_t>(got) / sizeof entries[0] : 0;
            next = 0;
            if (have == 0) entries[have++] = 0;
        }
        // Present (bit 63) or swapped (bit 62): the process has used the page.
        const bool used = (entries[next++] >> 62) != 0;
        if (used && !run) run = at;
        if (!used && run) {
            mlock(reinterpret_cast<void*>(run), at - run);
            run = 0;
        }
    }
    if (run) mlock(reinterpret_cast<void*>(run), end - run);
}

void trim() {
    std::ifstream maps("/proc/self/maps");
    const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (!maps || pagemap < 0) {
        if (pagemap >= 0) close(pagemap);
        return;
    }
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    std::vector<memory_mapping> targets;
    for (std::string line; std::getline(maps, line);) {
        const memory_mapping m = memory_mapping_parse(line);
        if (memory_mapping_trimmable(m)) targets.push_back(m);
    }
    for (const memory_mapping& m : targets) {
        munlock(reinterpret_cast<void*>(m.start), m.end - m.start);
        if (m.perms != "---p") lock_used_pages(pagemap, m.start, m.end, page);
    }
    close(pagemap);
}
}  // namespace

int vexa_lock_memory(int (*lock_all)(int flags)) {
    if (lock_all(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) {
        g_trimming = true;
        return 0;
    }
    if (errno != EINVAL) return -1;
    // Everything was read in whole: nothing to trim.
    return lock_all(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : -1;
}

void vexa_lock_memory_limit_reserves() {
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    if (pthread_attr_setstacksize(&attr, kThreadStack) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
}

memory_mapping memory_mapping_parse(const std::string& line) {
    memory_mapping m;
    std::istringstream in(line);
    std::string range, offset, device, inode;
    in >> range >> m.perms >> offset >> device >> inode;
    std::getline(in >> std::ws, m.path);
    const size_t dash = range.find('-');
    if (dash == std::string::npos || m.perms.size() < 4) return memory_mapping{};
    char* end = nullptr;
    m.start = std::strtoull(range.c_str(), &end, 16);
    if (end != range.c_str() + dash) return memory_mapping{};
    m.end = std::strtoull(range.c_str() + dash + 1, &end, 16);
    if (*end != '\0') return memory_mapping{};
    return m;
}

bool memory_mapping_trimmable(const memory_mapping& m) {
    // Files only: the frame buffers (/memfd:) and [stack], [heap] and the like are filled memory.
    if (m.end <= m.start || m.path.empty() || m.path[0] != '/' || m.path.rfind("/memfd:", 0) == 0)
        return false;
    return m.perms.size() >= 4 && m.perms[3] == 'p';
}

void vexa_lock_memory_trim_when_due(uint64_t now_us) {
    if (!g_trimming) return;
    const unsigned long long now_loaded = loads();
    if (now_loaded != g_seen) {
        g_seen = now_loaded;
        g_due_us = now_us + kSettleUs;
    }
    if (g_due_us == 0 || now_us < g_due_us || g_seen == g_trimmed) return;
    g_due_us = 0;
    g_trimmed = g_seen;
    trim();
}
