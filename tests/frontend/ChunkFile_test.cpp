// Chunk files written by the writer and read back by the reader, and hand-made files that the reader
// must refuse without reading outside them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "frontend/ChunkFile.h"

namespace {

// Builds chunk files by hand and through ChunkFileWriter, then checks what ChunkFileReader gives
// back. U32, Header and Chunk assemble byte strings whose size fields may disagree with the data
// behind them, and Names walks such a string and returns the chunk names it reached. A chunk's
// size counts its own size and name fields, so an empty chunk takes 36 bytes after the 16-byte
// header. The writer tests call Create, BeginChunk, the writes and Close in that order, and check
// the folder for temporaries as well as the file.
void U32(std::string& out, uint32_t v) {
    // Lowest byte first whatever the host's byte order: 5 becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::string Header() {
    std::string s;
    U32(s, kChunkFileMagic);
    U32(s, kChunkFileVersion);
    U32(s, 0);
    U32(s, 0);
    return s;
}

// A chunk whose size field says `size`, followed by `dataBytes` bytes of data.
std::string Chunk(const char* name, uint32_t size, size_t dataBytes) {
    std::string s;
    // Written as given and not checked against dataBytes, which lets a case claim more or less
    // than it holds.
    U32(s, size);
    // Zero-filled to its full width, so a shorter name ends in a zero. A name longer than
    // kChunkNameBytes would make the memcpy run past the field.
    std::string field(kChunkNameBytes, '\0');
    std::memcpy(field.data(), name, std::strlen(name));
    s += field;
    s.append(dataBytes, '\x07');
    return s;
}

// The temporary files a save left beside `path` ("<name>.tmp" followed by a unique part).
int TemporariesBeside(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".tmp";
    int n = 0;
    // rfind from position 0 can match only at the start, so this counts names that begin with the
    // prefix and not the saved file itself.
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}

std::vector<std::string> Names(const std::string& bytes) {
    ChunkFileReader r;
    std::vector<std::string> names;
    // A refused file and a file without chunks both give an empty list; the table below doesn't
    // tell them apart.
    if (!r.OpenMemory(bytes.data(), bytes.size())) return names;
    while (const char* n = r.NextChunk()) names.push_back(n);
    return names;
}

TEST(ChunkFileReader, RefusesMalformedFilesAndChunks) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    } cases[] = {
        {"empty", "", {}},
        {"under 16 bytes", Header().substr(0, 15), {}},
        {"bad magic", "GVAX" + Header().substr(4), {}},
        {"header only", Header(), {}},
        {"size 36", Header() + Chunk("A", 36, 0), {"A"}},
        {"size not a multiple of 4", Header() + Chunk("A", 38, 2), {}},
        {"size below 36", Header() + Chunk("A", 32, 0) + Chunk("B", 36, 0), {}},
        {"second chunk past the end", Header() + Chunk("A", 40, 4) + Chunk("B", 44, 4), {"A"}},
        {"four bytes past the end", Header() + Chunk("A", 44, 4), {}},
        {"size near INT32_MAX", Header() + Chunk("A", 0x7FFFFFFC, 4), {}},
        {"size with the top bit", Header() + Chunk("A", 0xFFFFFFFC, 4), {}},
        {"size field cut short", Header() + Chunk("A", 36, 0) + "\x24\x00", {"A"}},
        {"two chunks", Header() + Chunk("A", 40, 4) + Chunk("B", 36, 0), {"A", "B"}},
    };
    // The two huge sizes are multiples of 4 and so pass that rule; only a range check stops them.
    // 16 + 0x7FFFFFFC exceeds INT32_MAX, and 0xFFFFFFFC is -4 as a signed number.
    for (const auto& c : cases) EXPECT_EQ(Names(c.bytes), c.names) << c.what;
}

TEST(ChunkFileReader, ValuesStopAtTheChunkEnd) {
    // 44 is 36 plus the two integers appended next; B must start right behind them.
    std::string bytes = Header() + Chunk("A", 44, 0);
    U32(bytes, 5);
    U32(bytes, 0xFFFFFFFE);
    bytes += Chunk("B", 40, 0);
    U32(bytes, 9);
    ChunkFileReader r;
    ASSERT_TRUE(r.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_STREQ(r.NextChunk(), "A");
    bool ok = false;
    EXPECT_EQ(r.ReadInt(&ok), 5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.ReadInt64(&ok), 0);  // four bytes left: the 64-bit read takes nothing
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.ReadInt(&ok), -2);
    EXPECT_FALSE(r.HasData());
    // B's size field comes next in the bytes, so a read that ignored the chunk end would return 40
    // here.
    EXPECT_EQ(r.ReadInt(&ok), 0);
    EXPECT_FALSE(ok);
    ASSERT_STREQ(r.NextChunk(), "B");
    EXPECT_EQ(r.ReadInt(&ok), 9);
    EXPECT_EQ(r.NextChunk(), nullptr);
}

