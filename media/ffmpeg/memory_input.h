// An item read from bytes in memory instead of from its name, through an I/O context of our own:
// how the fuzz target feeds the module whole media files without touching the file system.
#pragma once

extern "C" {
#include <libavformat/avio.h>
}

#include <string>

// An I/O context reading (and seeking in) *bytes, which must outlive it. Null when out of memory.
AVIOContext* memory_input_open(const std::string* bytes);
// Frees what memory_input_open made and sets *io to null; nothing for a null one.
void memory_input_close(AVIOContext** io);
