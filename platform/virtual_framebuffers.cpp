/*
 * Emulates Linux framebuffer devices, their sysfs listing and the console's graphics switch behind
 * the calls the driver otherwise makes to the kernel. add builds each device from a SPEC. open,
 * ioctl, map_shared and the rest look a descriptor up in open_fds_ to find its device index, then
 * act on that device's var, fix, colour map and memory vector. Every call passes through record,
 * which appends to an in-memory log, writes an annotated line to the device's log file, tells the
 * observer, and turns an error number into -1 with errno set. Injected errors, which clear_faults
 * resets, and a replaceable clock let tests steer failures and time.
 */
#include "platform/virtual_framebuffers.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr char kGraphicsClass[] = "/sys/class/graphics";
constexpr char kDevicePrefix[] = "/dev/fb";
constexpr size_t kColourMapSize = 256;

// Gives names for the log; a request not listed here is logged by its number instead.
const char* request_name(unsigned long request) {
    switch (request) {
        case FBIOGET_VSCREENINFO:
            return "FBIOGET_VSCREENINFO";
        case FBIOPUT_VSCREENINFO:
            return "FBIOPUT_VSCREENINFO";
        case FBIOGET_FSCREENINFO:
            return "FBIOGET_FSCREENINFO";
        case FBIOGETCMAP:
            return "FBIOGETCMAP";
        case FBIOPUTCMAP:
            return "FBIOPUTCMAP";
        case FBIOBLANK:
            return "FBIOBLANK";
        case FBIO_WAITFORVSYNC:
            return "FBIO_WAITFORVSYNC";
        case FBIOPAN_DISPLAY:
            return "FBIOPAN_DISPLAY";
        default:
            return nullptr;
    }
}

// "/dev/fbN" with N a plain decimal number; -1 otherwise.
int device_number(const char* path) {
    // Reads the digits after "/dev/fb", stopping before number can overflow. "/dev/fb12" gives 12,
    // while "/dev/fb" and "/dev/fb1a" give -1.
    size_t prefix = sizeof kDevicePrefix - 1;
    if (std::strncmp(path, kDevicePrefix, prefix) != 0 || path[prefix] == '\0') return -1;
    long number = 0;
    for (const char* c = path + prefix; *c; ++c) {
        if (*c < '0' || *c > '9' || number > 1000000) return -1;
        number = number * 10 + (*c - '0');
    }
    return static_cast<int>(number);
}

// A distinct starting map, so that a restore is told apart from any ramp.
VirtualColourMap initial_colour_map() {
    // Red falls from 0xffff by 0x101 per entry, green rises by 7 from 0x1234, and blue is 0x8000
    // plus the index. Entry 1 is therefore (0xfefe, 0x123b, 0x8001).
    VirtualColourMap cmap;
    for (size_t i = 0; i < kColourMapSize; ++i) {
        cmap.red.push_back(static_cast<uint16_t>(0xffff - i * 0x101));
        cmap.green.push_back(static_cast<uint16_t>(0x1234 + i * 7));
        cmap.blue.push_back(static_cast<uint16_t>(0x8000 | i));
        cmap.transp.push_back(0);
    }
    return cmap;
}

// Copies len entries from start, between the request's arrays and the device's 256-entry tables;
// into_device picks the direction. With start 250, a len of 6 passes and a len of 7 gives EINVAL.
// The start check comes first so that 256 - start cannot wrap. A null transp array is skipped, but
// red, green and blue must all be present.
int copy_colour_map(const fb_cmap* request, VirtualColourMap* cmap, bool into_device) {
    if (!request || request->len == 0 || request->start > kColourMapSize ||
        request->len > kColourMapSize - request->start) {
        return EINVAL;
    }
    if (!request->red || !request->green || !request->blue) return EFAULT;
    std::vector<uint16_t>* tables[] = {&cmap->red, &cmap->green, &cmap->blue, &cmap->transp};
    uint16_t* arrays[] = {request->red, request->green, request->blue, request->transp};
    for (int t = 0; t < 4; ++t) {
        if (!arrays[t]) continue;
        uint16_t* device = tables[t]->data() + request->start;
        if (into_device) {
            std::memcpy(device, arrays[t], request->len * sizeof(uint16_t));
        } else {
            std::memcpy(arrays[t], device, request->len * sizeof(uint16_t));
        }
    }
    return 0;
}

bool same_colour_map(const VirtualColourMap& a, const VirtualColourMap& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.transp == b.transp;
}

