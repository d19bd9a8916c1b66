// A long call into the libraries (finding the streams of a picture, decoding a huge one) made on
// a thread of its own, while the calling thread goes on serving control requests: the control
// socket is never held up for the seconds such a call can take.
#pragma once

#include <atomic>
#include <functional>

#include "media/media_source.h"

// Runs `work` and returns its result. Meanwhile serves the host's requests every 20 ms and keeps
// *stop at host.stop_wanted(), for the work (through the libraries' interrupt callback) to read.
int call_while_serving(const source_host& host, std::atomic<bool>* stop,
                       const std::function<int()>& work);
