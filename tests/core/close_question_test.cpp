// No to All lasts as long as the close that asked it: a close begun inside another joins it, and
// the answer goes when the outermost ends, however it ends.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/close_question.h"

TEST(CloseQuestion, TheAnswerHoldsForItsCloseAndEndsWithIt) {
    TCloseInProgress::Reset();
    TCloseInProgress::AnswerNoToAll();
    EXPECT_FALSE(TCloseInProgress::NoToAll()) << "outside a close there is nothing to hold for";
    {
        const TCloseInProgress exiting;
        EXPECT_FALSE(TCloseInProgress::NoToAll());
        {
            const TCloseInProgress oneWindow;
            TCloseInProgress::AnswerNoToAll();
        }
        EXPECT_TRUE(TCloseInProgress::NoToAll()) << "the exit goes on to its other windows";
        {
            const TCloseInProgress nextWindow;
            EXPECT_TRUE(TCloseInProgress::NoToAll());
        }
    }
    EXPECT_FALSE(TCloseInProgress::NoToAll());
    try {
        const TCloseInProgress failing;
        TCloseInProgress::AnswerNoToAll();
        throw std::runtime_error("save failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(TCloseInProgress::NoToAll());
    {
        const TCloseInProgress later;
        EXPECT_FALSE(TCloseInProgress::NoToAll()) << "a later close asks again";
    }
}
