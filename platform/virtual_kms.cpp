/*
 * Emulates DRM/KMS cards: each card added from a spec gets connectors, encoders and CRTCs whose
 * ids derive from its index, and the descriptors opened on it map back to it through open_fds_.
 * Most calls on a descriptor go through begin (descriptor lookup, injected fault, settle) and all
 * end in record, which logs them, writes them to the cards' log files, tells the observer and sets
 * errno. A page flip waits on its CRTC until the next vertical blank on clock_; settle then shows
 * it and queues an event for the descriptor that asked, which wait_event sleeps for and
 * handle_event drains. Faults in faults_ are keyed by call only, so they apply to every card.
 */
#include "platform/virtual_kms.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kCardPrefix[] = "/dev/dri/card";
constexpr uint32_t kMaxSide = 16384;
// create_dumb rounds each row up to a multiple of this: 100 pixels at 32 bpp are 400 bytes, padded
// to 448.
constexpr uint32_t kPitchAlign = 64;  // like most drivers' dumb buffers: rows longer than packed

// "/dev/dri/cardN" with N a plain decimal number; -1 otherwise.
int card_number(const char* path) {
    // Length without the array's terminating NUL; a bare "/dev/dri/card" with nothing after it is
    // rejected.
    size_t prefix = sizeof kCardPrefix - 1;
    if (std::strncmp(path, kCardPrefix, prefix) != 0 || path[prefix] == '\0') return -1;
    long number = 0;
    for (const char* c = path + prefix; *c; ++c) {
        // The bound stops the value before long could overflow. "card12" gives 12, "card007" gives
        // 7, "card1a" gives -1.
        if (*c < '0' || *c > '9' || number > 1000000) return -1;
        number = number * 10 + (*c - '0');
    }
    return static_cast<int>(number);
}

// Any format other than RGB565 counts as 4 bytes, which is what add_framebuffer's pitch check
// uses.
uint32_t bytes_per_pixel(uint32_t format) { return format == kDrmFormatRgb565 ? 2 : 4; }

const char* format_name(uint32_t format) {
    return format == kDrmFormatXrgb8888 ? "XR24" : format == kDrmFormatRgb565 ? "RG16" : "????";
}

// Gives the text used in set crtc log lines, e.g. "1920x1080@60".
std::string mode_text(const DrmMode& mode) {
    return std::to_string(mode.hdisplay) + "x" + std::to_string(mode.vdisplay) + "@" +
           std::to_string(mode.vrefresh);
}

bool same_crtc(const DrmCrtc& a, const DrmCrtc& b) {
    // Mode bytes are compared only when the mode is valid, so two CRTCs that are both off compare
    // equal whatever mode bytes they hold. Attached connectors are not compared.
    return a.buffer_id == b.buffer_id && a.x == b.x && a.y == b.y && a.mode_valid == b.mode_valid &&
           (!a.mode_valid || std::memcmp(&a.mode, &b.mode, sizeof a.mode) == 0);
}

// Whether the framebuffer covers the mode's picture from (x, y).
bool covers(const VirtualKmsFramebuffer& fb, uint32_t x, uint32_t y, const DrmMode& mode) {
    // Widened to 64 bits so that x + hdisplay cannot wrap around.
    return uint64_t{x} + mode.hdisplay <= fb.width && uint64_t{y} + mode.vdisplay <= fb.height;
}

// The console's picture: red across, green down, so that a restore is told apart from a frame.
std::shared_ptr<VirtualKmsBuffer> console_buffer(const DrmMode& mode) {
    auto buffer = std::make_shared<VirtualKmsBuffer>();
    buffer->width = mode.hdisplay;
    buffer->height = mode.vdisplay;
    buffer->bpp = 32;
    buffer->pitch = buffer->width * 4;
    buffer->memory.resize(uint64_t{buffer->pitch} * buffer->height);
    for (uint32_t y = 0; y < buffer->height; ++y) {
        for (uint32_t x = 0; x < buffer->width; ++x) {
            // Red rises with x, green with y, blue is fixed at 0x80: at width 640, x = 320 gives
            // red 127. The value is copied in host byte order into a packed 32-bit row.
            uint32_t pixel =
                (x * 255 / buffer->width) << 16 | (y * 255 / buffer->height) << 8 | 0x80;
            std::memcpy(&buffer->memory[uint64_t{y} * buffer->pitch + x * 4], &pixel, 4);
        }
    }
    return buffer;
}

}  // namespace

