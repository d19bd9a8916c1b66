// The kernel's framebuffer console: which framebuffer it sits on, taking it over (the virtual
// terminal in graphics mode) and giving it back; and whether a framebuffer is a DRM driver's
// emulation. Through the device seam, for every output.
#pragma once

extern int& fbcon_lockout;  // non-zero while the console is taken
extern int fbcon_fbindex;   // framebuffer the kernel console sits on, -1 unknown

int track_fbcon();
int take_fbcon();
int release_fbcon();
int fbdev_is_drm_kms_emulation(int fb_index);
