#pragma once

// Records and byte streams.
//
// Every persistent thing is a TSerial: it appends its record to a TBaseStream
// and reads it back.  Records are made of the big-endian primitives below and
// begin with a signature and a version.  Two streams exist: TMemStream over a
// caller-owned byte vector and TFStream over a buffered file.  Shared-pointer
// fields (WritePtr / ReadPtr) are written through the stream's reference table
// so that one object written twice comes back as one object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared_ptr.h"

class TBaseStream;

// Abstract record.  A record never writes its own length; its reader consumes
// exactly what its writer wrote.
class TSerial {
public:
    virtual ~TSerial() = default;
    // Replaces the object's contents with the record read from the stream.
    virtual void Read(TBaseStream& s) = 0;
    // Appends the object's record to the stream.
    virtual void Write(TBaseStream& s) = 0;

protected:
    TSerial() = default;
    TSerial(const TSerial&) = default;
    TSerial& operator=(const TSerial&) = default;
};

// Abstract byte stream with its reference table.
class TBaseStream {
public:
    // One entry of the reference table: the object (kept alive for the stream's
    // lifetime) and the field signature it was written or read under.
    struct TPtrRef {
        TPtr<TSerial> Ptr;
        std::string Signature;
    };

    TBaseStream() = default;
    TBaseStream(const TBaseStream&) = delete;
    TBaseStream& operator=(const TBaseStream&) = delete;
    virtual ~TBaseStream() = default;

    // Stores the byte at the position and advances the position.
    virtual void PutByte(uint8_t b) = 0;
    // False at the end of the data; otherwise fills b and advances.
    virtual bool GetByte(uint8_t& b) = 0;
    // Positions and sizes are 64-bit: a document may pass 2 GiB.
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t p) = 0;
    virtual int64_t Size() const = 0;
    virtual void Rewind() = 0;
    virtual void SeekToEnd() = 0;
    virtual bool AtEnd() const = 0;

    // Block transfers; the defaults go byte by byte, the streams do better.
    // GetBytes answers how many bytes it delivered (fewer only at the end).
    virtual void PutBytes(const uint8_t* data, size_t n);
    virtual size_t GetBytes(uint8_t* data, size_t n);

    // Bytes between the position and the end of the data (never negative).
    int64_t BytesLeft() const;

    std::vector<TPtrRef>& RefTable() { return FRefTable; }
    const std::vector<TPtrRef>& RefTable() const { return FRefTable; }

private:
    std::vector<TPtrRef> FRefTable;
};

// Stream over a byte vector the caller owns and keeps alive.  Writing
// overwrites from the position and appends past the end; nothing is cleared.
class TMemStream : public TBaseStream {
public:
    explicit TMemStream(std::vector<uint8_t>& data) : FData(data) {}

    void PutByte(uint8_t b) override;
    bool GetByte(uint8_t& b) override;
    int64_t Position() const override { return FPosition; }
    void Seek(int64_t p) override;
    int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
    void Rewind() override { FPosition = 0; }
    void SeekToEnd() override { FPosition = Size(); }
    bool AtEnd() const override { return FPosition >= Size(); }
    void PutBytes(const uint8_t* data, size_t n) override;
    size_t GetBytes(uint8_t* data, size_t n) override;

private:
    std::vector<uint8_t>& FData;
    int64_t FPosition = 0;
};

// Buffered binary file.  It never throws for file errors: IsOpen and Failed
// tell.  The destructor writes what is still buffered and closes the file;
// callers that must know whether everything reached the file call Close.
class TFStream : public TBaseStream {
public:
    enum class TMode {
        Read,      // existing file, input only
        Write,     // created, or emptied when it exists; output only
        Update,    // existing file, input and output
        CreateNew, // like Write, but fails when the file exists; readable by its owner alone
    };

    static constexpr size_t DefaultBufferSize = 65536;

    TFStream(const std::string& path, TMode mode, size_t bufferSize = DefaultBufferSize);
    // Writes through a descriptor that someone else owns: Close flushes and lets it go.
    explicit TFStream(int fd, size_t bufferSize = DefaultBufferSize);
    ~TFStream() override;