// Fixed blanking around the picture: horizontal front porch 16, sync 96, total width + 160;
// vertical 10, 2, total height + 45. The clock is in kHz, rounded: 640x480@60 gives 800 * 525 * 60
// = 25,200,000, then (25,200,000 + 500) / 1000 = 25200.
DrmMode make_virtual_kms_mode(unsigned width, unsigned height, unsigned refresh) {
    DrmMode mode;
    mode.hdisplay = static_cast<uint16_t>(width);
    mode.hsync_start = static_cast<uint16_t>(width + 16);
    mode.hsync_end = static_cast<uint16_t>(width + 16 + 96);
    mode.htotal = static_cast<uint16_t>(width + 160);
    mode.vdisplay = static_cast<uint16_t>(height);
    mode.vsync_start = static_cast<uint16_t>(height + 10);
    mode.vsync_end = static_cast<uint16_t>(height + 12);
    mode.vtotal = static_cast<uint16_t>(height + 45);
    mode.clock =
        static_cast<uint32_t>((uint64_t{mode.htotal} * mode.vtotal * refresh + 500) / 1000);
    mode.vrefresh = refresh;
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    // Copies at most sizeof name - 1 bytes, so a long name is cut short.
    std::memcpy(mode.name, name.data(), std::min(name.size(), sizeof mode.name - 1));
    return mode;
}

VirtualKms::VirtualKms() = default;
VirtualKms::~VirtualKms() = default;

int VirtualKms::add(const char* text, std::string* error) {
    auto card = std::make_unique<VirtualKmsCard>();
    if (parse_virtual_kms_spec(text, &card->spec, error) != 0) return -1;
    // Taken before the card is pushed, so it is this card's index. For card 1 with two connectors
    // the CRTCs are 110 and 111, the encoders 140 and 141, the connectors 170 and 171, and lit
    // framebuffers 190 and 191.
    const uint32_t base = static_cast<uint32_t>(count()) * 100;
    for (size_t i = 0; i < card->spec.connectors.size(); ++i) {
        const VirtualKmsConnector& spec = card->spec.connectors[i];
        const uint32_t index = static_cast<uint32_t>(i);
        DrmConnector connector;
        connector.id = base + 70 + index;
        connector.name = spec.name;
        connector.connection = spec.status == "connected"      ? DrmConnection::connected
                               : spec.status == "disconnected" ? DrmConnection::disconnected
                                                               : DrmConnection::unknown;
        connector.encoders = {base + 40 + index};
        for (const VirtualKmsMode& m : spec.modes) {
            connector.modes.push_back(make_virtual_kms_mode(m.width, m.height, m.refresh));
            if (m.preferred) connector.modes.back().type |= kDrmModePreferred;
        }
        card->connectors.push_back(connector);
        // Encoder i has the same index as connector i, which set_crtc and remove_framebuffer rely
        // on. Its mask has the low n bits set for n connectors, e.g. 3 for two.
        card->encoders.push_back({base + 40 + index, 0, (1u << card->spec.connectors.size()) - 1});
        VirtualKmsCrtc crtc;
        crtc.state.id = base + 10 + index;
        card->crtcs.push_back(crtc);
    }
    // A second pass, so that every connector, encoder and CRTC exists before set_lit links them.
    // It must run before cards_.push_back, since set_lit also derives the ids from count(). If
    // several modes of one connector are lit, the last one listed is the one left on its CRTC.
    for (size_t i = 0; i < card->spec.connectors.size(); ++i) {
        const std::vector<VirtualKmsMode>& modes = card->spec.connectors[i].modes;
        for (size_t m = 0; m < modes.size(); ++m) {
            if (modes[m].lit) set_lit(*card, i, card->connectors[i].modes[m]);
        }
    }
    // Spec faults go into the table shared by all cards, and each replaces any earlier fault for
    // the same call.
    for (const VirtualKmsFault& fault : card->spec.faults) fail(fault.call, fault.err, fault.after);
    if (!card->spec.log_path.empty()) {
        card->log_file = std::make_unique<CallLogFile>();
        // A log file that fails to open leaves the card unadded and returns -1.
        if (card->log_file->open(card->spec.log_path, error) != 0) return -1;
    }
    cards_.push_back(std::move(card));
    return count() - 1;
}

