// The device side of the driver: what the display loop draws through. The framebuffer output and
// the KMS output each fill one; a program picks its own before the loop runs.
#pragma once

#include <linux/fb.h>

#include <cstdint>

struct comm_socket_v4_packet;

class VideoOutput {
  public:
    virtual ~VideoOutput() = default;

    // Opens the device for frames of this size. 0, or -1 after a message (the driver holds off).
    virtual int open(uint32_t width, uint32_t height) = 0;
    // Gives everything back. Safe in any state.
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // The open device was opened for frames of this size.
    virtual bool opened_for(uint32_t width, uint32_t height) const = 0;
    // A setting changed the way of drawing: the device is to be opened anew before the next frame.
    virtual bool reopen_wanted() const = 0;

    // The pixel format (bits per pixel and the colour fields) and the visible size (xres, yres;
    // xres_virtual the pixels a line holds) of the open device.
    virtual const fb_var_screeninfo& format() const = 0;
    // Bytes from one line of the drawing target to the next.
    virtual uint32_t line_length() const = 0;

    // One frame: before_draw, draw_target (where the frame goes and the rows it may fill), the
    // drawing, after_draw. after_draw is false when the frame has to be drawn again (the device
    // stopped flipping and draws where it shows).
    virtual void before_draw() = 0;
    virtual uint8_t* draw_target(uint32_t* rows) = 0;
    virtual bool after_draw() = 0;

    // A setting only this output knows: true when it took the name (refusing a bad value counts).
    virtual bool apply_setting(const char* name, const char* value) = 0;
    // The output's pairs of a status reply.
    virtual void report(comm_socket_v4_packet* packet) = 0;
};

// The output in force: the framebuffer's unless a program set another.
VideoOutput& video_output();
void set_video_output(VideoOutput* output);

VideoOutput& fbdev_video_output();
VideoOutput& kms_video_output();
