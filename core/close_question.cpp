/*
 * Counts nested closes in one static state, so an answer given inside any of them lasts until the
 * outermost destructor brings the count back to zero.
 */
#include "core/close_question.h"

namespace {

struct TCloseState {
    int Depth = 0;
    bool NoToAll = false;
};

TCloseState& State() {
    static TCloseState state;
    return state;
}

} // namespace

TCloseInProgress::TCloseInProgress() {
    ++State().Depth;
}

TCloseInProgress::~TCloseInProgress() {
    TCloseState& s = State();
    // The depth test keeps a scope that outlives Reset from taking the count below zero.
    if (s.Depth > 0 && --s.Depth == 0) s.NoToAll = false;
}

bool TCloseInProgress::NoToAll() {
    return State().NoToAll;
}

void TCloseInProgress::AnswerNoToAll() {
    if (State().Depth > 0) State().NoToAll = true;
}

void TCloseInProgress::Reset() {
    State() = TCloseState{};
}