// Like the kernel: the shown window must lie inside the virtual screen, at a multiple of the
// panning steps.
int pan(VirtualDevice& device, const fb_var_screeninfo* request) {
    // Example: with xres 640, yres 480, yres_virtual 960 and ypanstep 1, a yoffset of 480 is
    // accepted and 481 is refused. A zero step refuses any nonzero offset, so on the modes
    // make_virtual_mode builds only vertical panning succeeds.
    if (!request) return EFAULT;
    const fb_var_screeninfo& var = device.var;
    const fb_fix_screeninfo& fix = device.fix;
    // The sums are taken in 64 bits so that a huge offset cannot wrap into range.
    if (static_cast<uint64_t>(request->xoffset) + var.xres > var.xres_virtual ||
        static_cast<uint64_t>(request->yoffset) + var.yres > var.yres_virtual) {
        return EINVAL;
    }
    if ((request->xoffset != 0 && (fix.xpanstep == 0 || request->xoffset % fix.xpanstep != 0)) ||
        (request->yoffset != 0 && (fix.ypanstep == 0 || request->yoffset % fix.ypanstep != 0))) {
        return EINVAL;
    }
    device.var.xoffset = request->xoffset;
    device.var.yoffset = request->yoffset;
    return 0;
}

// What a successful call left that tells a restore apart from any other write.
std::string restore_detail(const VirtualDevice& device, unsigned long request) {
    // Compares the whole var with the one saved at first open, so any difference in any field,
    // offsets included, is reported as differs-from-opened.
    if (request == FBIOPUT_VSCREENINFO) {
        const fb_var_screeninfo& var = device.var;
        bool as_opened = std::memcmp(&var, &device.opened_var, sizeof var) == 0;
        return std::to_string(var.xres) + "x" + std::to_string(var.yres) + "x" +
               std::to_string(var.bits_per_pixel) +
               (as_opened ? " as-opened" : " differs-from-opened");
    }
    if (request == FBIOPUTCMAP) {
        return same_colour_map(device.cmap, device.opened_cmap) ? "restores-original"
                                                                : "differs-from-original";
    }
    return "";
}

}  // namespace

// The period is the total pixels per frame times the pixel clock. For 640x480 the totals are 800
// and 525 and pixclock is 39682, giving 16,666,440,000 ps, about 16.67 ms. The result is 0 when
// pixclock is 0.
uint64_t vblank_period_ps(const fb_var_screeninfo& var) {
    const uint64_t htotal = uint64_t{var.left_margin} + var.xres + var.hsync_len + var.right_margin;
    const uint64_t vtotal =
        uint64_t{var.upper_margin} + var.yres + var.vsync_len + var.lower_margin;
    const unsigned __int128 period = static_cast<unsigned __int128>(htotal) * vtotal * var.pixclock;
    return period > UINT64_MAX ? 0 : static_cast<uint64_t>(period);  // no device is that slow
}

VirtualFramebuffers::VirtualFramebuffers() = default;
VirtualFramebuffers::~VirtualFramebuffers() = default;

// Returns the new device's index, taken from count() before the device is stored; this index is
// the N in /dev/fbN and in the sysfs entry "fbN". Nothing is added when the spec or the log file
// fails, because the device joins devices_ last.
int VirtualFramebuffers::add(const char* text, std::string* error) {
    auto device = std::make_unique<VirtualDevice>();
    if (parse_virtual_spec(text, &device->spec, error) != 0) return -1;
    int index = count();
    make_virtual_mode(device->spec, index, &device->var, &device->fix);
    device->memory.assign(device->fix.smem_len, 0);
    device->cmap = initial_colour_map();
    if (!device->spec.log_path.empty()) {
        device->log_file = std::make_unique<CallLogFile>();
        if (device->log_file->open(device->spec.log_path, error) != 0) return -1;
    }
    // Without a pci name, the sysfs device link points at a "vfb.N" node named by the index.
    std::string link = device->spec.pci.empty() ? "../../../vfb." + std::to_string(index)
                                                : "../../../" + device->spec.pci;
    add_sysfs_entry("fb" + std::to_string(index), link, virtual_device_name(device->spec));
    // A later fbcon device replaces an earlier one as the console's framebuffer.
    if (device->spec.fbcon) console_fb_ = index;
    devices_.push_back(std::move(device));
    return index;
}

void VirtualFramebuffers::set_clock(std::function<uint64_t()> now_us,
                                    std::function<void(uint64_t)> sleep_until_us) {
    clock_.set(std::move(now_us), std::move(sleep_until_us));
}

