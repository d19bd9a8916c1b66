// The kernel's console on a KMS display: handed over as the framebuffer output does, so that its
// cursor never blinks over the video.
#pragma once

namespace kms {

// Takes the console when it sits on a DRM driver's framebuffer emulation and `setting` allows it
// (-1 automatic: unless X11 runs; 0 never; > 0 always). True when it set out to take it.
bool take_console(int setting);
void release_console();
// Non-zero while the console is taken.
int console_taken();

}  // namespace kms
