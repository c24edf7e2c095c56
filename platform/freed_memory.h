#pragma once
// Memory the program has freed goes back to the system. The heap keeps what a large document
// freed (its indexes, its undo steps) for the program's next allocations, which after a closed
// window may never come: a program that opened and closed three million-note windows would keep
// about a hundred megabytes it no longer uses.

namespace platform {

// Gives the heap's free pages back to the system (a few milliseconds after a large document);
// for when a document window has closed.
void GiveFreedMemoryBack() noexcept;

} // namespace platform