// The fault lets `after` calls of that request succeed, then fails every later call with err until
// clear_faults runs. A second call for the same request replaces the first.
void VirtualFramebuffers::fail_ioctl(unsigned long request, int err, int after) {
    ioctl_faults_[request] = {err, after};
}

void VirtualFramebuffers::clear_faults() {
    open_errno_ = map_errno_ = console_errno_ = 0;
    not_framebuffer_ = false;
    ioctl_faults_.clear();
}

void VirtualFramebuffers::add_sysfs_entry(const std::string& name, const std::string& link_target,
                                          const std::string& name_attribute) {
    sysfs_.push_back({name, link_target, name_attribute});
}

// Reorders stably: the named entries come first in the order given, then the rest in their old
// order. Names that match no entry are ignored.
void VirtualFramebuffers::set_sysfs_order(const std::vector<std::string>& names) {
    std::vector<SysfsEntry> ordered;
    for (const std::string& name : names) {
        for (const SysfsEntry& entry : sysfs_) {
            if (entry.name == name) ordered.push_back(entry);
        }
    }
    for (const SysfsEntry& entry : sysfs_) {
        bool listed = false;
        for (const std::string& name : names) listed = listed || entry.name == name;
        if (!listed) ordered.push_back(entry);
    }
    sysfs_ = ordered;
}

// Writes two forms. log_ gets the bare call, with " failed" added on error. The file line adds the
// detail, but only on success. A device below 0 writes the line to every device's log file.
// Returns 0, or -1 with errno set, so callers can return its result.
int VirtualFramebuffers::record(const std::string& call, int err, int device,
                                const std::string& detail) {
    log_.push_back(err ? call + " failed" : call);
    std::string line = call;
    if (!err && !detail.empty()) line += " " + detail;
    if (err) line += " failed";
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (device < 0 || static_cast<size_t>(device) == i) {
            if (devices_[i]->log_file) devices_[i]->log_file->write_line(line);
        }
    }
    // The observer sees the short form, the same as log_.
    if (observer_) observer_(log_.back());
    if (!err) return 0;
    errno = err;
    return -1;
}

int VirtualFramebuffers::device_of_fd(int fd) const {
    auto open_fd = open_fds_.find(fd);
    return open_fd == open_fds_.end() ? -1 : open_fd->second;
}

int VirtualFramebuffers::fault_for(unsigned long request) {
    auto fault = ioctl_faults_.find(request);
    if (fault == ioctl_faults_.end()) return 0;
    if (fault->second.after > 0) {
        --fault->second.after;
        return 0;
    }
    return fault->second.err;
}

int VirtualFramebuffers::open(const char* path, int /*flags*/) {
    std::string call = std::string("open ") + (path ? path : "(null)");
    int number = path ? device_number(path) : -1;
    // An index beyond the emulated devices counts as a bad path. An injected open error still
    // takes precedence and is logged to every device, since number is -1.
    if (number >= count()) number = -1;
    if (open_errno_) return record(call, open_errno_, number);
    if (number < 0) return record(call, ENOENT);
    VirtualDevice& target = device(number);
    // Only the first open saves the device's mode and colour map as opened; restore_detail
    // compares against them, and later opens and closes leave them alone.
    if (!target.opened) {
        target.opened = true;
        target.opened_var = target.var;
        target.opened_cmap = target.cmap;
    }
    // Descriptor numbers only grow, so a closed number is not handed out again.
    int fd = next_fd_++;
    open_fds_[fd] = number;
    record(call, 0, number);
    return fd;
}

int VirtualFramebuffers::close(int fd) {
    int number = device_of_fd(fd);
    if (number < 0) return record("close", EBADF);
    open_fds_.erase(fd);
    return record("close", 0, number);
}

int VirtualFramebuffers::ioctl(int fd, unsigned long request, void* arg) {
    const char* name = request_name(request);
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "0x%lx", request);
    std::string call = std::string("ioctl ") + (name ? name : unknown);
    // Where a pan goes is the point of the call: it is part of the entry.
    if (request == FBIOPAN_DISPLAY && arg) {
        call += " " + std::to_string(static_cast<const fb_var_screeninfo*>(arg)->yoffset);
    }
    int number = device_of_fd(fd);
    if (number < 0) return record(call, EBADF);
    // Checked after the descriptor, so a bad descriptor still gives EBADF, and an injected fault
    // leaves the device untouched.
    if (int err = fault_for(request)) return record(call, err, number);
    VirtualDevice& target = device(number);
    int err = ioctl_on(target, request, arg);
    // The restore detail is worked out only after a successful call, from the device's new state.
    return record(call, err, number, err ? "" : restore_detail(target, request));
}

