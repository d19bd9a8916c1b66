/*
 * Drives a KMS display with two or three dumb buffers. open chooses card and display, takes
 * master, saves the found CRTC and makes the buffers; it sets the CRTC to a cleared first buffer
 * only when the mode must change. Each frame goes through begin_frame, which picks a buffer
 * neither shown nor pending, then end_frame, which page flips, or sets the CRTC once flips have
 * failed. shown_, pending_ and drawing_ index buffers_; flip events read in take_events move a
 * pending buffer to shown. close and put_back_now put the saved CRTC back only when touched_ says
 * the display was changed.
 */
#include "kms/kms_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kms/card_choice.h"
#include "kms/master.h"

namespace kms {
namespace {

// Longer than any refresh period: an event later than this is not coming.
constexpr int kFlipTimeoutMs = 1000;

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

KmsStatus KmsOutput::open(const KmsSettings& settings, std::string* error) {
    // Reopening first releases whatever an earlier open held.
    close();
    if (settings.buffers < 2 || settings.buffers > 3) {
        *error = "a KMS output needs 2 or 3 buffers";
        return KmsStatus::failed;
    }
    OpenCard card;
    KmsStatus status = open_chosen_card(settings.device, &card, error);
    if (status != KmsStatus::ok) return status;
    // fd_ is set before any later step can fail, so close() on a failure path releases the card.
    fd_ = card.fd;
    device_ = card.path;
    settings_ = settings;
    status = take_master(fd_, device_, error);
    // Records whether master was taken, so close drops only a master this object holds; a busy
    // status ends here and close undoes the rest.
    master_ = status == KmsStatus::ok;
    if (status == KmsStatus::ok) status = choose_display(fd_, settings, &display_, error);
    if (status == KmsStatus::ok) {
        // Saved from the CRTC as choose_display read it, before any buffer is made or any mode is
        // set.
        saved_ = make_crtc_record(device_, display_.crtc, display_.connector.id);
        status = make_buffers(error);
    }
    if (status == KmsStatus::ok && display_.set_mode) {
        // The first buffer is cleared so the new mode starts black, not with whatever the buffer
        // holds.
        std::memset(buffers_[0].pixels, 0, buffers_[0].dumb.size);
        if (set_crtc_to(0) == 0) {
            touched_ = true;
        } else {  // the kernel sets all or nothing: there is nothing to put back
            *error = failed("cannot show mode " + mode_text(display_.mode) + " on " +
                            display_.connector.name);
            status = KmsStatus::failed;
        }
    }
    // Any failure after the card opened is undone by close, which frees the buffers made so far
    // and drops master.
    if (status != KmsStatus::ok) close();
    return status;
}

KmsStatus KmsOutput::make_buffers(std::string* error) {
    platform::DrmSeam& drm = platform::drm_seam();
    const uint32_t width = display_.mode.hdisplay;
    const uint32_t height = display_.mode.vdisplay;
    for (int i = 0; i < settings_.buffers; ++i) {
        Buffer buffer;
        if (drm.create_dumb(fd_, width, height, format_bpp(settings_.format), &buffer.dumb) != 0) {
            *error = failed("cannot allocate a " + std::to_string(width) + "x" +
                            std::to_string(height) + " display buffer");
            return KmsStatus::failed;
        }
        // Pushed before mapping and adding the framebuffer, so a later failure leaves the buffer
        // in buffers_ for free_buffers; its null pixels and zero framebuffer mark the steps that
        // were not reached.
        buffers_.push_back(buffer);
        Buffer& made = buffers_.back();
        made.pixels = static_cast<uint8_t*>(drm.map_dumb(fd_, made.dumb.handle, made.dumb.size));
        if (!made.pixels) {
            *error = failed("cannot map a display buffer");
            return KmsStatus::failed;
        }
        if (drm.add_framebuffer(fd_, width, height, format_fourcc(settings_.format),
                                made.dumb.handle, made.dumb.pitch, &made.framebuffer) != 0) {
            *error = failed(std::string("cannot make a ") + format_name(settings_.format) +
                            " framebuffer");
            return KmsStatus::failed;
        }
    }
    return KmsStatus::ok;
}

void KmsOutput::free_buffers() {
    platform::DrmSeam& drm = platform::drm_seam();
    for (Buffer& buffer : buffers_) {
        if (buffer.framebuffer) drm.remove_framebuffer(fd_, buffer.framebuffer);
        if (buffer.pixels) drm.unmap_dumb(buffer.pixels, buffer.dumb.size);
        drm.destroy_dumb(fd_, buffer.dumb.handle);
    }
    buffers_.clear();
}

void KmsOutput::close() {
    if (fd_ < 0) return;
    platform::DrmSeam& drm = platform::drm_seam();
    // A pending flip is waited out first, so its buffer has settled before the CRTC is put back
    // and the buffers are freed.
    if (pending_ >= 0) finish_pending_flip();
    // Back to what was shown before the buffers go: a removed framebuffer on screen would turn
    // the display off instead.
    if (touched_ && put_back_crtc(fd_, saved_) != 0) {
        std::fprintf(stderr, "Warning: cannot put the display of %s back: %s\n", device_.c_str(),
                     std::strerror(errno));
    }
    free_buffers();
    if (master_) drm.drop_master(fd_);
    master_ = false;
    drm.close(fd_);
    fd_ = -1;
    touched_ = false;
    // Back to a fresh object's state, so the next open tries page flips again even after this
    // device gave them up.
    shown_ = pending_ = drawing_ = -1;
    flipping_ = true;
}

int KmsOutput::put_back_now() {
    // Nothing is done before a mode was set or a frame shown. touched_ is cleared only on success,
    // so a failed put-back can be tried again. Master is dropped as close does, but nothing is
    // freed.
    if (fd_ < 0 || !touched_) return 0;
    if (put_back_crtc(fd_, saved_) != 0) return -1;
    touched_ = false;
    if (master_) platform::drm_seam().drop_master(fd_);
    master_ = false;
    return 0;
}

int KmsOutput::take_events(int timeout_ms) {
    platform::DrmSeam& drm = platform::drm_seam();
    const int ready = drm.wait_event(fd_, timeout_ms);
    // A return of 0 means the wait timed out and a negative one that it failed; both return before
    // events_ is touched.
    if (ready <= 0) return ready;
    events_.clear();  // kept between calls: a frame's events cost no allocation
    if (drm.handle_event(fd_, &events_) != 0) return -1;
    for (const platform::DrmFlipEvent& event : events_) {
        // user_data is the buffer index end_frame passed to page_flip; an event for any other
        // buffer changes nothing.
        if (static_cast<int>(event.user_data) == pending_) {
            shown_ = pending_;
            pending_ = -1;
        }
    }
    return 1;
}

void KmsOutput::finish_pending_flip() {
    while (pending_ >= 0) {
        const int got = take_events(kFlipTimeoutMs);
        // An event was read; the loop goes on in case it was not the pending flip's.
        if (got == 1) continue;
        // The flip is shown by now or never will be: the buffer counts as on screen.
        shown_ = pending_;
        pending_ = -1;
        // got is 0 when kFlipTimeoutMs passed with no event, and -1 when the wait or read failed,
        // which leaves errno set.
        stop_flipping(got == 0 ? "no page flip event within a second" : std::strerror(errno));
    }
}

void KmsOutput::stop_flipping(const char* why) {
    // The note is printed once; later calls return here.
    if (!flipping_) return;
    flipping_ = false;
    std::fprintf(stderr, "Note: page flips on %s do not work (%s); setting the display per frame\n",
                 device_.c_str(), why);
}

int KmsOutput::set_crtc_to(int buffer) {
    const int got = platform::drm_seam().set_crtc(fd_, display_.crtc.id,
                                                  buffers_[static_cast<size_t>(buffer)].framebuffer,
                                                  0, 0, &display_.connector.id, 1, &display_.mode);
    // Setting the CRTC shows the buffer at once with no event, so it counts as shown straight
    // away.
    if (got == 0) shown_ = buffer;
    return got;
}

int KmsOutput::begin_frame(DrawTarget* target, std::string* error) {
    if (fd_ < 0) {
        *error = "the KMS output is not open";
        return -1;
    }
    // A look at the events with no wait, so a flip that completed since the last frame frees its
    // buffer.
    if (pending_ >= 0) take_events(0);
    if (pending_ >= 0) ++frames_while_pending_;
    int free = -1;
    // Looks for a buffer neither on screen nor awaiting a flip. With 3 buffers there is always
    // one; with 2, shown 0 and pending 1 leave none.
    for (int i = 0; i < static_cast<int>(buffers_.size()) && free < 0; ++i) {
        if (i != shown_ && i != pending_) free = i;
    }
    if (free < 0) {
        // Waiting out the flip moves pending to shown, so any buffer other than the shown one is
        // free. With 2 buffers and shown 1, buffer 0 is chosen.
        finish_pending_flip();
        for (int i = 0; i < static_cast<int>(buffers_.size()) && free < 0; ++i) {
            if (i != shown_) free = i;
        }
    }
    drawing_ = free;
    const Buffer& buffer = buffers_[static_cast<size_t>(free)];
    *target = {buffer.pixels, buffer.dumb.pitch, display_.mode.hdisplay, display_.mode.vdisplay,
               settings_.format};
    return 0;
}

int KmsOutput::end_frame(std::string* error) {
    if (fd_ < 0 || drawing_ < 0) {
        *error = "no frame was begun";
        return -1;
    }
    const int frame = drawing_;
    drawing_ = -1;
    // At most one flip is kept pending: the previous flip's event is waited for first.
    if (pending_ >= 0) finish_pending_flip();
    // Set before the flip or the CRTC set, so close puts the display back from this frame on.
    touched_ = true;
    if (flipping_) {
        if (platform::drm_seam().page_flip(fd_, display_.crtc.id,
                                           buffers_[static_cast<size_t>(frame)].framebuffer,
                                           static_cast<uint64_t>(frame)) == 0) {
            pending_ = frame;
            ++frames_shown_;
            return 0;
        }
        // A refused flip turns flipping off, and this frame and every later one set the CRTC
        // instead.
        stop_flipping(std::strerror(errno));
    }
    if (set_crtc_to(frame) != 0) {
        *error = failed("cannot show a frame on " + display_.connector.name);
        return -1;
    }
    ++frames_shown_;
    return 0;
}

DrawTarget KmsOutput::layout() const {
    // A closed output hands out an all-zero target.
    if (fd_ < 0 || buffers_.empty()) return DrawTarget{};
    return {nullptr, buffers_[0].dumb.pitch, display_.mode.hdisplay, display_.mode.vdisplay,
            settings_.format};
}

std::string KmsOutput::status_text() const {
    if (fd_ < 0) return "closed";
    return device_ + " " + display_.connector.name + " " + mode_text(display_.mode) + " " +
           format_name(settings_.format) + ", " + std::to_string(buffers_.size()) + " buffers, " +
           (flipping_ ? "page flip" : "display set per frame");
}

}  // namespace kms
