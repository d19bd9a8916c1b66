// The KMS room's tests: emulated cards installed as the DRM seam, on a clock that moves only
// when slept on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kms/kms_output.h"
#include "platform/virtual_kms.h"

class KmsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Adds a card for SPEC (failing the test on a bad one).
    void add_card(const std::string& spec);
    // Fills the frame with one pixel value (4 or 2 bytes, by its format).
    static void fill(const kms::DrawTarget& target, uint32_t pixel);
    // The log from the first entry starting with `from` on.
    std::vector<std::string> log_from(const std::string& from) const;

    platform::VirtualKms cards;
    uint64_t now = 1000;
};
