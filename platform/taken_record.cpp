/*
 * Keeps one process-wide record of what has been taken from the console and framebuffer: the
 * terminal put in graphics mode, the saved framebuffer mode and the saved colour map. Every change
 * is rewritten to a file at the path set by taken_set_record_path. Until that path is set, nothing
 * is written. taken_give_back restores from the in-memory state, while taken_read_record,
 * taken_parse_record and taken_give_back_record check a record left on disk before restoring only
 * what fits the configured device.
 */
#include "platform/taken_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_seam.h"

namespace platform {
namespace {

constexpr uint32_t kMagic = 0x6b617476;  // "vtak"

TakenState g_state;
char g_path[4096];

// The file exists only while at least one of these is set.
bool anything_taken(const TakenState& s) { return s.console_taken || s.mode_saved || s.map_saved; }

// Through a temporary and a rename: a process killed while writing leaves the old record whole.
void write_record() {
    // No record path set: the state is kept in memory only.
    if (!g_path[0]) return;
    if (!anything_taken(g_state)) {
        // Nothing left to restore, so a stale record is removed rather than left for a later run.
        unlink(g_path);
        return;
    }
    char temp[sizeof g_path + 8];
    std::snprintf(temp, sizeof temp, "%s.tmp", g_path);
    // O_NOFOLLOW refuses to write through a link planted at the temporary name. Any failure drops
    // this update silently and leaves the previous record in place.
    const int fd = ::open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written =
        ::write(fd, &g_state, sizeof g_state) == static_cast<ssize_t>(sizeof g_state);
    // The temporary is renamed over the record only after a complete write and a successful close.
    if (::close(fd) != 0 || !written || rename(temp, g_path) != 0) unlink(temp);
}

void stamp() {
    g_state.magic = kMagic;
    g_state.size = sizeof g_state;
    // Every note call stamps before writing, so a record always carries this build's magic and
    // size and the pid of its last writer.
    g_state.owner_pid = getpid();
}

// Puts the colour map and the mode of `state` on an open device: async-signal-safe with the
// kernel behind the seam. 0 when both steps that were asked for succeeded.
int put_map_and_mode(DeviceSeam& s, int fd, const TakenState& state) {
    int result = 0;
    // The map goes before the mode, and a failure in one step does not skip the other.
    if (state.map_saved) {
        // fb_cmap wants writable arrays; static ones, as a signal handler cannot allocate.
        static uint16_t red[kTakenMapEntries], green[kTakenMapEntries], blue[kTakenMapEntries];
        std::memcpy(red, state.red, sizeof red);
        std::memcpy(green, state.green, sizeof green);
        std::memcpy(blue, state.blue, sizeof blue);
        fb_cmap map{};
        map.start = 0;
        map.len = state.map_length;
        map.red = red;
        map.green = green;
        map.blue = blue;
        // Only map_length entries starting at 0 are sent, matching what taken_note_colour_map
        // accepted.
        if (s.ioctl(fd, FBIOPUTCMAP, &map) != 0) result = -1;
    }
    if (state.mode_saved) {
        // A copy, because FBIOPUT_VSCREENINFO may write back into its argument.
        fb_var_screeninfo mode = state.mode;
        if (s.ioctl(fd, FBIOPUT_VSCREENINFO, &mode) != 0) result = -1;
    }
    return result;
}

int refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return -1;
}

// N of a "/dev/fbN" path (N below 1000), else -1.
int framebuffer_path_number(const char* path) {
    constexpr char kPrefix[] = "/dev/fb";
    // "/dev/fb0" gives 0 and "/dev/fb12" gives 12. "/dev/fb", "/dev/fb1x" and "/dev/fb1234" give
    // -1.
    if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    const char* digits = path + sizeof kPrefix - 1;
    const size_t count = std::strspn(digits, "0123456789");
    if (count == 0 || count > 3 || digits[count] != '\0') return -1;
    return std::atoi(digits);
}

// The record's owner is this process's user; root also takes one written by the service's own
// user into a directory that user alone (besides root) can write.
bool owner_trusted(const struct stat& file, const char* path) {
    const uid_t us = geteuid();
    if (file.st_uid == us) return true;
    if (us != 0) return false;
    const char* slash = std::strrchr(path, '/');
    // The directory is derived from the path: "/run/x/rec" gives "/run/x", "/rec" gives "/", and
    // "rec" gives ".".
    std::string dir = slash ? std::string(path, slash == path ? 1 : slash - path) : ".";
    struct stat holder {};
    // The directory must belong to the file's owner and allow no group or other writes, so no
    // third user could have placed the file there.
    return ::stat(dir.c_str(), &holder) == 0 && S_ISDIR(holder.st_mode) &&
           holder.st_uid == file.st_uid && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void taken_set_record_path(const char* path) {
    // A null or overlong path leaves the path empty, which turns record writing off.
    g_path[0] = '\0';
    if (path && std::strlen(path) < sizeof g_path) std::strcpy(g_path, path);
}

void taken_note_console(bool taken, int vt) {
    stamp();
    g_state.console_taken = taken;
    // A vt of 0 or below, or a released console, is stored as 0.
    g_state.console_vt = taken && vt > 0 ? vt : 0;
    write_record();
}

void taken_note_device(const char* path, int fd, const fb_var_screeninfo& mode) {
    stamp();
    // snprintf truncates a path longer than the device field rather than overrunning it.
    std::snprintf(g_state.device, sizeof g_state.device, "%s", path);
    g_state.device_fd = fd;
    g_state.mode = mode;
    g_state.mode_saved = 1;
    // A newly noted device has no saved map yet, so a map from an earlier device is dropped.
    g_state.map_saved = 0;
    write_record();
}

void taken_note_colour_map(const fb_cmap& map) {
    stamp();
    g_state.map_saved = 0;
    // Only a map starting at entry 0 that fits the record's arrays is kept. Any other map clears
    // map_saved, and that cleared state is still written.
    if (map.start == 0 && map.len > 0 && map.len <= kTakenMapEntries && map.red && map.green &&
        map.blue) {
        g_state.map_length = map.len;
        std::memcpy(g_state.red, map.red, map.len * sizeof(uint16_t));
        std::memcpy(g_state.green, map.green, map.len * sizeof(uint16_t));
        std::memcpy(g_state.blue, map.blue, map.len * sizeof(uint16_t));
        g_state.map_saved = 1;
    }
    write_record();
}

void taken_note_device_closed() {
    // Console ownership is left as it is. Only the device's part is cleared.
    g_state.mode_saved = 0;
    g_state.map_saved = 0;
    g_state.device_fd = -1;
    g_state.device[0] = '\0';
    write_record();
}

// Writes through this reference change memory only. The file sees them at the next note call.
int32_t& taken_console_flag() { return g_state.console_taken; }

const TakenState& taken_state() { return g_state; }

const char* taken_record_path() { return g_path; }

int taken_give_back(const TakenState& state, bool open_fd) {
    DeviceSeam& s = seam();
    int result = 0;
    // On the terminal taken, even when another is in front by now.
    if (state.console_taken && s.set_console_graphics(false, state.console_vt) != 0) result = -1;
    if (!state.mode_saved && !state.map_saved) return result;
    // With open_fd, the descriptor recorded by taken_note_device is reused. Otherwise, or if it is
    // negative, the device is opened by its recorded path.
    int fd = open_fd ? state.device_fd : -1;
    const bool opened_here = fd < 0;
    if (opened_here) fd = state.device[0] ? s.open(state.device, O_RDWR) : -1;
    // A device that cannot be reached makes the whole call fail, even if the console step
    // succeeded.
    if (fd < 0) return -1;
    if (put_map_and_mode(s, fd, state) != 0) result = -1;
    // Only a descriptor opened here is closed. The recorded one stays with its owner.
    if (opened_here) s.close(fd);
    return result;
}

int taken_parse_record(const void* bytes, size_t size, TakenState* out, std::string* why) {
    TakenState record;
    // The memcpy into a local copy avoids reading a possibly misaligned byte buffer as a
    // TakenState.
    if (size != sizeof record) return refuse(why, "not the size of a record");
    std::memcpy(&record, bytes, sizeof record);
    if (record.magic != kMagic || record.size != sizeof record)
        return refuse(why, "not a record of this build");
    for (const int32_t flag : {record.console_taken, record.mode_saved, record.map_saved}) {
        if (flag != 0 && flag != 1) return refuse(why, "a flag other than 0 or 1");
    }
    // The kernel's virtual terminals are 1 to 63; 0 means the one in front.
    if (record.console_vt < 0 || record.console_vt > 63)
        return refuse(why, "virtual terminal " + std::to_string(record.console_vt));
    // A map length of 0 is tolerated only when no map is claimed.
    if (record.map_length > kTakenMapEntries || (record.map_saved && record.map_length == 0))
        return refuse(why, "a colour map of " + std::to_string(record.map_length) + " entries");
    // A device name must end inside its field, so strcmp and open on it stay within bounds.
    if (!std::memchr(record.device, '\0', sizeof record.device))
        return refuse(why, "a device name without an end");
    if ((record.mode_saved || record.map_saved) && framebuffer_path_number(record.device) < 0)
        return refuse(why, "a device other than /dev/fbN");
    // A descriptor number from another process means nothing here, so it is cleared.
    record.device_fd = -1;
    *out = record;
    return 0;
}

int taken_read_record(const char* path, TakenState* out, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    // why is empty on success and when the file is simply absent.
    why->clear();
    // O_NONBLOCK: a FIFO in its place would hold the start until some writer came.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP on a symbolic link.
        if (errno == ELOOP) return refuse(why, "a symbolic link");
        // A missing record returns -1 with no reason, so callers can tell "nothing to restore"
        // from "a bad record".
        return errno == ENOENT ? -1 : refuse(why, std::strerror(errno));
    }
    struct stat st {};
    TakenState record;
    int result = -1;
    if (::fstat(fd, &st) != 0) {
        refuse(why, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        refuse(why, "not a regular file");
    } else if (static_cast<uint64_t>(st.st_size) != sizeof record) {
        refuse(why, std::to_string(st.st_size) + " bytes, not a record's " +
                        std::to_string(sizeof record));
    } else if (!owner_trusted(st, path)) {
        refuse(why, "owned by uid " + std::to_string(st.st_uid) + ", not this driver's user");
    } else {
        alignas(TakenState) unsigned char bytes[sizeof record];
        // pread from offset 0 must return the whole record in one call. A short read is refused.
        const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
        if (n != static_cast<ssize_t>(sizeof bytes)) {
            refuse(why, "cut short");
        } else {
            result = taken_parse_record(bytes, sizeof bytes, &record, why);
        }
    }
    ::close(fd);
    // *out is changed only on full success.
    if (result == 0) *out = record;
    return result;
}

std::string taken_mode_misfit(const fb_var_screeninfo& mode, const fb_fix_screeninfo& device) {
    char why[160];
    // Bytes per virtual row, rounded up and computed in 64 bits so large modes cannot wrap. For
    // example, 1024 at 32 bits gives 4096. With yres_virtual 768, that needs 3145728 bytes of
    // smem_len.
    const uint64_t row = (uint64_t{mode.xres_virtual} * mode.bits_per_pixel + 7) / 8;
    if (mode.xres == 0 || mode.yres == 0 || mode.xres > mode.xres_virtual ||
        mode.yres > mode.yres_virtual) {
        std::snprintf(why, sizeof why, "shows %ux%u of a virtual %ux%u", mode.xres, mode.yres,
                      mode.xres_virtual, mode.yres_virtual);
    } else if (uint64_t{mode.xoffset} + mode.xres > mode.xres_virtual ||
               uint64_t{mode.yoffset} + mode.yres > mode.yres_virtual) {
        std::snprintf(why, sizeof why, "shows %ux%u from %u,%u, beyond its virtual %ux%u",
                      mode.xres, mode.yres, mode.xoffset, mode.yoffset, mode.xres_virtual,
                      mode.yres_virtual);
    } else if (mode.bits_per_pixel == 0 || mode.bits_per_pixel > 32) {
        std::snprintf(why, sizeof why, "has %u bits per pixel", mode.bits_per_pixel);
    } else if (row * mode.yres_virtual > device.smem_len) {
        std::snprintf(why, sizeof why, "needs %llu bytes, more than the device's %u",
                      static_cast<unsigned long long>(row * mode.yres_virtual), device.smem_len);
    } else if (mode.rotate > FB_ROTATE_CCW) {
        std::snprintf(why, sizeof why, "has rotation %u", mode.rotate);
    } else {
        // An empty string means the mode fits. Otherwise the first failed check is described.
        return std::string();
    }
    return why;
}

int taken_give_back_record(const TakenState& record, const char* device, std::string* why) {
    DeviceSeam& s = seam();
    std::string reasons;
    // Each failure is added to a "; "-separated list, and the steps go on, so one call reports
    // every problem.
    const auto fail = [&reasons](const std::string& reason) {
        reasons += (reasons.empty() ? "" : "; ") + reason;
    };
    if (record.console_taken && s.set_console_graphics(false, record.console_vt) != 0)
        fail(std::string("console: ") + std::strerror(errno));
    if (record.mode_saved || record.map_saved) {
        const int number = device ? framebuffer_path_number(device) : -1;
        // The recorded device must be exactly the configured one, and a /dev/fbN path. Otherwise
        // no mode or map is sent.
        if (number < 0 || std::strcmp(record.device, device) != 0) {
            fail(std::string(record.device) + " is not the configured device " +
                 (number < 0 ? std::string("(none)") : std::string(device)));
        } else {
            // Not through a link, and checked after opening: only the configured framebuffer
            // is sent a mode, never a file or a FIFO put in its place.
            const int fd = s.open(device, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
            fb_fix_screeninfo fix{};
            if (fd < 0) {
                fail(std::string(device) + ": " + std::strerror(errno));
            } else if (s.framebuffer_number(fd) != number) {
                fail(std::string(device) + " is not framebuffer device " + std::to_string(number));
            } else if (s.ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
                fail(std::string(device) + ": " + std::strerror(errno));
            } else {
                TakenState fits = record;
                const std::string misfit =
                    record.mode_saved ? taken_mode_misfit(record.mode, fix) : std::string();
                if (!misfit.empty()) {
                    fail("the saved mode " + misfit);
                    // A saved mode that does not fit this device is skipped, but the colour map is
                    // still restored.
                    fits.mode_saved = 0;
                }
                if (put_map_and_mode(s, fd, fits) != 0)
                    fail(std::string(device) + ": " + std::strerror(errno));
            }
            if (fd >= 0) s.close(fd);
        }
    }
    if (why) *why = reasons;
    // Success means no step added a reason.
    return reasons.empty() ? 0 : -1;
}

}  // namespace platform