// Shows the console picture on CRTC `index` in `mode` through a packed XRGB8888 framebuffer, and
// links the chain connector → encoder → CRTC.
void VirtualKms::set_lit(VirtualKmsCard& card, size_t index, const DrmMode& mode) {
    const uint32_t base = static_cast<uint32_t>(count()) * 100;
    const uint32_t fb_id = base + 90 + static_cast<uint32_t>(index);
    VirtualKmsFramebuffer fb{mode.hdisplay, mode.vdisplay, kDrmFormatXrgb8888,
                             uint32_t{mode.hdisplay} * 4, console_buffer(mode)};
    card.framebuffers[fb_id] = fb;
    VirtualKmsCrtc& crtc = card.crtcs[index];
    crtc.state.buffer_id = fb_id;
    crtc.state.mode_valid = true;
    crtc.state.mode = mode;
    crtc.connectors = {card.connectors[index].id};
    card.encoders[index].crtc_id = crtc.state.id;
    card.connectors[index].encoder_id = card.encoders[index].id;
}

// Searches every card. The ids are distinct across cards because each card's base differs by 100.
VirtualKmsCrtc* VirtualKms::crtc(uint32_t id) {
    for (auto& card : cards_) {
        for (VirtualKmsCrtc& crtc : card->crtcs) {
            if (crtc.state.id == id) return &crtc;
        }
    }
    return nullptr;
}

void VirtualKms::fail(KmsCall call, int err, int after) {
    // An err of 0 picks the call's default errno.
    faults_[call] = {err ? err : kms_call_default_errno(call), after};
}

void VirtualKms::clear_faults() { faults_.clear(); }

int VirtualKms::record(const std::string& call, int err, int card, const std::string& detail) {
    // log_ gets only the call plus " failed"; the detail goes only to the files, e.g. "set crtc 10
    // fb 90 640x480@60 conn 70 as-opened".
    const std::string entry = err ? call + " failed" : call;
    if (keep_log_) log_.push_back(entry);
    std::string line = call;
    if (!err && !detail.empty()) line += " " + detail;
    if (err) line += " failed";
    for (size_t i = 0; i < cards_.size(); ++i) {
        // A card of -1, as on a bad descriptor or an unmap, writes the line to every card's log
        // file.
        if ((card < 0 || static_cast<size_t>(card) == i) && cards_[i]->log_file) {
            cards_[i]->log_file->write_line(line);
        }
    }
    if (observer_) observer_(entry);
    if (!err) return 0;
    errno = err;
    return -1;
}

int VirtualKms::card_of_fd(int fd) const {
    auto open_fd = open_fds_.find(fd);
    return open_fd == open_fds_.end() ? -1 : open_fd->second;
}

int VirtualKms::fault_for(KmsCall call) {
    auto fault = faults_.find(call);
    if (fault == faults_.end()) return 0;
    // With after = 2, the first two calls pass and every later call fails until clear_faults().
    // The countdown runs whether or not the passing call then succeeds.
    if (fault->second.after > 0) {
        --fault->second.after;
        return 0;
    }
    return fault->second.err;
}

// On EBADF it returns null, and callers touch the card only when err is 0. A fault still returns
// the card. Every call with a valid descriptor settles first, so flips that are due are shown
// before the call looks at the state.
VirtualKmsCard* VirtualKms::begin(int fd, KmsCall call, int* err) {
    int number = card_of_fd(fd);
    if (number < 0) {
        *err = EBADF;
        return nullptr;
    }
    *err = fault_for(call);
    settle();
    return &card(number);
}

void VirtualKms::settle() {
    const uint64_t now = clock_.now_us();
    for (auto& card : cards_) {
        for (VirtualKmsCrtc& crtc : card->crtcs) {
            // A flip is shown once its due time is reached, even when its descriptor has since
            // been closed; only the event is dropped.
            if (crtc.pending_buffer == 0 || now < crtc.pending_due_us) continue;
            crtc.state.buffer_id = crtc.pending_buffer;
            crtc.pending_buffer = 0;
            if (card_of_fd(crtc.pending_fd) < 0) continue;  // its reader is gone
            const uint64_t period = drm_mode_period_ps(crtc.state.mode);
            DrmFlipEvent event{crtc.pending_user_data,
                               static_cast<uint32_t>(
                                   period ? uint64_t{crtc.pending_due_us} * 1000000u / period : 0),
                               crtc.pending_due_us};
            crtc.ready.push_back({crtc.pending_fd, event});
        }
    }
}

