// The process scan finds the programs that run, by the file they execute.
#include "console/procfs_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {

TEST(ProcessScan, FindsThisProgram) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // Sibling test processes run this same program (ctest -j), so this one can be anywhere in the
    // scan: note every match, not the first few.
    std::vector<procfs_path_in_use_info> info(4096);
    const int found = procfs_path_in_use(self, info.data(), info.size(), 0);
    ASSERT_GE(found, 1);
    ASSERT_LE(static_cast<size_t>(found), info.size());
    bool seen = false;
    for (int i = 0; i < found; ++i) seen = seen || info[i].pid == getpid();
    EXPECT_TRUE(seen);
    // The cap stops the count whatever else runs.
    EXPECT_EQ(1, procfs_path_in_use(self, nullptr, 0, 1));
    EXPECT_EQ(0, procfs_path_in_use("/nonexistent/X", nullptr, 0, 40));
}

}  // namespace
