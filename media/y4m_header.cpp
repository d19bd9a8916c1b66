/*
 * Reads the text parts of a YUV4MPEG2 stream and sizes its frames. y4m_parse_header splits the
 * stream header into tokens and checks the magic and that every byte is printable. It then sets
 * y4m_format fields from each token's tag letter, and hands the result back only when both W and H
 * were seen. y4m_frame_header_ok checks each frame's header line, and y4m_frame_bytes gives the
 * plane bytes that follow that line, from the parsed size and subsampling.
 */
#include "media/y4m_header.h"

#include <vector>

#include "frames/frame_layout.h"
#include "media/item_description.h"

namespace {
// Runs of spaces yield no empty tokens, so "A  B" gives {"A", "B"}. Every token therefore holds at
// least one byte, which keeps t[i][0] below in range.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Maps the C value to chroma divisors: "422" sets h_factor 2 and v_factor 1, which is half-width,
// full-height chroma. Mono keeps the 4:2:0 divisors but marks the stream as luma only. Any other
// value returns -1.
int colour_space(const std::string& c, y4m_format* f) {
    if (c == "444") {
        f->h_factor = 1, f->v_factor = 1;
    } else if (c == "422") {
        f->h_factor = 2, f->v_factor = 1;
    } else if (c == "420" || c == "420jpeg" || c == "420mpeg2" || c == "420paldv") {
        f->h_factor = 2, f->v_factor = 2;
    } else if (c == "411") {
        f->h_factor = 4, f->v_factor = 1;
    } else if (c == "mono") {
        f->h_factor = 2, f->v_factor = 2;
        f->mono = true;
    } else {
        return -1;
    }
    return 0;
}
}  // namespace

int y4m_parse_header(const std::string& line, y4m_format* out, std::string* error) {
    std::vector<std::string> t = tokens(line);
    // The token check alone would accept leading spaces, so the compare also requires the magic to
    // start at byte 0.
    if (t.empty() || t[0] != "YUV4MPEG2" || line.compare(0, 9, "YUV4MPEG2") != 0) {
        *error = "not a YUV4MPEG2 stream (bad magic)";
        return -1;
    }
    if (!printable(line)) {
        *error = "header holds non-text bytes";
        return -1;
    }
    y4m_format f;
    bool have_w = false, have_h = false;
    for (size_t i = 1; i < t.size(); ++i) {
        const char tag = t[i][0];
        const std::string value = t[i].substr(1);
        uint64_t n = 0, d = 0;
        switch (tag) {
            case 'W':
            case 'H':
                // When W or H repeats, the last one wins. Each value must pass parse_positive and
                // must not exceed kMaxFrameSide.
                if (!parse_positive(value, UINT32_MAX, &n) || n > kMaxFrameSide) {
                    *error = std::string("bad ") + (tag == 'W' ? "width" : "height") + " '" +
                             value + "' (1.." + std::to_string(kMaxFrameSide) + ")";
                    return -1;
                }
                (tag == 'W' ? f.width : f.height) = static_cast<uint32_t>(n);
                (tag == 'W' ? have_w : have_h) = true;
                break;
            case 'F': {
                size_t colon = value.find(':');
                if (colon == std::string::npos ||
                    !parse_positive(value.substr(0, colon), UINT32_MAX, &n) ||
                    !parse_positive(value.substr(colon + 1), UINT32_MAX, &d)) {
                    *error = "bad frame rate '" + value + "'";
                    return -1;
                }
                f.rate_num = static_cast<uint32_t>(n);
                f.rate_den = static_cast<uint32_t>(d);
                break;
            }
            case 'C':
                if (colour_space(value, &f) != 0) {
                    *error = "unknown colour space '" + value + "'";
                    return -1;
                }
                break;
            case 'X':
                // The one extension that changes the picture: the samples' range.
                if (value == "COLORRANGE=FULL") f.full_range = true;
                if (value == "COLORRANGE=LIMITED") f.full_range = false;
                break;
            case 'I':
            case 'A':
                // Interlacing and aspect do not change how frames are read.
                break;
            default:
                *error = "unknown header field '" + t[i] + "'";
                return -1;
        }
    }
    // *out is written only past this check, so on any failure the caller's format keeps its old
    // value.
    if (!have_w || !have_h) {
        *error = std::string("header has no ") + (!have_w ? "width (W)" : "height (H)");
        return -1;
    }
    *out = f;
    return 0;
}

bool y4m_frame_header_ok(const std::string& line) {
    if (line.compare(0, 5, "FRAME") != 0) return false;
    // "FRAME" alone and "FRAME" followed by a space and parameters both pass, while "FRAMES"
    // fails. A line shorter than five bytes fails the compare.
    if (line.size() > 5 && line[5] != ' ') return false;
    return printable(line);
}

uint64_t y4m_frame_bytes(const y4m_format& f) {
    const uint64_t luma = static_cast<uint64_t>(f.width) * f.height;
    if (f.mono) return luma;
    // Chroma sizes round up. A 5x3 4:2:0 frame has 15 luma bytes plus two 3x2 chroma planes, so 15
    // + 2*6 = 27 bytes.
    const uint64_t cw = (f.width + f.h_factor - 1) / f.h_factor;
    const uint64_t ch = (f.height + f.v_factor - 1) / f.v_factor;
    return luma + 2 * cw * ch;
}