int VirtualKms::open_card(const char* path) {
    std::string call = std::string("open ") + (path ? path : "(null)");
    int number = path ? card_number(path) : -1;
    if (number >= count()) number = -1;
    // The fault is checked before the path, so a faulted open of an unknown path is logged with
    // card -1, to every card's file.
    if (int err = fault_for(KmsCall::open)) return record(call, err, number);
    if (number < 0) return record(call, ENOENT);
    VirtualKmsCard& target = card(number);
    // The first open saves the CRTC states that later set crtc calls are compared against; later
    // opens leave them alone.
    if (!target.opened) {
        target.opened = true;
        for (const VirtualKmsCrtc& crtc : target.crtcs) target.opened_crtcs.push_back(crtc.state);
    }
    int fd = next_fd_++;
    open_fds_[fd] = number;
    record(call, 0, number);
    return fd;
}

int VirtualKms::close(int fd) {
    int number = card_of_fd(fd);
    if (number < 0) return record("close", EBADF);
    // Settles before the descriptor is dropped, so a flip due by now is shown and its event is
    // queued and then removed below. A flip still pending stays pending and is shown later without
    // an event.
    settle();
    open_fds_.erase(fd);
    VirtualKmsCard& target = card(number);
    if (target.master_fd == fd) target.master_fd = -1;
    for (VirtualKmsCrtc& crtc : target.crtcs) {
        // Walks backwards so that erasing an entry does not skip the next one.
        for (size_t i = crtc.ready.size(); i-- > 0;) {
            if (crtc.ready[i].first == fd)
                crtc.ready.erase(crtc.ready.begin() + static_cast<long>(i));
        }
    }
    return record("close", 0, number);
}

int VirtualKms::bus_id(int fd, std::string* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::bus_id, &err);
    // A card whose spec has no pci id answers ENODEV; otherwise *out becomes "pci:" followed by
    // that id.
    if (!err && target->spec.pci.empty()) err = ENODEV;
    if (!err) *out = "pci:" + target->spec.pci;
    return record("bus id", err, card_of_fd(fd));
}

int VirtualKms::set_master(int fd) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::master, &err);
    // A card whose spec is held always refuses. Setting master again from the holding descriptor
    // succeeds.
    if (!err && (target->spec.held || (target->master_fd >= 0 && target->master_fd != fd))) {
        err = EBUSY;
    }
    if (!err) target->master_fd = fd;
    return record("set master", err, card_of_fd(fd));
}

int VirtualKms::drop_master(int fd) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::master, &err);
    // Only the descriptor holding master may drop it.
    if (!err && target->master_fd != fd) err = EINVAL;
    if (!err) target->master_fd = -1;
    return record("drop master", err, card_of_fd(fd));
}

int VirtualKms::get_resources(int fd, DrmResources* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::resources, &err);
    if (!err) {
        *out = DrmResources{};
        for (const VirtualKmsCrtc& crtc : target->crtcs) out->crtcs.push_back(crtc.state.id);
        for (const DrmConnector& c : target->connectors) out->connectors.push_back(c.id);
        for (const DrmEncoder& e : target->encoders) out->encoders.push_back(e.id);
    }
    return record("get resources", err, card_of_fd(fd));
}

int VirtualKms::get_connector(int fd, uint32_t id, DrmConnector* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::connector, &err);
    if (!err) {
        err = ENOENT;
        for (const DrmConnector& c : target->connectors) {
            // Copies the whole connector, its modes included.
            if (c.id == id) *out = c, err = 0;
        }
    }
    return record("get connector " + std::to_string(id), err, card_of_fd(fd));
}

int VirtualKms::get_encoder(int fd, uint32_t id, DrmEncoder* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::encoder, &err);
    if (!err) {
        err = ENOENT;
        for (const DrmEncoder& e : target->encoders) {
            if (e.id == id) *out = e, err = 0;
        }
    }
    return record("get encoder " + std::to_string(id), err, card_of_fd(fd));
}