int VirtualFramebuffers::ioctl_on(VirtualDevice& device, unsigned long request, void* arg) {
    switch (request) {
        case FBIOGET_VSCREENINFO:
            if (!arg) return EFAULT;
            std::memcpy(arg, &device.var, sizeof device.var);
            return 0;
        case FBIOGET_FSCREENINFO:
            if (!arg) return EFAULT;
            std::memcpy(arg, &device.fix, sizeof device.fix);
            return 0;
        case FBIOPUT_VSCREENINFO: {
            if (!arg) return EFAULT;
            const auto* mode = static_cast<const fb_var_screeninfo*>(arg);
            // Like the kernel, refuse a mode the device memory cannot hold.
            uint64_t row =
                (static_cast<uint64_t>(mode->xres_virtual) * mode->bits_per_pixel + 7) / 8;
            if (mode->xres == 0 || mode->yres == 0 || mode->bits_per_pixel == 0 ||
                row > device.fix.line_length ||
                static_cast<uint64_t>(device.fix.line_length) * mode->yres_virtual >
                    device.memory.size()) {
                return EINVAL;
            }
            device.var = *mode;
            return 0;
        }
        case FBIOGETCMAP:
            return copy_colour_map(static_cast<const fb_cmap*>(arg), &device.cmap, false);
        case FBIOPUTCMAP:
            return copy_colour_map(static_cast<const fb_cmap*>(arg), &device.cmap, true);
        case FBIOBLANK:
            // The blank level arrives as the argument's value, not through a pointer.
            device.blank = static_cast<int>(reinterpret_cast<intptr_t>(arg));
            return 0;
        case FBIOPAN_DISPLAY:
            return pan(device, static_cast<const fb_var_screeninfo*>(arg));
        case FBIO_WAITFORVSYNC:
            if (!arg) return EFAULT;
            // Only the first display pipe exists.
            if (*static_cast<const uint32_t*>(arg) != 0) return ENODEV;
            return wait_for_vblank(device);
        default:
            return ENOTTY;
    }
}

int VirtualFramebuffers::wait_for_vblank(const VirtualDevice& device) {
    const uint64_t period = vblank_period_ps(device.var);
    // A mode without timings has no refresh to wait for, as on a device without the call.
    if (period == 0) return ENOTTY;
    // Sleeps on the virtual clock, so a test clock decides how long the wait lasts.
    clock_.sleep_until_us(next_vblank_us(clock_.now_us(), period));
    return 0;
}

void* VirtualFramebuffers::map_shared(int fd, size_t length) {
    std::string call = "map " + std::to_string(length);
    int number = device_of_fd(fd);
    // An injected map error applies only when the descriptor is valid. Lengths of 0 or beyond the
    // device memory are refused.
    int err = number < 0 ? EBADF : map_errno_;
    if (!err && (length == 0 || length > device(number).memory.size())) err = EINVAL;
    if (record(call, err, number) != 0) return nullptr;
    // The mapping is the device's own memory vector, so writes through it reach the emulated
    // screen directly. The length is kept so that unmap can check it.
    last_mapped_ = number;
    void* addr = device(last_mapped_).memory.data();
    mappings_[addr] = length;
    return addr;
}

int VirtualFramebuffers::unmap(void* addr, size_t length) {
    int number = -1;
    // Finds the device by comparing the address with each device's memory; number stays -1 when
    // none matches.
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i]->memory.data() == addr) number = static_cast<int>(i);
    }
    auto mapping = mappings_.find(addr);
    // Unmapping needs the exact address and length that map_shared returned.
    if (mapping == mappings_.end() || mapping->second != length) {
        return record("unmap", EINVAL, number);
    }
    mappings_.erase(mapping);
    std::string detail;
    if (number >= 0 && device(number).log_file) {  // the scan is only for the file's reader
        const std::vector<uint8_t>& memory = device(number).memory;
        // Scans the device's whole memory, not only the mapped length.
        bool zeroed = std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0; });
        detail = std::to_string(length) + (zeroed ? " zeroed" : " nonzero");
    }
    return record("unmap", 0, number, detail);
}

int VirtualFramebuffers::flush(int fd) {
    int number = device_of_fd(fd);
    // Writes reach the emulated screen at once: nothing waits to be handed on.
    return record("flush", number < 0 ? EBADF : 0, number);
}

