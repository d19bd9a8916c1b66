// Locking memory: pages as they are touched where the kernel can, everything where it cannot.
#include "runtime/memory_lock.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <vector>

namespace {

// What the stand-in for mlockall answers, call by call (0, or an errno), and the flags it got.
std::vector<int> g_answers;
std::vector<int> g_flags;

int fake_lock_all(int flags) {
    const size_t call = g_flags.size();
    g_flags.push_back(flags);
    const int answer = call < g_answers.size() ? g_answers[call] : 0;
    if (answer == 0) return 0;
    errno = answer;
    return -1;
}

TEST(MemoryLock, OnFaultFirstEverythingWhereTheKernelLacksIt) {
    constexpr int kAll = MCL_CURRENT | MCL_FUTURE;
    constexpr int kOnFault = kAll | MCL_ONFAULT;
    struct Case {
        const char* name;
        std::vector<int> answers;
        int result;
        std::vector<int> flags;
    };
    const Case cases[] = {
        {"kernel knows MCL_ONFAULT", {0}, 0, {kOnFault}},
        {"older kernel", {EINVAL, 0}, 0, {kOnFault, kAll}},
        {"not allowed", {EPERM}, -1, {kOnFault}},
        {"older kernel, not allowed", {EINVAL, ENOMEM}, -1, {kOnFault, kAll}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_answers = c.answers;
        g_flags.clear();
        EXPECT_EQ(c.result, vexa_lock_memory(fake_lock_all));
        EXPECT_EQ(c.flags, g_flags);
    }
}

}  // namespace

// Only the private mappings of files are trimmed to the pages in use: anonymous memory, the heap,
// the stack and the frame buffers are what the process fills and stay locked whole.
TEST(MemoryLock, LibraryMappingsAreTrimmedFilledMemoryIsNot) {
    struct Case {
        const char* line;
        bool trimmable;
    };
    const Case cases[] = {
        {"7f00aa000000-7f00aa200000 r-xp 00010000 08:01 1234  /usr/lib/libavcodec.so.59", true},
        {"7f00aa200000-7f00aa300000 r--p 00210000 08:01 1234  /usr/lib/libavcodec.so.59", true},
        {"7f00aa300000-7f00aa310000 rw-p 00310000 08:01 1234  /usr/lib/libavcodec.so.59", true},
        {"7f00aa310000-7f00aa410000 ---p 00000000 08:01 1234  /usr/lib/libx265.so.199", true},
        {"7f00ab000000-7f00ab800000 rw-p 00000000 00:00 0", false},
        {"7f00ab800000-7f00ab801000 ---p 00000000 00:00 0", false},
        {"55d0c0000000-55d0c1000000 rw-p 00000000 00:00 0  [heap]", false},
        {"7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0  [stack]", false},
        {"7f00ac000000-7f00ac300000 rw-s 00000000 00:01 77  /memfd:vexa-frame (deleted)", false},
        {"7f00ad000000-7f00ad100000 r--s 00000000 08:01 99  /usr/share/some.cache", false},
        {"not a mapping", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.trimmable, memory_mapping_trimmable(memory_mapping_parse(c.line)));
    }
    const memory_mapping m = memory_mapping_parse(cases[0].line);
    EXPECT_EQ(0x7f00aa000000u, m.start);
    EXPECT_EQ(0x7f00aa200000u, m.end);
    EXPECT_EQ("/usr/lib/libavcodec.so.59", m.path);
}
