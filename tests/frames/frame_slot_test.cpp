// A slot that borrows a producer's memory for a frame: the frame's records name the lent buffer,
// the loan goes back exactly once (when the slot is prepared for another frame, lent another
// one, or released), and the slot's own buffer is there again afterwards.
#include "frames/frame_slot.h"

#include <gtest/gtest.h>

#include <string>

#include "frames/cnb_domain.h"

namespace {

int g_given_back = 0;
void give_back(void* opaque) {
    ++g_given_back;
    frame_memory_free(*static_cast<frame_memory*>(opaque));
}

class FrameSlotLoanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_given_back = 0;
        std::string error;
        ASSERT_EQ(0, frame_layout_compute(64, 32, 2, 2, 64, &layout, &error));
        ASSERT_EQ(0, frame_slot_prepare(&slot, layout, 0, 1));
        own = slot.buffer;
        ASSERT_EQ(0, frame_memory_create(layout.buffer_bytes, &lent));
    }
    void TearDown() override { frame_slot_release(&slot); }

    frame_loan loan() {
        return frame_loan{lent.buffer, lent.data, lent.capacity, give_back, &lent};
    }

    frame_layout layout;
    vexa_frame_slot slot;
    int own = -1;
    frame_memory lent;
};

TEST_F(FrameSlotLoanTest, FrameLiesInTheLoanUntilTheSlotMovesOn) {
    ASSERT_EQ(0, frame_slot_lend(&slot, layout, 0, 2, loan()));
    EXPECT_EQ(lent.buffer, slot.buffer);
    EXPECT_EQ(lent.buffer, slot.frame_state.buffer_refs[0]);
    EXPECT_EQ(lent.data, frame_slot_plane(&slot, 0));
    EXPECT_EQ(0, g_given_back);

    // Prepared for the next frame: the loan goes back, the slot's own buffer holds the frame.
    ASSERT_EQ(0, frame_slot_prepare(&slot, layout, 0, 3));
    EXPECT_EQ(1, g_given_back);
    EXPECT_EQ(own, slot.buffer);
    EXPECT_EQ(own, slot.frame_state.buffer_refs[0]);
    cnb_buffer_info info{};
    EXPECT_FALSE(cnb_buffer_lookup(lent.buffer, &info));
    frame_slot_release(&slot);
    EXPECT_EQ(1, g_given_back);
}

TEST_F(FrameSlotLoanTest, ReleasingTheSlotGivesTheLoanBack) {
    ASSERT_EQ(0, frame_slot_lend(&slot, layout, 0, 2, loan()));
    frame_slot_release(&slot);
    EXPECT_EQ(1, g_given_back);
    EXPECT_EQ(-1, slot.buffer);
    cnb_buffer_info info{};
    EXPECT_FALSE(cnb_buffer_lookup(own, &info));
}

// A frame larger than the lent memory is refused, and the loan is not kept.
TEST_F(FrameSlotLoanTest, FrameLargerThanTheLoanIsRefused) {
    frame_layout larger;
    std::string error;
    ASSERT_EQ(0, frame_layout_compute(64, 64, 2, 2, 64, &larger, &error));
    EXPECT_EQ(-1, frame_slot_lend(&slot, larger, 0, 2, loan()));
    EXPECT_EQ(1, g_given_back);
    EXPECT_EQ(own, slot.buffer);
    EXPECT_EQ(nullptr, slot.loan.release);
}

}  // namespace

namespace {

// The frame drawn last stays in its buffer while its slot takes the next frames: keeping a frame
// moves the buffer out of the slot, and the buffer kept before comes back to a slot that has none,
// its content with it; a kept loan goes back to its lender when the next frame is kept.
TEST_F(FrameSlotLoanTest, KeptFrameStaysWhileTheSlotMovesOn) {
    frame_keep keep;
    frame_slot_plane(&slot, 0)[0] = 11;
    slot.content_key = 7;
    frame_slot_keep(&slot, &keep);
    EXPECT_EQ(own, keep.buffer);
    EXPECT_EQ(7u, keep.content_key);
    EXPECT_EQ(-1, slot.buffer);

    // The next frame gets a buffer of its own; the kept one is not written.
    ASSERT_EQ(0, frame_slot_prepare(&slot, layout, 0, 2));
    const int second = slot.buffer;
    EXPECT_NE(own, second);
    frame_slot_plane(&slot, 0)[0] = 22;
    EXPECT_EQ(11, keep.data[0]);

    // Kept in turn: the first buffer is the slot's again, with what it held.
    frame_slot_keep(&slot, &keep);
    EXPECT_EQ(second, keep.buffer);
    EXPECT_EQ(own, slot.buffer);
    EXPECT_EQ(7u, slot.content_key);
    EXPECT_EQ(11, slot.data[0]);

    // A lent frame kept: the slot keeps its own buffer, the buffer kept before is freed.
    ASSERT_EQ(0, frame_slot_lend(&slot, layout, 0, 3, loan()));
    frame_slot_keep(&slot, &keep);
    EXPECT_EQ(lent.buffer, keep.buffer);
    EXPECT_EQ(own, slot.buffer);
    cnb_buffer_info info{};
    EXPECT_FALSE(cnb_buffer_lookup(second, &info));
    EXPECT_EQ(0, g_given_back);

    // ... and goes back to its lender once another frame is kept.
    ASSERT_EQ(0, frame_slot_prepare(&slot, layout, 0, 4));
    frame_slot_keep(&slot, &keep);
    EXPECT_EQ(1, g_given_back);
    frame_keep_release(&keep);
    EXPECT_EQ(-1, keep.buffer);
}

}  // namespace
