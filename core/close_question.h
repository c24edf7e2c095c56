#pragma once

// The answer No to All to the question "Save <caption> ?" holds for the close that asked it:
// one window's close, or the exit's, for every window that exit goes on to close. When that
// close ends, closed or cancelled, the answer ends with it, so a document changed later is asked
// about again and one answer never throws away work done after it.

class TCloseInProgress {
public:
    // A close begins; one begun inside another (the exit asking each window) joins it.
    TCloseInProgress();
    // The outermost close ends and takes the answer with it.
    ~TCloseInProgress();
    TCloseInProgress(const TCloseInProgress&) = delete;
    TCloseInProgress& operator=(const TCloseInProgress&) = delete;

    // No to All was answered in the close in progress: no window of it asks again.
    static bool NoToAll();
    // Sets the answer for the close in progress; outside a close there is nothing it could hold
    // for, and it is dropped.
    static void AnswerNoToAll();
    // Drops the answer and any close left open (tests).
    static void Reset();
};