int VirtualKms::get_crtc(int fd, uint32_t id, DrmCrtc* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::crtc, &err);
    if (!err) {
        err = ENOENT;
        for (const VirtualKmsCrtc& crtc : target->crtcs) {
            if (crtc.state.id == id) *out = crtc.state, err = 0;
        }
    }
    return record("get crtc " + std::to_string(id), err, card_of_fd(fd));
}

int VirtualKms::set_crtc(int fd, uint32_t crtc_id, uint32_t buffer_id, uint32_t x, uint32_t y,
                         const uint32_t* connector_ids, size_t count, const DrmMode* mode) {
    // Unlike the kernel's, the emulation allocates (its state and its log).
    const std::vector<uint32_t> connectors(connector_ids, connector_ids + count);
    std::string call = "set crtc " + std::to_string(crtc_id);
    if (mode) {
        call += " fb " + std::to_string(buffer_id) + " " + mode_text(*mode) + " conn";
        for (uint32_t id : connectors) call += " " + std::to_string(id);
    } else {
        call += " off";
    }
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::set_crtc, &err);
    size_t index = 0;
    // Checked in order: not master gives EACCES, then an unknown CRTC gives ENOENT, then an
    // unknown framebuffer ENOENT, no connectors or a picture not covered EINVAL, and an unknown
    // connector ENOENT unless an earlier error stands.
    if (!err && target->master_fd != fd) err = EACCES;
    if (!err) {
        while (index < target->crtcs.size() && target->crtcs[index].state.id != crtc_id) ++index;
        if (index == target->crtcs.size()) err = ENOENT;
    }
    std::vector<size_t> driven;  // indices of the connectors
    if (!err && mode) {
        auto fb = target->framebuffers.find(buffer_id);
        if (fb == target->framebuffers.end()) {
            err = ENOENT;
        } else if (connectors.empty() || !covers(fb->second, x, y, *mode)) {
            err = EINVAL;
        }
        for (uint32_t id : connectors) {
            size_t c = 0;
            while (c < target->connectors.size() && target->connectors[c].id != id) ++c;
            if (c == target->connectors.size()) err = err ? err : ENOENT;
            // Indices of unknown connectors are pushed too, but driven is used only when every id
            // was found.
            driven.push_back(c);
        }
    }
    std::string detail;
    if (!err) {
        VirtualKmsCrtc& crtc = target->crtcs[index];
        // A flip still pending is shown first, as the kernel finishes it before the new state.
        if (crtc.pending_buffer) {
            crtc.pending_due_us = 0;
            settle();
        }
        // Relies on encoder c serving connector c, as add builds them, to unlink what this CRTC
        // drove before.
        for (size_t c = 0; c < target->encoders.size(); ++c) {
            if (target->encoders[c].crtc_id == crtc_id) {
                target->encoders[c].crtc_id = 0;
                target->connectors[c].encoder_id = 0;
            }
        }
        // A null mode turns the CRTC off, and the buffer, x, y and connectors passed in are then
        // ignored.
        crtc.state.buffer_id = mode ? buffer_id : 0;
        crtc.state.x = mode ? x : 0;
        crtc.state.y = mode ? y : 0;
        crtc.state.mode_valid = mode != nullptr;
        crtc.state.mode = mode ? *mode : DrmMode{};
        crtc.connectors = mode ? connectors : std::vector<uint32_t>{};
        for (size_t c : driven) {
            target->encoders[c].crtc_id = crtc_id;
            target->connectors[c].encoder_id = target->encoders[c].id;
        }
        last_shown_crtc_ = crtc_id;
        // Compares with the state this CRTC had when the card was first opened.
        if (index < target->opened_crtcs.size()) {
            detail = same_crtc(crtc.state, target->opened_crtcs[index]) ? "as-opened"
                                                                        : "differs-from-opened";
        }
    }
    return record(call, err, card_of_fd(fd), detail);
}

