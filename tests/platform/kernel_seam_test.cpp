// The kernel seam on ordinary files: what it can show without root or a framebuffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_seam.h"

namespace platform {
namespace {

// seam() hands out the kernel seam for as long as no other seam has been put in its place.
TEST(KernelSeam, IsInForceUnlessReplaced) { EXPECT_EQ(&seam(), &kernel_seam()); }

TEST(KernelSeam, ListsLinksReadsAndMapsFiles) {
    DeviceSeam& kernel = kernel_seam();
    // The process id keeps concurrent runs from sharing a directory. mkdir fails if one is left
    // over from an earlier run.
    std::string dir = ::testing::TempDir() + "seam" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string file = dir + "/name";
    std::string link = dir + "/device";
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("i915drmfb\n", out);
    std::fclose(out);
    // The link's target need not exist, because readlink only returns the text stored in the link.
    ASSERT_EQ(symlink("../../../0000:00:02.0", link.c_str()), 0);

    void* listing = kernel.opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    while (const char* name = kernel.readdir(listing)) names.push_back(name);
    EXPECT_EQ(kernel.closedir(listing), 0);
    // Directory order is not fixed, so the names are sorted before comparing. The entries . and ..
    // are listed like any other.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "device", "name"}));

    char buffer[64];
    ssize_t length = kernel.readlink(link.c_str(), buffer, sizeof buffer);
    // A failed call returns -1, so a negative length is treated as empty rather than passed to
    // std::string.
    EXPECT_EQ(std::string(buffer, length > 0 ? length : 0), "../../../0000:00:02.0");
    length = kernel.read_file(file.c_str(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, length > 0 ? length : 0), "i915drmfb\n");

    int fd = kernel.open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // 10 bytes is exactly the text written to the file, so the whole mapping is backed by it.
    auto* mapped = static_cast<char*>(kernel.map_shared(fd, 10));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, "i915drmfb\n", 10), 0);
    EXPECT_EQ(kernel.unmap(mapped, 10), 0);
    EXPECT_EQ(kernel.close(fd), 0);

    errno = 0;
    EXPECT_EQ(kernel.open((dir + "/missing").c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(kernel.opendir((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(kernel.read_file((dir + "/missing").c_str(), buffer, sizeof buffer), -1);
    // A failed mapping is reported as nullptr.
    EXPECT_EQ(kernel.map_shared(-1, 10), nullptr);

    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

// Only a framebuffer character device has a number: not a file, a FIFO or another device put
// at a framebuffer's path.
TEST(KernelSeam, TellsAFramebufferFromOtherFiles) {
    DeviceSeam& kernel = kernel_seam();
    std::string dir = ::testing::TempDir() + "seam-fb" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/file";
    const std::string fifo = dir + "/fifo";
    std::fclose(std::fopen(file.c_str(), "w"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {file, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const int fd = kernel.open(path.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        // A regular file, a FIFO and /dev/null, which is a character device, all give -1.
        EXPECT_EQ(kernel.framebuffer_number(fd), -1);
        kernel.close(fd);
    }
    // So does a descriptor that is not open.
    EXPECT_EQ(kernel.framebuffer_number(-1), -1);
    unlink(fifo.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace
}  // namespace platform
