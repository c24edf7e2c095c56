#pragma once
// The bytes a record writes.

#include <cstdint>
#include <vector>

#include "core/serial.h"

inline std::vector<uint8_t> Bytes(TSerial& record) {
    std::vector<uint8_t> data;
    TMemStream s(data);
    record.Write(s);
    return data;
}