int VirtualKms::create_dumb(int fd, uint32_t width, uint32_t height, uint32_t bpp,
                            DrmDumbBuffer* out) {
    std::string call = "create dumb " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                       std::to_string(bpp);
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::create_dumb, &err);
    if (!err && (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
                 (bpp != 16 && bpp != 32))) {
        err = EINVAL;
    }
    if (!err) {
        auto buffer = std::make_shared<VirtualKmsBuffer>();
        buffer->width = width;
        buffer->height = height;
        buffer->bpp = bpp;
        // The pitch is padded, so the size can exceed width * height * bpp / 8: 100x10x32 gives a
        // pitch of 448 and 4480 bytes, all zero.
        buffer->pitch = (width * (bpp / 8) + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
        buffer->memory.assign(uint64_t{buffer->pitch} * height, 0);
        // Handles come from a per-card counter and are not reused by this code.
        out->handle = target->next_handle++;
        out->pitch = buffer->pitch;
        out->size = buffer->memory.size();
        target->buffers[out->handle] = buffer;
    }
    return record(call, err, card_of_fd(fd));
}

void* VirtualKms::map_dumb(int fd, uint32_t handle, uint64_t size) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::map_dumb, &err);
    std::shared_ptr<VirtualKmsBuffer> buffer;
    if (!err) {
        auto found = target->buffers.find(handle);
        if (found == target->buffers.end()) {
            err = ENOENT;
        } else if (size == 0 || size > found->second->memory.size()) {
            err = EINVAL;
        } else {
            buffer = found->second;
        }
    }
    if (record("map dumb " + std::to_string(handle), err, card_of_fd(fd)) != 0) return nullptr;
    void* addr = buffer->memory.data();
    // The mapping holds a share of the buffer, so destroy_dumb does not free memory that is still
    // mapped.
    mappings_[addr] = {size, buffer};
    return addr;
}

int VirtualKms::unmap_dumb(void* addr, uint64_t size) {
    auto mapping = mappings_.find(addr);
    // The size must equal the one mapped. The call is logged with no card, so it goes to every log
    // file.
    if (mapping == mappings_.end() || mapping->second.first != size) {
        return record("unmap dumb", EINVAL);
    }
    mappings_.erase(mapping);
    return record("unmap dumb", 0);
}

int VirtualKms::destroy_dumb(int fd, uint32_t handle) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::destroy_dumb, &err);
    // Framebuffers made from this handle keep their own share of the buffer and stay usable.
    if (!err && target->buffers.erase(handle) == 0) err = ENOENT;
    return record("destroy dumb " + std::to_string(handle), err, card_of_fd(fd));
}

int VirtualKms::add_framebuffer(int fd, uint32_t width, uint32_t height, uint32_t format,
                                uint32_t handle, uint32_t pitch, uint32_t* buffer_id) {
    std::string call = "add fb " + std::to_string(width) + "x" + std::to_string(height) + " " +
                       format_name(format) + " dumb " + std::to_string(handle);
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::add_fb, &err);
    // The format must be enabled in the card's spec, or the call fails with EINVAL.
    if (!err && !((format == kDrmFormatXrgb8888 && target->spec.xrgb8888) ||
                  (format == kDrmFormatRgb565 && target->spec.rgb565))) {
        err = EINVAL;
    }
    std::shared_ptr<VirtualKmsBuffer> buffer;
    if (!err) {
        auto found = target->buffers.find(handle);
        if (found == target->buffers.end()) {
            err = ENOENT;
        } else {
            buffer = found->second;
            // For the 100x10x32 dumb buffer above, any pitch from 400 to 448 is accepted for
            // 100x10 XR24, since 448 * 10 = 4480 fits. The format is not checked against the
            // buffer's bpp.
            if (width == 0 || height == 0 ||
                uint64_t{pitch} < uint64_t{width} * bytes_per_pixel(format) ||
                uint64_t{pitch} * height > buffer->memory.size()) {
                err = EINVAL;
            }
        }
    }
    if (!err) {
        *buffer_id = target->next_framebuffer++;
        target->framebuffers[*buffer_id] = {width, height, format, pitch, buffer};
    }
    return record(call, err, card_of_fd(fd));
}

