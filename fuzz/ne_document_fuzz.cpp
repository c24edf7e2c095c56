// Loads arbitrary bytes as a note-editor document, then writes it, reads that back and writes
// it again: a document that reads must save, and a saved document must read back to the same
// bytes. The sanitizers catch everything else.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> input(data, data + size);
    TPtr<TNEData> document;
    document.Create();
    try {
        TMemStream in(input);
        document->Read(in);
    } catch (const std::exception&) {
        return 0; // a clear error is the expected answer to broken data
    }

    // What the editor does with a loaded document.
    document->UpdateLength();
    // Reading a notes record leaves an idle track after the stored ones; the editor trims it.
    document->Notes->Tracks.TrimIdle();
    std::vector<uint8_t> first;
    {
        TMemStream out(first);
        document->Write(out);
    }
    TPtr<TNEData> again;
    again.Create();
    {
        TMemStream in(first);
        again->Read(in); // must not throw: it is our own output
    }
    again->Notes->Tracks.TrimIdle();
    std::vector<uint8_t> second;
    {
        TMemStream out(second);
        again->Write(out);
    }
    if (first != second) std::abort();

    // Shortening cuts notes, bars and analysis rows. The length is capped: a long piece with a
    // fine analysis step legitimately needs many rows, which is no finding.
    document->SetPieceLength(
        static_cast<int32_t>(std::min<uint32_t>(document->Length / 2, 200000)));
    return 0;
}