// Not logged: like fstat, it asks nothing of the device.
int VirtualFramebuffers::framebuffer_number(int fd) {
    const int number = device_of_fd(fd);
    // not_framebuffer_ makes a valid descriptor report ENODEV instead of its number.
    if (number < 0 || not_framebuffer_) {
        errno = number < 0 ? EBADF : ENODEV;
        return -1;
    }
    return number;
}

void* VirtualFramebuffers::opendir(const char* path) {
    std::string call = std::string("opendir ") + (path ? path : "(null)");
    // Only the graphics class directory exists here; any other path is ENOENT.
    if (!path || std::strcmp(path, kGraphicsClass) != 0) {
        record(call, ENOENT);
        return nullptr;
    }
    auto listing = std::make_unique<Listing>();
    // The listing is a snapshot of the sysfs entries taken at opendir, with "." and ".." first, as
    // a real directory read gives them.
    listing->names = {".", ".."};
    for (const SysfsEntry& entry : sysfs_) listing->names.push_back(entry.name);
    // Each handle owns its listing until closedir, so the returned pointer stays valid until then.
    listings_.push_back(std::move(listing));
    record(call, 0);
    return listings_.back().get();
}

const char* VirtualFramebuffers::readdir(void* dir) {
    // Logged even for an unknown handle, which yields nullptr, the same as the end of a listing.
    record("readdir", 0);
    for (auto& listing : listings_) {
        if (listing.get() != dir) continue;
        if (listing->next >= listing->names.size()) return nullptr;
        return listing->names[listing->next++].c_str();
    }
    return nullptr;
}

int VirtualFramebuffers::closedir(void* dir) {
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
        if (it->get() == dir) {
            listings_.erase(it);
            return record("closedir", 0);
        }
    }
    return record("closedir", EBADF);
}

const VirtualFramebuffers::SysfsEntry* VirtualFramebuffers::sysfs_entry(
    const char* path, const char* attribute) const {
    if (!path) return nullptr;
    std::string full = path;
    std::string prefix = std::string(kGraphicsClass) + "/";
    std::string suffix = std::string("/") + attribute;
    // Accepts only "/sys/class/graphics/<name>/<attribute>" with a nonempty name. For example,
    // "/sys/class/graphics/fb0/name" with attribute "name" looks up entry "fb0".
    if (full.size() <= prefix.size() + suffix.size() || full.compare(0, prefix.size(), prefix) ||
        full.compare(full.size() - suffix.size(), suffix.size(), suffix)) {
        return nullptr;
    }
    std::string name = full.substr(prefix.size(), full.size() - prefix.size() - suffix.size());
    for (const SysfsEntry& entry : sysfs_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

ssize_t VirtualFramebuffers::readlink(const char* path, char* buf, size_t size) {
    std::string call = std::string("readlink ") + (path ? path : "(null)");
    const SysfsEntry* entry = sysfs_entry(path, "device");
    // An entry with an empty link has no device link, the same as a missing entry.
    if (!entry || entry->link.empty()) return record(call, ENOENT);
    // Like readlink(2): truncated to the buffer, never terminated.
    size_t length = std::min(size, entry->link.size());
    std::memcpy(buf, entry->link.data(), length);
    record(call, 0);
    return static_cast<ssize_t>(length);
}

ssize_t VirtualFramebuffers::read_file(const char* path, char* buf, size_t size) {
    std::string call = std::string("read ") + (path ? path : "(null)");
    const SysfsEntry* entry = sysfs_entry(path, "name");
    if (!entry || entry->name_attribute.empty()) return record(call, ENOENT);
    // The newline matches how sysfs attributes read, and it counts toward the truncation.
    std::string text = entry->name_attribute + "\n";
    size_t length = std::min(size, text.size());
    std::memcpy(buf, text.data(), length);
    record(call, 0);
    return static_cast<ssize_t>(length);
}

// The result is the index of the last device added with fbcon.
int VirtualFramebuffers::console_framebuffer() {
    record("console framebuffer", 0);
    return console_fb_;
}

// Not logged, unlike console_framebuffer.
int VirtualFramebuffers::active_console() { return active_vt_; }

int VirtualFramebuffers::set_console_graphics(bool graphics, int vt) {
    // The mode and vt change only when the call succeeds; an injected console error leaves the
    // previous state.
    if (record(graphics ? "console graphics" : "console text", console_errno_) != 0) return -1;
    console_graphics_ = graphics;
    console_mode_vt_ = vt;
    return 0;
}

}  // namespace platform