    bool IsOpen() const { return FFd >= 0; }
    // A failed or short read or write has happened (sticky).
    bool Failed() const { return FFailed; }

    // Writes the dirty bytes to the file.
    void Flush();
    // Flushes, then loads the buffer from file offset p.
    void FillBuffer(int64_t p);
    // Flushes, optionally forces the data to the disk, and closes the file
    // (an owned one).  True when every write, the sync and the close succeeded.
    bool Close(bool sync = false);
    // The open file's descriptor (-1 when closed), for permission changes.
    int Descriptor() const { return FFd; }

    void PutByte(uint8_t b) override;
    bool GetByte(uint8_t& b) override;
    int64_t Position() const override;
    void Seek(int64_t p) override;
    int64_t Size() const override;
    void Rewind() override { Seek(0); }
    void SeekToEnd() override;
    bool AtEnd() const override;
    void PutBytes(const uint8_t* data, size_t n) override;
    size_t GetBytes(uint8_t* data, size_t n) override;

private:
    int FFd = -1;
    bool FOwnsFile = true;
    bool FFailed = false;
    bool FHitEnd = false;
    std::vector<uint8_t> FBuffer;
    int64_t FOrigin = 0;
    size_t FCursor = 0;
    size_t FValid = 0;
    size_t FDirty = 0;
};

// ---- big-endian primitives ----------------------------------------------------
// Every read gets its bytes through GetByte and throws runtime_error
// "Can't read byte from stream." when the data ends.

[[noreturn]] void ThrowReadPastEnd();

TBaseStream& WriteByte(TBaseStream& s, uint8_t v);
TBaseStream& ReadByte(TBaseStream& s, uint8_t& v);
uint8_t ReadByte(TBaseStream& s);

// One byte 0 or 1; on reading any byte other than 0 is true.
TBaseStream& WriteBool(TBaseStream& s, bool v);
TBaseStream& ReadBool(TBaseStream& s, bool& v);

TBaseStream& WriteInt16(TBaseStream& s, int16_t v);
TBaseStream& ReadInt16(TBaseStream& s, int16_t& v);
int16_t ReadInt16(TBaseStream& s);

// Signed 32-bit fields go through these as their two's-complement pattern.
TBaseStream& WriteUInt32(TBaseStream& s, uint32_t v);
TBaseStream& ReadUInt32(TBaseStream& s, uint32_t& v);
TBaseStream& ReadUInt32(TBaseStream& s, int32_t& v);
uint32_t ReadUInt32(TBaseStream& s);

TBaseStream& WriteInt64(TBaseStream& s, int64_t v);
TBaseStream& ReadInt64(TBaseStream& s, int64_t& v);
int64_t ReadInt64(TBaseStream& s);

// Ten bytes: a 64-bit mantissa M and a 16-bit exponent E, x = M * 2^(E - 61).
// Every finite double reads back exactly (-0.0 as +0.0).  Infinities are
// stored as M = +/-2^61, E = 32767 and read back as infinities; NaN is stored
// as zero.
TBaseStream& WriteDouble(TBaseStream& s, double v);
TBaseStream& ReadDouble(TBaseStream& s, double& v);
double ReadDouble(TBaseStream& s);

// u32 byte count, then the bytes as they are (no terminator, zeros kept).
// Reading grows the string as the bytes arrive, so a huge count in a short
// stream fails with "Can't read byte from stream." without a huge allocation.
TBaseStream& WriteString(TBaseStream& s, const std::string& v);
TBaseStream& ReadString(TBaseStream& s, std::string& v);
std::string ReadString(TBaseStream& s);

// The text's characters, no count.  Reading stops at the first difference
// with runtime_error "Unknown data format signature".
TBaseStream& WriteSignature(TBaseStream& s, std::string_view text);
TBaseStream& ReadSignature(TBaseStream& s, std::string_view expected);

