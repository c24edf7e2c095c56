// The buffered file stream and the whole-file save and load.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A record of arbitrary bytes behind a signature and a version.
struct BlobRecord : TSerial {
    Bytes payload;
    void Write(TBaseStream& s) override {
        WriteSignature(s, "Blob");
        WriteVersion(s, 1);
        WriteUInt32(s, static_cast<uint32_t>(payload.size()));
        for (uint8_t b : payload)
            WriteByte(s, b);
    }
    void Read(TBaseStream& s) override {
        ReadSignature(s, "Blob");
        ReadVersion(s, 1);
        const uint32_t n = ReadUInt32(s);
        payload.clear();
        for (uint32_t i = 0; i < n; ++i)
            payload.push_back(ReadByte(s));
    }
};

struct ThrowingRecord : TSerial {
    bool standard = true;
    void Write(TBaseStream& s) override {
        WriteSignature(s, "partial");
        if (standard) throw std::range_error("Value out of range");
        throw 42;
    }
    void Read(TBaseStream&) override {}
};

Bytes FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes Pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("serial_file_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Files in the folder other than the ones named (leftover temporary files).
    std::vector<std::string> Others(std::initializer_list<std::string> known) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
    fs::path dir;
};

TEST_F(FileTest, LargeRecordCrossesBufferFillsUnchanged) {
    BlobRecord rec;
    rec.payload = Pattern(200000); // three 64 KiB buffers and a bit
    Bytes inMemory;
    TMemStream mem(inMemory);
    rec.Write(mem);

    const std::string path = (dir / "big.bin").string();
    std::string text = "stale";
    ASSERT_TRUE(SaveSerialToFile(path, rec, text)) << text;
    EXPECT_EQ(text, "");
    EXPECT_EQ(FileBytes(path), inMemory);

    BlobRecord back;
    ASSERT_TRUE(LoadSerialFromFile(path, back, text)) << text;
    EXPECT_EQ(back.payload, rec.payload);
    EXPECT_EQ(Others({"big.bin"}), std::vector<std::string>{});
}

TEST_F(FileTest, SmallBufferStreamSeeksWritesAndReads) {
    const std::string path = (dir / "s.bin").string();
    {
        TFStream out(path, TFStream::TMode::Write, 16); // raised to 512
        ASSERT_TRUE(out.IsOpen());
        const Bytes data = Pattern(1500);
        for (uint8_t b : data)
            out.PutByte(b);
        EXPECT_EQ(out.Position(), 1500);
        EXPECT_EQ(out.Size(), 1500);
        // Overwrite inside an already flushed window, then append at the end.
        out.Seek(10);
        out.PutByte(0xEE);
        out.SeekToEnd();
        EXPECT_EQ(out.Position(), 1500);
        out.PutBytes(reinterpret_cast<const uint8_t*>("end"), 3);
        EXPECT_TRUE(out.Close());
        EXPECT_FALSE(out.Failed());
    }
    Bytes expected = Pattern(1500);
    expected[10] = 0xEE;
    expected.insert(expected.end(), {'e', 'n', 'd'});
    EXPECT_EQ(FileBytes(path), expected);

    TFStream in(path, TFStream::TMode::Read, 512);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Size(), 1503);
    in.Seek(1000);
    uint8_t b = 0;
    ASSERT_TRUE(in.GetByte(b));
    EXPECT_EQ(b, expected[1000]);
    in.Rewind();
    Bytes all(1503);
    EXPECT_EQ(in.GetBytes(all.data(), 2000), 1503u);
    all.resize(1503);
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(in.GetByte(b));
    EXPECT_FALSE(in.Failed()); // reaching the end is no failure
}