TEST(ChunkFileWriter, NamesOf31CharactersFitAnd32AreRefused) {
    testsupport::TempDir dir;
    const std::string path = dir.file("names.opt");
    // The zero that ends the name needs a byte of the 32-byte field, which leaves 31 characters.
    const std::string name31(31, 'n'), name32(32, 'n');
    ChunkFileWriter w;
    ASSERT_TRUE(w.Create(path));
    EXPECT_TRUE(w.BeginChunk(name31.c_str()));
    EXPECT_FALSE(w.BeginChunk(name32.c_str()));
    EXPECT_TRUE(w.WriteInt(1));  // still in the first chunk
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Names(testsupport::ReadFile(path)), std::vector<std::string>{name31});
}

TEST(ChunkFileWriter, EveryChunkSavesAndLoadsBack) {
    testsupport::TempDir dir;
    const std::string path = dir.file("round.sav");
    ChunkFileWriter w;
    ASSERT_TRUE(w.Create(path));
    w.BeginChunk("Empty");
    // No EndChunk is needed in between: beginning a chunk ends the one before it, here with no
    // data.
    w.BeginChunk("Ints");
    for (int32_t v : {0, -1, INT32_MAX, INT32_MIN}) w.WriteInt(v);
    w.BeginChunk("Mixed");
    // Both 32-bit halves are non-zero and differ, so a lost or swapped half would show.
    w.WriteInt64(INT64_MIN + 3);
    w.WriteFloat(49.9f);
    w.EndChunk();
    w.EndChunk();  // a second end does nothing
    ASSERT_TRUE(w.Close());

    const std::string bytes = testsupport::ReadFile(path);
    // Header, "Empty", "Ints" with four 4-byte values, and "Mixed" with 8 + 4 bytes: 152 in all.
    ASSERT_EQ(bytes.size(), 16u + 36u + (36u + 16u) + (36u + 12u));
    ChunkFileReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.Version(), static_cast<int32_t>(kChunkFileVersion));
    ASSERT_STREQ(r.NextChunk(), "Empty");
    EXPECT_FALSE(r.HasData());
    ASSERT_STREQ(r.NextChunk(), "Ints");
    std::vector<int32_t> ints;
    while (r.HasData()) ints.push_back(r.ReadInt(nullptr));
    EXPECT_EQ(ints, (std::vector<int32_t>{0, -1, INT32_MAX, INT32_MIN}));
    ASSERT_STREQ(r.NextChunk(), "Mixed");
    bool ok = false;
    EXPECT_EQ(r.ReadInt64(&ok), INT64_MIN + 3);
    EXPECT_FLOAT_EQ(r.ReadFloat(&ok), 49.9f);
    EXPECT_EQ(r.NextChunk(), nullptr);
    EXPECT_EQ(TemporariesBeside(path), 0);
}

TEST(ChunkFileWriter, AFailedWriteLeavesTheOldFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("keep.sav");
    testsupport::WriteFile(path, "old contents");
    static int writes;
    // The counter is static because a lambda that captures nothing can still use it; it starts
    // again at zero if the test is repeated in one process.
    writes = 0;
    // From the fourth call on nothing reaches the disk and the result falls short: 40 bytes report
    // 19, 4 report 1, and a single byte reports -1.
    gChunkFileWrite = [](int fd, const void* data, size_t size) -> ssize_t {
        if (++writes > 3) return size > 1 ? static_cast<ssize_t>(size / 2) - 1 : -1;  // short, then failing
        return ::write(fd, data, size);
    };
    ChunkFileWriter w;
    ASSERT_TRUE(w.Create(path));
    w.BeginChunk("A");
    for (int i = 0; i < 10; ++i) w.WriteInt(i);
    EXPECT_TRUE(w.Failed());
    EXPECT_FALSE(w.Close());
    // Put back only after Close, which must still meet the failing write; the hook is global and
    // would spoil later saves.
    gChunkFileWrite = ::write;
    EXPECT_EQ(testsupport::ReadFile(path), "old contents");
    EXPECT_EQ(TemporariesBeside(path), 0);
}

TEST(ChunkFileWriter, AFileThatCannotBeCreatedFails) {
    ChunkFileWriter w;
    EXPECT_FALSE(w.Create("/nonexistent-folder/x.sav"));
    // After a failed Create each further call must report failure too, so a caller may check Close
    // alone.
    EXPECT_FALSE(w.BeginChunk("A"));
    EXPECT_FALSE(w.WriteInt(1));
    EXPECT_FALSE(w.Close());
}

}  // namespace