TBaseStream& WriteVersion(TBaseStream& s, uint32_t version);
// Reads a version; above `highest` throws runtime_error "Unknown data format version".
uint32_t ReadVersion(TBaseStream& s, uint32_t highest);
// Reads a version with no check.
uint32_t ReadVersionNumber(TBaseStream& s);

// Throws "Can't read byte from stream." unless at least `count` bytes are left.
// Readers call it before sizing anything from a count read out of the data.
void CheckBytesLeft(const TBaseStream& s, uint64_t count);

// ---- whole files ----------------------------------------------------------------

// Writes one record as the whole content of the file.  The record goes to a
// temporary file in the same folder, which replaces the target only when every
// write, the flush and the close succeeded, so a failed save leaves the earlier
// file as it was.  A symbolic link is followed to its target, and an existing
// file's permissions are kept (core/file_replace.h).  On failure the answer is false and text is
// "Cannot open file <P> for writing.", e.what() + " <P>", or
// "Writing file <P> is failed."; exceptions that are not standard ones pass
// through after the temporary file is removed.  The temporary is
// ".<name>.tmp-<pid>-<n>"; those that saves of the same target left when their
// process died are removed first (never those of a process still running).
bool SaveSerialToFile(const std::string& path, TSerial& record, std::string& text);

// The same safe save for any writer of a whole file (used by the MIDI export).
bool SaveStreamToFile(const std::string& path, const std::function<void(TBaseStream&)>& write,
                      std::string& text);

// Reads one record from the file into the object (in place).  On failure the
// answer is false and text is "Cannot open file <P> for reading.",
// e.what() + " <P>", or "Reading file <P> is failed.".
bool LoadSerialFromFile(const std::string& path, TSerial& record, std::string& text);

// ---- shared-pointer fields ------------------------------------------------------
//
// Layout: "TPtr<" + type + ">" as raw characters; a presence byte (1 = null,
// nothing follows; 0 = present); for a present pointer a kind byte (0 = a new
// object followed by its record; 1 = a back-reference followed by a u32 index
// into the stream's reference table).  A new object takes its table slot before
// its body on both sides, so back-references inside bodies resolve alike.

std::string PtrFieldSignature(std::string_view typeText);

namespace serial_detail {
// Index of the table entry holding the object, or -1.
int64_t FindRef(const TBaseStream& s, const TSerial* object);
// Writes the field for an object (null allowed) under the signature.
void WritePtrField(TBaseStream& s, const TPtr<TSerial>& p, const std::string& signature);
// Reads presence and kind.  Answers 0 for null, 1 for a new object (nothing
// more read), 2 for a back-reference whose entry is returned in ref.
int ReadPtrHeader(TBaseStream& s, const std::string& signature, TPtr<TSerial>& ref);
} // namespace serial_detail

template <class T>
requires std::is_base_of_v<TSerial, T> && std::is_default_constructible_v<T>
void WritePtr(TBaseStream& s, const TPtr<T>& p, std::string_view typeText) {
    serial_detail::WritePtrField(s, TPtr<TSerial>(p), PtrFieldSignature(typeText));
}

template <class T>
requires std::is_base_of_v<TSerial, T> && std::is_default_constructible_v<T>
void ReadPtr(TBaseStream& s, TPtr<T>& p, std::string_view typeText) {
    const std::string signature = PtrFieldSignature(typeText);
    TPtr<TSerial> ref;
    switch (serial_detail::ReadPtrHeader(s, signature, ref)) {
    case 0:
        p.Release();
        return;
    case 1: {
        TPtr<T> made;
        made.Create();
        auto& table = s.RefTable();
        const size_t slot = table.size();
        table.push_back({TPtr<TSerial>(made), signature});
        try {
            made->Read(s);
        } catch (...) {
            if (table.size() > slot) table.resize(slot);
            throw;
        }
        p = std::move(made);
        return;
    }
    default: {
        TPtr<T> typed = ref.template DynamicCast<T>();
        if (!typed) throw std::runtime_error("Signature mismatch.");
        p = std::move(typed);
        return;
    }
    }
}
