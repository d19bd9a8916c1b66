/*
 * Encodes packed 8-bit RGB rows as a PNG through libpng, either straight into a file or into a
 * string. Both public entry points share one encoder, which picks the file or the in-memory
 * writer. write_rgb_png writes to a temporary name beside the target and renames it into place
 * only when encoding and closing both succeeded. encode_rgb_png leaves *png empty whenever
 * encoding fails.
 */
#include "platform/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// libpng's write callback for the in-memory case: the io pointer is the std::string given to
// png_set_write_fn, and each chunk of output is appended to it.
void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// Output goes to a string, so there is nothing to flush.
void flush_nothing(png_structp) {}

// Only plain data lives in this frame, so libpng's longjmp skips no destructor. Writes to the file,
// or without one to *memory.
bool encode(FILE* file, std::string* memory, unsigned width, unsigned height,
            const uint8_t* pixels) {
    // The null error and warning hooks leave libpng's defaults in place, so an error ends in the
    // longjmp to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error after this point returns here. Both structs are freed and the result is
    // false, with no partial success.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (file) {
        png_init_io(png, file);
    } else {
        png_set_write_fn(png, memory, append_to_string, flush_nothing);
    }
    // Level 1 of zlib's 0 to 9 scale.
    png_set_compression_level(png, 1);  // written after every frame: speed over size
    // 8 bits per channel, RGB, no interlacing: exactly 3 bytes a pixel, matching the packed rows
    // read below.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < height; ++y) {
        // Row y starts y * width * 3 bytes in. The size_t cast keeps the product from wrapping in
        // unsigned arithmetic on large images. For example, width 1920 puts row 2 at byte 11520.
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width * 3));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int write_rgb_png(const char* path, unsigned width, unsigned height, const uint8_t* pixels,
                  std::string* error) {
    // The pid suffix keeps two processes writing the same path from sharing a temporary, e.g.
    // "shot.png" becomes "shot.png.tmp1234".
    std::string temp = std::string(path) + ".tmp" + std::to_string(getpid());
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot create " + temp + ": " + std::strerror(errno);
        return -1;
    }
    bool encoded = encode(file, nullptr, width, height, pixels);
    // The file is closed even when encoding failed, and a failed close counts as a failure, since
    // buffered bytes may not have reached the file.
    bool closed = std::fclose(file) == 0;
    // The rename runs only if encoding and closing succeeded. Whichever step failed, the temporary
    // is removed and the target keeps its previous contents.
    if (!encoded || !closed || std::rename(temp.c_str(), path) != 0) {
        if (error) *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}

int encode_rgb_png(unsigned width, unsigned height, const uint8_t* pixels, std::string* png,
                   std::string* error) {
    // Cleared first, because the writer callback only appends.
    png->clear();
    if (encode(nullptr, png, width, height, pixels)) return 0;
    if (error) *error = "cannot encode the picture as PNG";
    // Cleared again so a failed encode never leaves partial PNG bytes for the caller.
    png->clear();
    return -1;
}

}  // namespace platform
