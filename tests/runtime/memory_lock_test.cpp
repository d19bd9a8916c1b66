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
