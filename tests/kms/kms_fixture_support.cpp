/*
 * Installs the emulated KMS cards as the DRM seam on a clock the test owns, and at tear-down
 * checks that the cards' log never shows two successful page flips without a handled event between
 * them. The helpers add cards from a spec, fill a draw target with one pixel value, and cut the
 * log from the first entry with a given prefix.
 */
#include "kms_fixture_support.h"

#include <algorithm>
#include <cstring>

void KmsTest::SetUp() {
    // The sleep callback only moves `now` forward, never back.
    cards.set_clock([this] { return now; }, [this](uint64_t when) { now = std::max(now, when); });
    platform::set_drm_seam(&cards);
}

void KmsTest::TearDown() {
    // The seam is cleared first, then the fixture's own log is scanned.
    platform::set_drm_seam(nullptr);
    // Never two flips asked for without an event read between them.
    bool pending = false;
    for (const std::string& entry : cards.log()) {
        // rfind at position 0 is a prefix test; a flip logged as failed does not count as pending.
        if (entry.rfind("page flip", 0) == 0 && entry.find("failed") == std::string::npos) {
            EXPECT_FALSE(pending) << "a second flip while one is pending";
            pending = true;
        }
        if (entry == "handle event") pending = false;
    }
}

void KmsTest::add_card(const std::string& spec) {
    std::string error;
    ASSERT_GE(cards.add(spec.c_str(), &error), 0) << error;
}

void KmsTest::fill(const kms::DrawTarget& target, uint32_t pixel) {
    // rgb565 pixels take 2 bytes, every other format 4.
    const unsigned bytes = target.format == kms::PixelFormat::rgb565 ? 2 : 4;
    for (uint32_t y = 0; y < target.height; ++y) {
        for (uint32_t x = 0; x < target.width; ++x) {
            // Rows are pitch bytes apart, which can exceed width times bytes; only the first
            // `bytes` bytes of the pixel value are copied.
            std::memcpy(target.pixels + y * target.pitch + x * bytes, &pixel, bytes);
        }
    }
}

std::vector<std::string> KmsTest::log_from(const std::string& from) const {
    const std::vector<std::string>& log = cards.log();
    // Prefix match; when no entry matches the result is empty.
    auto first = std::find_if(log.begin(), log.end(),
                              [&](const std::string& entry) { return entry.rfind(from, 0) == 0; });
    return {first, log.end()};
}