int VirtualKms::remove_framebuffer(int fd, uint32_t buffer_id) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::remove_fb, &err);
    if (!err && target->framebuffers.erase(buffer_id) == 0) err = ENOENT;
    if (!err) {
        // Like the kernel: a CRTC left showing a removed framebuffer is turned off.
        for (VirtualKmsCrtc& crtc : target->crtcs) {
            // A flip pending on the removed framebuffer is dropped without an event.
            if (crtc.pending_buffer == buffer_id) crtc.pending_buffer = 0;
            if (crtc.state.buffer_id != buffer_id) continue;
            const uint32_t id = crtc.state.id;
            // Resets the CRTC to its default state but keeps its id.
            crtc.state = DrmCrtc();
            crtc.state.id = id;
            crtc.connectors.clear();
            for (size_t c = 0; c < target->encoders.size(); ++c) {
                if (target->encoders[c].crtc_id != crtc.state.id) continue;
                target->encoders[c].crtc_id = 0;
                target->connectors[c].encoder_id = 0;
            }
        }
    }
    return record("remove fb " + std::to_string(buffer_id), err, card_of_fd(fd));
}

int VirtualKms::page_flip(int fd, uint32_t crtc_id, uint32_t buffer_id, uint64_t user_data) {
    std::string call = "page flip " + std::to_string(crtc_id) + " fb " + std::to_string(buffer_id);
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::flip, &err);
    VirtualKmsCrtc* shown = nullptr;
    if (!err && target->master_fd != fd) err = EACCES;
    if (!err) {
        for (VirtualKmsCrtc& c : target->crtcs) {
            if (c.state.id == crtc_id) shown = &c;
        }
        auto fb = target->framebuffers.find(buffer_id);
        if (!shown || fb == target->framebuffers.end()) {
            err = ENOENT;
        } else if (!shown->state.mode_valid || drm_mode_period_ps(shown->state.mode) == 0 ||
                   !covers(fb->second, shown->state.x, shown->state.y, shown->state.mode)) {
            err = EINVAL;
        } else if (shown->pending_buffer) {
            err = EBUSY;
        }
    }
    if (!err) {
        shown->pending_buffer = buffer_id;
        shown->pending_user_data = user_data;
        shown->pending_fd = fd;
        shown->pending_due_us =
            next_vblank_us(clock_.now_us(), drm_mode_period_ps(shown->state.mode));
        last_shown_crtc_ = crtc_id;
    }
    return record(call, err, card_of_fd(fd));
}

int VirtualKms::wait_event(int fd, int timeout_ms) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::wait_event, &err);
    if (err) return record("wait event", err, card_of_fd(fd));
    bool ready = false;
    uint64_t due = UINT64_MAX;
    for (const VirtualKmsCrtc& crtc : target->crtcs) {
        // Looks at events ready for this descriptor and at the earliest flip of its own still
        // pending.
        for (const auto& event : crtc.ready) ready = ready || event.first == fd;
        if (crtc.pending_buffer && crtc.pending_fd == fd) due = std::min(due, crtc.pending_due_us);
    }
    if (!ready) {
        const uint64_t now = clock_.now_us();
        const uint64_t limit = timeout_ms < 0 ? UINT64_MAX : now + uint64_t(timeout_ms) * 1000u;
        // When a pending flip falls due within the timeout, it sleeps until then and reports
        // ready. Otherwise a positive timeout sleeps it out and 0 is returned; a timeout of 0
        // returns at once.
        if (due <= limit) {
            clock_.sleep_until_us(due);
            settle();
            ready = true;
        } else if (timeout_ms > 0) {
            clock_.sleep_until_us(limit);
        }
    }
    // Past begin, the call is always logged as a success; the return value says whether an event
    // is ready.
    record("wait event", 0, card_of_fd(fd));
    return ready ? 1 : 0;
}

int VirtualKms::handle_event(int fd, std::vector<DrmFlipEvent>* out) {
    int err = 0;
    VirtualKmsCard* target = begin(fd, KmsCall::handle_event, &err);
    size_t delivered = 0;
    if (!err) {
        for (VirtualKmsCrtc& crtc : target->crtcs) {
            // Drains every ready event of this descriptor, CRTC by CRTC. Events are appended to
            // *out, which is not cleared; other descriptors' events stay queued.
            for (size_t i = 0; i < crtc.ready.size();) {
                if (crtc.ready[i].first != fd) {
                    ++i;
                    continue;
                }
                out->push_back(crtc.ready[i].second);
                crtc.ready.erase(crtc.ready.begin() + static_cast<long>(i));
                ++delivered;
            }
        }
    }
    // The delivered count reaches only the log files; log_ gets just "handle event".
    return record("handle event", err, card_of_fd(fd), std::to_string(delivered));
}

}  // namespace platform
