#pragma once

// Reading the MIDI file named at start while the window system starts up: the program's
// window, its options and its forms take about as long to come up as a large file takes to
// read, and the two need nothing of each other until the file's window opens.
//
// Only the notes are read ahead (LoadMidiNotes); the document around them is made when the file
// is opened, after the options have loaded. What the reading found, an error included, is
// handed to that opening as if it had read the file itself. A file changed since its reading
// began is read again by the opening.

#include <exception>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "core/shared_ptr.h"

class TNotes;

class TDocumentPreload {
public:
    TDocumentPreload() = default;
    TDocumentPreload(const TDocumentPreload&) = delete;
    TDocumentPreload& operator=(const TDocumentPreload&) = delete;
    // Waits for a reading still going.
    ~TDocumentPreload();

    // Starts reading the file on a thread of its own when it is a regular file with a MIDI
    // extension and nothing is read ahead yet; true when it started.
    bool Start(const std::string& path);
    // The notes read ahead for this file (a path as LongPathName gives it), once: waits for the
    // reading, then returns its notes or throws what it threw. Null when the file was not read
    // ahead, was taken already, or changed since its reading began.
    TPtr<TNotes> Take(const std::string& path);
    // Waits for the reading and forgets it and its notes.
    void Drop();

private:
    void Wait();

    std::string FPath;
    struct stat FStamp {};
    std::thread FReader;
    TPtr<TNotes> FNotes;
    std::exception_ptr FFailed;
    bool FSpent = false; // taken or dropped: one reading ahead per run
};

// The reading ahead that opening a document asks first; null where there is none.
void SetDocumentPreload(TDocumentPreload* preload);
TDocumentPreload* DocumentPreload();