// A document past 2 GiB: the record lies across the 2 GiB mark of a sparse file, so its second
// buffer fill starts beyond what a 32-bit position holds (such a read used to restart at the
// file's first byte). Only the record's own bytes are written.
TEST_F(FileTest, RecordAcrossTheTwoGibibyteMarkReadsBack) {
    constexpr int64_t start = (int64_t{1} << 31) - 1000;
    BlobRecord rec;
    rec.payload = Pattern(200000);
    Bytes inMemory;
    TMemStream mem(inMemory);
    rec.Write(mem);
    const int64_t end = start + static_cast<int64_t>(inMemory.size());

    const std::string path = (dir / "sparse.vqe").string();
    {
        TFStream out(path, TFStream::TMode::Write);
        ASSERT_TRUE(out.IsOpen());
        out.Seek(start);
        rec.Write(out);
        EXPECT_EQ(out.Position(), end);
        ASSERT_TRUE(out.Close());
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, end);
    if (st.st_blocks * 512 > (int64_t{64} << 20)) GTEST_SKIP() << "the file system keeps no holes";

    TFStream in(path, TFStream::TMode::Read);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.Size(), end);
    in.Seek(start);
    BlobRecord back;
    back.Read(in);
    EXPECT_EQ(back.payload, rec.payload);
    EXPECT_EQ(in.Position(), end);
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_FALSE(in.Failed());
    // Back below the mark and up again across it with block reads.
    in.Seek(start);
    Bytes again(inMemory.size());
    EXPECT_EQ(in.GetBytes(again.data(), again.size()), again.size());
    EXPECT_EQ(again, inMemory);
}

// Blocks at least as large as the buffer skip it: buffered bytes before them still land first,
// and bytes the buffer had read ahead from where a block lands are not served stale afterwards.
TEST_F(FileTest, LargeBlocksAmongBufferedBytesLandInOrder) {
    const fs::path path = dir / "l.bin";
    PutFile(path, Pattern(3000));
    Bytes expected = Pattern(3000);
    const Bytes block(1200, 0xAB);
    {
        TFStream s(path.string(), TFStream::TMode::Update, 512);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_EQ(ReadByte(s), expected[0]); // the buffer now holds bytes 0..511
        s.Seek(100);
        WriteByte(s, 0x11);                     // dirty in the buffer
        s.PutBytes(block.data(), block.size()); // bytes 101..1300, past the buffered window
        EXPECT_EQ(s.Position(), 1301);
        WriteByte(s, 0x22);
        s.Seek(300);
        EXPECT_EQ(ReadByte(s), 0xAB); // not the byte read ahead before the block
        s.SeekToEnd();
        s.PutBytes(block.data(), 512); // exactly a buffer's size, at the end
        EXPECT_EQ(s.Position(), 3512);
        EXPECT_TRUE(s.Close());
    }
    expected[100] = 0x11;
    std::fill(expected.begin() + 101, expected.begin() + 1301, 0xAB);
    expected[1301] = 0x22;
    expected.insert(expected.end(), block.begin(), block.begin() + 512);
    EXPECT_EQ(FileBytes(path), expected);

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TFStream full("/dev/full", TFStream::TMode::Write, 512);
    ASSERT_TRUE(full.IsOpen());
    full.PutBytes(block.data(), block.size());
    EXPECT_TRUE(full.Failed()); // written at once, so failed at once
    EXPECT_FALSE(full.Close());
}

TEST_F(FileTest, UpdateModeChangesBytesInPlace) {
    const fs::path path = dir / "u.bin";
    PutFile(path, {1, 2, 3, 4, 5});
    {
        TFStream s(path.string(), TFStream::TMode::Update);
        ASSERT_TRUE(s.IsOpen());
        EXPECT_EQ(ReadByte(s), 1);
        WriteByte(s, 0x20); // overwrites byte 1
        EXPECT_EQ(ReadByte(s), 3);
    }
    EXPECT_EQ(FileBytes(path), (Bytes{1, 0x20, 3, 4, 5}));
}

TEST_F(FileTest, StreamReportsOpenAndWriteFailuresWithoutThrowing) {
    TFStream missing((dir / "none" / "x").string(), TFStream::TMode::Read);
    EXPECT_FALSE(missing.IsOpen());
    TFStream folder(dir.string(), TFStream::TMode::Read);
    EXPECT_FALSE(folder.IsOpen());
    // A named pipe is no document, and opening it must not wait for a writer.
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    TFStream fifo(pipe, TFStream::TMode::Read);
    EXPECT_FALSE(fifo.IsOpen());

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TFStream full("/dev/full", TFStream::TMode::Write, 512);
    ASSERT_TRUE(full.IsOpen());
    for (int i = 0; i < 100; ++i)
        full.PutByte(1);
    EXPECT_FALSE(full.Failed()); // still buffered
    EXPECT_FALSE(full.Close());
    EXPECT_TRUE(full.Failed());
}

