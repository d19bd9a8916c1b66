// The kernel behind the device seam: the only place that talks to devices, sysfs and consoles.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <linux/major.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/device_seam.h"

namespace platform {
namespace {

// Opened write-only: the node is root:tty 0620, so a service user in the tty group can reach it,
// and neither ioctl used on it needs read access.
constexpr char kConsole[] = "/dev/tty0";
constexpr int kFramebuffersToTry = 8;  // any framebuffer answers the console map query

class KernelSeam : public DeviceSeam {
  public:
    int open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    void* map_shared(int fd, size_t length) override {
        void* addr = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return addr == MAP_FAILED ? nullptr : addr;
    }
    int unmap(void* addr, size_t length) override { return ::munmap(addr, length); }
    int flush(int fd) override { return ::fsync(fd); }
    int framebuffer_number(int fd) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return -1;
        if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != FB_MAJOR) {
            errno = ENODEV;
            return -1;
        }
        return static_cast<int>(minor(st.st_rdev));
    }

    void* opendir(const char* path) override { return ::opendir(path); }
    const char* readdir(void* dir) override {
        dirent* entry = ::readdir(static_cast<DIR*>(dir));
        return entry ? entry->d_name : nullptr;
    }
    int closedir(void* dir) override { return ::closedir(static_cast<DIR*>(dir)); }
    ssize_t readlink(const char* path, char* buf, size_t size) override {
        return ::readlink(path, buf, size);
    }
    ssize_t read_file(const char* path, char* buf, size_t size) override {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        ssize_t got = ::read(fd, buf, size);
        int saved = errno;
        ::close(fd);
        errno = saved;
        return got;
    }

    int console_framebuffer() override {
        int tty = ::open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) return -1;
        vt_stat state{};
        int got = ::ioctl(tty, VT_GETSTATE, &state);
        ::close(tty);
        if (got < 0) return -1;
        for (int n = 0; n < kFramebuffersToTry; ++n) {
            char path[32];
            std::snprintf(path, sizeof path, "/dev/fb%d", n);
            int fb = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fb < 0) continue;
            fb_con2fbmap map{};
            map.console = state.v_active;
            got = ::ioctl(fb, FBIOGET_CON2FBMAP, &map);
            ::close(fb);
            return got < 0 ? -1 : static_cast<int>(map.framebuffer);
        }
        return -1;
    }
    int active_console() override {
        int tty = ::open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) return -1;
        vt_stat state{};
        int got = ::ioctl(tty, VT_GETSTATE, &state);
        ::close(tty);
        return got < 0 ? -1 : state.v_active;
    }
    // Async-signal-safe: a fatal signal's handler gives the console back through it.
    int set_console_graphics(bool graphics, int vt) override {
        char path[16] = "/dev/tty0";
        if (vt > 0 && vt < 64) {
            // Same node permissions as tty0 (root:tty 0620); no snprintf in a signal handler.
            int at = 8;
            if (vt >= 10) path[at++] = static_cast<char>('0' + vt / 10);
            path[at++] = static_cast<char>('0' + vt % 10);
            path[at] = '\0';
        }
        int tty = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (tty < 0 && vt > 0) {
            // Where only tty0 may be opened (a unit's device list), the terminal asked for is
            // reached through it while it is the active one.
            tty = ::open(kConsole, O_WRONLY | O_NOCTTY | O_CLOEXEC);
            vt_stat state{};
            if (tty >= 0 && (::ioctl(tty, VT_GETSTATE, &state) != 0 || state.v_active != vt)) {
                ::close(tty);
                errno = EACCES;
                return -1;
            }
        }
        if (tty < 0) return -1;
        int got = ::ioctl(tty, KDSETMODE, graphics ? KD_GRAPHICS : KD_TEXT);
        int saved = errno;
        ::close(tty);
        errno = saved;
        return got < 0 ? -1 : 0;
    }
};

}  // namespace

DeviceSeam& kernel_seam() {
    static KernelSeam kernel;
    return kernel;
}

}  // namespace platform
