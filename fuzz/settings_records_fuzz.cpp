// Arbitrary bytes read as each settings record ("halgdat", "wGenData"), the
// way the start-up reads them from the settings store.  A record that reads
// must write back to bytes that read to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/algorithm_settings.h"
#include "core/general_options.h"

namespace {

template <class Record> void ReadAndRoundTrip(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    Record record;
    try {
        TMemStream s(bytes);
        record.Read(s);
    } catch (const std::exception&) {
        return; // a refused record is fine; anything else is a finding
    }
    std::vector<uint8_t> written;
    TMemStream out(written);
    record.Write(out);
    Record again;
    TMemStream in(written);
    again.Read(in);
    if (!(again == record) || !in.AtEnd()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndRoundTrip<halgdat>(data, size);
    ReadAndRoundTrip<wGenData>(data, size);
    return 0;
}