TEST_F(FileTest, LoadFailuresGiveTheirTexts) {
    const std::string missing = (dir / "missing.bin").string();
    const std::string shortFile = (dir / "short.bin").string();
    const std::string otherName = (dir / "other.bin").string();
    PutFile(shortFile, {'B', 'l', 'o', 'b', 0, 0, 0, 1, 0, 0, 0, 9, 1, 2});
    PutFile(otherName, {'T', 'N', 'o', 't', 'e', 's'});

    struct Case {
        std::string path, text;
    } cases[] = {
        {missing, "Cannot open file <" + missing + "> for reading."},
        {shortFile, "Can't read byte from stream. <" + shortFile + ">"},
        {otherName, "Unknown data format signature <" + otherName + ">"},
        {dir.string(), "Cannot open file <" + dir.string() + "> for reading."},
    };
    for (const auto& c : cases) {
        BlobRecord rec;
        std::string text;
        EXPECT_FALSE(LoadSerialFromFile(c.path, rec, text));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(FileTest, SaveIntoAMissingFolderCannotOpen) {
    const std::string path = (dir / "no" / "such" / "f.bin").string();
    BlobRecord rec;
    std::string text;
    EXPECT_FALSE(SaveSerialToFile(path, rec, text));
    EXPECT_EQ(text, "Cannot open file <" + path + "> for writing.");
}

TEST_F(FileTest, ThrowingRecordLeavesTheEarlierFileAndNoTemporary) {
    const fs::path path = dir / "doc.bin";
    PutFile(path, {'o', 'l', 'd'});
    ThrowingRecord rec;
    std::string text;
    EXPECT_FALSE(SaveSerialToFile(path.string(), rec, text));
    EXPECT_EQ(text, "Value out of range <" + path.string() + ">");
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Others({"doc.bin"}), std::vector<std::string>{});

    // Anything that is not a standard exception passes through, also cleaning up.
    rec.standard = false;
    EXPECT_THROW(SaveSerialToFile(path.string(), rec, text), int);
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Others({"doc.bin"}), std::vector<std::string>{});
}

TEST_F(FileTest, FailedLastWriteIsReportedAndKeepsTheEarlierFile) {
    // Limit the size of files this process may write: the final buffer of a
    // 3000-byte record cannot be written, which only the flush at the end sees.
    const fs::path path = dir / "doc.bin";
    PutFile(path, {'o', 'l', 'd'});
    BlobRecord rec;
    rec.payload = Pattern(3000);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string text;
    const bool ok = SaveSerialToFile(path.string(), rec, text);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Writing file <" + path.string() + "> is failed.");
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(Others({"doc.bin"}), std::vector<std::string>{});
}

TEST_F(FileTest, SaveFollowsSymbolicLinksAndKeepsPermissions) {
    const fs::path real = dir / "real.bin";
    const fs::path link = dir / "link.bin";
    PutFile(real, {'o', 'l', 'd'});
    ::chmod(real.c_str(), 0640);
    fs::create_symlink("real.bin", link);

    BlobRecord rec;
    rec.payload = {1, 2, 3};
    std::string text;
    ASSERT_TRUE(SaveSerialToFile(link.string(), rec, text)) << text;
    EXPECT_TRUE(fs::is_symlink(link));
    BlobRecord back;
    ASSERT_TRUE(LoadSerialFromFile(real.string(), back, text));
    EXPECT_EQ(back.payload, rec.payload);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileTest, ReadOnlyTargetIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
    const fs::path path = dir / "ro.bin";
    PutFile(path, {'o', 'l', 'd'});
    ::chmod(path.c_str(), 0444);
    BlobRecord rec;
    std::string text;
    EXPECT_FALSE(SaveSerialToFile(path.string(), rec, text));
    EXPECT_EQ(text, "Cannot open file <" + path.string() + "> for writing.");
    EXPECT_EQ(FileBytes(path), (Bytes{'o', 'l', 'd'}));
}

} // namespace
