/*
 * Checks the file layer on files written into temporary folders: buffered binary reads and skips,
 * the opening of compiled scripts, and the splitting of text into lines, tokens and numbers. The
 * binary tests open a reader, pull bytes through static calls and compare them with what was
 * written, and some also pin down the buffering through the reader's counters. In the text path
 * Open, NextLine, NextToken and a number parser run in that order, each working on what the one
 * before left in the TextReader. Read and Skip answer 0 for the end of the file, a bad argument
 * and a failure alike.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "core/FileLayer.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Fills a string from a linear congruential generator whose 32-bit state wraps on purpose. The
// same size and seed give the same bytes, so a wrong offset, a repeated block or a lost block
// shows up when the data is compared.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
        // steps; the lowest one merely alternates.
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// All lines NextLine delivers for a text.
std::vector<std::string> LinesOf(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("lines.txt");
    WriteFile(path, text);
    std::vector<std::string> out;
    TextReader r;
    // An ASSERT cannot be used in a function that returns a value, so a failed open comes back as
    // a marker line that makes the caller's comparison fail with readable text.
    if (!TextReader::Open(&r, path.c_str())) return {"<open failed>"};
    while (TextReader::NextLine(&r)) out.push_back(r.line);
    // The call that found no further line must also have emptied the line buffer, so the last line
    // cannot be taken for a new one.
    EXPECT_EQ(r.line[0], 0);
    EXPECT_FALSE(TextReader::NextLine(&r));  // stays at the end
    TextReader::Close(&r);
    return out;
}

}  // namespace

// ---- file reader -------------------------------------------------------------------------------

TEST(FileReader, LargeFileInSmallReadsCostsTwoRefills) {
    TempDir dir;
    const std::string data = Pattern(40000, 1);
    WriteFile(dir.file("big.bin"), data);
    FileReader* r = FileReader::Open(dir.file("big.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fileSize, 40000);
    std::string got;
    char chunk[1000];
    // The first fill of 32768 bytes serves 32 reads of 1000 and leaves 768 bytes. The read at i =
    // 32 is therefore pieced together from those 768 and the first 232 bytes of the second fill.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(FileReader::Read(chunk, r, 1000), 1000) << i;
        got.append(chunk, 1000);
        if (i == 0) {
            EXPECT_EQ(r->refills, 1);
            EXPECT_EQ(r->bufferFill, 32768);
            // bytesInFile counts what has not yet been fetched into the buffer, here 7232, and not
            // what the caller has still to receive; that is bytesToDeliver.
            EXPECT_EQ(r->bytesInFile, 40000 - 32768);
        }
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(r->refills, 2);
    EXPECT_EQ(r->bufferFill, 7232);  // the second read asked for 8192 and got the rest
    EXPECT_EQ(r->bytesInFile, 0);
    EXPECT_EQ(r->delivered, 40000);
    EXPECT_EQ(r->bytesToDeliver, 0);
    EXPECT_EQ(FileReader::Read(chunk, r, 1), 0);
    EXPECT_EQ(r->refills, 2);  // nothing more is read from the file at the end
    FileReader::Close(r);
    // The reader is still looked at after Close, so Close must leave its storage valid and mark it
    // closed through the handle.
    EXPECT_EQ(r->handle, -1);
}

TEST(FileReader, ShortReadsAtTheEnd) {
    TempDir dir;
    const std::string data = Pattern(5000, 2);
    WriteFile(dir.file("f.bin"), data);
    FileReader* r = FileReader::Open(dir.file("f.bin").c_str());
    ASSERT_NE(r, nullptr);
    std::vector<char> buf(10000);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 3000), 3000);
    // 5000 - 3000 = 2000 bytes are left. Running into the end gives a short count, unlike a failed
    // refill, which gives 0 even when bytes were copied.
    EXPECT_EQ(FileReader::Read(buf.data() + 3000, r, 9000), 2000);  // only the rest
    EXPECT_EQ(std::string(buf.data(), 5000), data);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 10), 0);
    FileReader::Close(r);

    // A read that ends exactly at the end returns its full count.
    r = FileReader::Open(dir.file("f.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 5000), 5000);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 1), 0);
    // bad arguments
    EXPECT_EQ(FileReader::Read(nullptr, r, 5), 0);
    // Null reader, null target and negative count are all turned into 0, so a caller cannot tell
    // them from the end of the file by the result.
    EXPECT_EQ(FileReader::Read(buf.data(), nullptr, 5), 0);
    EXPECT_EQ(FileReader::Read(buf.data(), r, -5), 0);
    FileReader::Close(r);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 5), 0);  // closed
    FileReader::Close(nullptr);
}

TEST(FileReader, ZeroByteMissingAndFolder) {
    TempDir dir;
    WriteFile(dir.file("empty.bin"), "");
    // An empty file is a valid FileReader with nothing to deliver, and its first read must not
    // even try a refill. TextReader::Open treats the same file as a failure.
    FileReader* r = FileReader::Open(dir.file("empty.bin").c_str());
    ASSERT_NE(r, nullptr);
    char c;
    EXPECT_EQ(FileReader::Read(&c, r, 1), 0);
    EXPECT_EQ(r->refills, 0);
    FileReader::Close(r);

    EXPECT_EQ(FileReader::Open(dir.file("missing.bin").c_str()), nullptr);
    EXPECT_EQ(FileReader::Open(dir.path().c_str()), nullptr);
    EXPECT_EQ(FileReader::Open(nullptr), nullptr);
    EXPECT_EQ(FileReader::Open(""), nullptr);

    TextReader t;
    EXPECT_FALSE(TextReader::Open(&t, dir.file("empty.bin").c_str()));
    EXPECT_FALSE(TextReader::Open(&t, dir.file("missing.bin").c_str()));
    // After a failed Open the reader must still be in a state that NextLine can handle.
    EXPECT_FALSE(TextReader::NextLine(&t));
}

// The size noted at Open decides how much a read may expect. If the file has shrunk since then,
// that promise cannot be kept, and the reader goes into a failed state that lasts until the next
// Open.
TEST(FileReader, FileShorterThanAtOpenFails) {
    TempDir dir;
    const std::string path = dir.file("shrink.bin");
    WriteFile(path, Pattern(40000, 3));
    FileReader* r = FileReader::Open(path.c_str());
    ASSERT_NE(r, nullptr);
    std::vector<char> buf(40000);
    ASSERT_EQ(FileReader::Read(buf.data(), r, 1000), 1000);
    ASSERT_EQ(truncate(path.c_str(), 32768), 0);  // the second refill will find nothing
    // Of the 39000 bytes still expected, 35000 are asked for: 31768 come from the buffer and the
    // missing 3232 need the refill that finds nothing. The result is 0, not 31768, so partial data
    // is not mistaken for a short read at the end.
    EXPECT_EQ(FileReader::Read(buf.data(), r, 35000), 0);  // some bytes were copied, still a failure
    EXPECT_TRUE(r->failed);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 1), 0);
    EXPECT_EQ(FileReader::Skip(r, 1), 0);
    FileReader::Close(r);

    // the next open starts afresh
    WriteFile(dir.file("ok.bin"), "abc");
    r = FileReader::Open(dir.file("ok.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->failed);
    EXPECT_EQ(FileReader::Read(buf.data(), r, 3), 3);
    FileReader::Close(r);
}

// Skip works in chunks of 1024 bytes and returns the size of the last one, so its result tells
// only done (not 0) from failed (0) and must not be used as a count of skipped bytes.
TEST(FileReader, SkipResults) {
    TempDir dir;
    const std::string data = Pattern(5000, 4);
    WriteFile(dir.file("s.bin"), data);
    FileReader* r = FileReader::Open(dir.file("s.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_NE(FileReader::Skip(r, 0), 0);       // nothing to skip counts as done
    EXPECT_EQ(FileReader::Skip(r, 2048), 1024);  // the size of the last chunk
    // 1500 = 1024 + 476, which puts the position at 2048 + 1500 = 3548; the byte read next proves
    // it.
    EXPECT_EQ(FileReader::Skip(r, 1500), 476);
    char c;
    ASSERT_EQ(FileReader::Read(&c, r, 1), 1);
    EXPECT_EQ(c, data[3548]);
    // The position is now 3549, and 5000 - 3549 = 1451 = 1024 + 427. Reaching the end exactly
    // still counts as done.
    EXPECT_EQ(FileReader::Skip(r, 1451), 427);  // exactly to the end
    EXPECT_EQ(FileReader::Skip(r, 1), 0);
    FileReader::Close(r);

    r = FileReader::Open(dir.file("s.bin").c_str());
    ASSERT_NE(r, nullptr);
    // 4000 = 3 * 1024 + 928, which leaves 1000 bytes for the skip of 1001 that has to fail.
    EXPECT_EQ(FileReader::Skip(r, 4000), 928);
    EXPECT_EQ(FileReader::Skip(r, 1001), 0);  // the end came first, even within the last chunk
    FileReader::Close(r);
    EXPECT_EQ(FileReader::Skip(nullptr, 10), 0);
    // A null reader wins over the rule that skipping nothing succeeds.
    EXPECT_EQ(FileReader::Skip(nullptr, 0), 0);
}

TEST(FileReader, GamePathsAreResolved) {
    TempDir dir;
    WriteFile(dir.file("Sub/Data.BIN"), "xyz");
    testsupport::ScopedCwd cwd(dir.path());
    // The name differs from the file on disk in its backslash and in its case, so on a
    // case-sensitive file system a plain open would miss it. The working directory was switched
    // first because the path is relative.
    FileReader* r = FileReader::Open("sub\\data.bin");
    ASSERT_NE(r, nullptr);
    char buf[3];
    EXPECT_EQ(FileReader::Read(buf, r, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    FileReader::Close(r);

    SetBaseDirectory();
    const std::string base = GetBaseDirectory();
    EXPECT_EQ(base.back(), '/');
    char here[4096];
    // getcwd returns a path with symbolic links resolved, so the comparison uses it and not
    // dir.path(), which may be spelled differently.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(base, std::string(here) + "/");
}

TEST(FileReader, OpenWithoutCloseDoesNotLeakTheFile) {
    TempDir dir;
    WriteFile(dir.file("a.bin"), "aaaa");
    WriteFile(dir.file("b.bin"), "bb");
    FileReader* r = FileReader::Open(dir.file("a.bin").c_str());
    ASSERT_NE(r, nullptr);
    const int first = r->handle;
    for (int i = 0; i < 3; ++i) {
        r = FileReader::Open(dir.file("b.bin").c_str());
        ASSERT_NE(r, nullptr);
        // POSIX hands out the lowest free descriptor number, so an unchanged number shows that
        // Open released the file of the reader that was never closed.
        EXPECT_EQ(r->handle, first);  // the old descriptor was closed and its number reused
    }
    char buf[4];
    EXPECT_EQ(FileReader::Read(buf, r, 4), 2);
    FileReader::Close(r);
}

TEST(FileReader, ThreadsReadDifferentFilesAtOnce) {
    TempDir dir;
    constexpr int kThreads = 6;
    std::vector<std::string> contents;
    for (int t = 0; t < kThreads; ++t) {
        // Sizes run from 20000 to 59595 bytes. From t = 2 on (35838) a file is larger than the
        // 32768-byte buffer, so those threads also refill in the middle of reading.
        contents.push_back(Pattern(20000 + t * 7919, 10 + t));
        WriteFile(dir.file("t" + std::to_string(t) + ".bin"), contents.back());
        std::string text;
        for (int line = 0; line < 200; ++line) text += "t" + std::to_string(t) + "," + std::to_string(line) + "\r\n";
        WriteFile(dir.file("t" + std::to_string(t) + ".txt"), text);
    }
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::vector<FileReader*> readers(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spins until all threads have started; otherwise an early one could finish its rounds
            // before the last begins, and nothing would run at once.
            while (ready.load() < kThreads) {
            }
            const std::string bin = dir.file("t" + std::to_string(t) + ".bin");
            const std::string txt = dir.file("t" + std::to_string(t) + ".txt");
            for (int round = 0; round < 20; ++round) {
                FileReader* r = FileReader::Open(bin.c_str());
                if (r == nullptr) {
                    failures.fetch_add(1);
                    continue;
                }
                // Each thread writes only its own element and the main thread reads them after the
                // joins, so the vector needs no lock.
                readers[t] = r;
                std::string got;
                char chunk[333];
                int32_t n;
                // 333 divides none of the file sizes, so each file ends with a short read; the
                // append therefore uses n and not the chunk size.
                while ((n = FileReader::Read(chunk, r, sizeof chunk)) > 0) {
                    got.append(chunk, n);
                    std::this_thread::yield();
                }
                FileReader::Close(r);
                if (got != contents[t]) failures.fetch_add(1);

                TextReader tr;
                if (!TextReader::Open(&tr, txt.c_str())) {
                    failures.fetch_add(1);
                    continue;
                }
                int lines = 0;
                while (TextReader::NextLine(&tr)) {
                    // A line such as "t3,17" holds the thread's number and the line's index, so
                    // text from another thread's file or a lost line is noticed.
                    TextReader::NextToken(&tr);
                    if (std::string(tr.token) != "t" + std::to_string(t)) failures.fetch_add(1);
                    TextReader::NextToken(&tr);
                    if (TextReader::TokenInt(&tr) != lines) failures.fetch_add(1);
                    ++lines;
                }
                if (lines != 200) failures.fetch_add(1);
                TextReader::Close(&tr);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Readers shared between threads would mix up their buffers, so every pair of threads must
    // have been given different ones.
    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(readers[a], readers[b]);
}

// ---- compiled scripts --------------------------------------------------------------------------

TEST(FileReader, CompiledScriptOpensTheLcFile) {
    TempDir dir;
    WriteFile(dir.file("conf.lc"), "x = 1\n");
    WriteFile(dir.file("conf.lua"), "y = 2\n");
    WriteFile(dir.file("plain.lc"), "z = 3\n");
    // All three spellings must lead to conf.lc. The source conf.lua has the same length, so the
    // comparison of the contents, not the count of 6, shows which file was opened.
    for (const char* name : {"conf.lua", "conf", "conf.lc"}) {
        FileReader* r = FileReader::OpenCompiledScript(dir.file(name).c_str());
        ASSERT_NE(r, nullptr) << name;
        char buf[16];
        // nothing of the chunk was consumed by the check
        EXPECT_EQ(FileReader::Read(buf, r, sizeof buf), 6) << name;
        EXPECT_EQ(std::string(buf, 6), "x = 1\n");
        FileReader::Close(r);
    }
    FileReader* r = FileReader::OpenCompiledScript(dir.file("plain").c_str());
    ASSERT_NE(r, nullptr);
    FileReader::Close(r);
    WriteFile(dir.file("empty.lc"), "");
    // An empty script has no first byte to check and is accepted.
    r = FileReader::OpenCompiledScript(dir.file("empty.lua").c_str());
    ASSERT_NE(r, nullptr);
    FileReader::Close(r);
    EXPECT_EQ(FileReader::OpenCompiledScript(dir.file("none.lua").c_str()), nullptr);
    EXPECT_EQ(FileReader::OpenCompiledScript(nullptr), nullptr);
}

TEST(FileReader, CompiledScriptRefusesBytecode) {
    TempDir dir;
    // The lengths are given explicitly because the first case contains zero bytes, at which a
    // string built from a plain literal would end.
    const std::string cases[] = {
        std::string("\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00", 12),  // a bytecode header
        std::string("\x1bLua", 4),
        std::string("\x1b", 1),  // Lua's loader decides on the first byte alone
    };
    for (const std::string& bytes : cases) {
        WriteFile(dir.file("bc.lc"), bytes);
        EXPECT_EQ(FileReader::OpenCompiledScript(dir.file("bc.lua").c_str()), nullptr) << bytes.size();
    }
    // The escape byte stands at offset 3 here; only one at the very start makes a file bytecode.
    WriteFile(dir.file("text.lc"), "-- \x1bLua in a comment is text\n");
    FileReader* r = FileReader::OpenCompiledScript(dir.file("text.lua").c_str());
    EXPECT_NE(r, nullptr);
    FileReader::Close(r);
}

TEST(FileReader, CompiledScriptNameLengthIsBounded) {
    TempDir dir;
    // Builds a path of exactly `total` characters below the temp folder (two components).
    auto pathOfLength = [&](size_t total) {
        std::string p = dir.path() + "/";
        const std::string sub(100, 'd');
        p += sub + "/";
        // The name is split in two because Linux limits a single component to 255 characters.
        // total must exceed the length of the prefix, or the unsigned subtraction wraps.
        p += std::string(total - p.size(), 'n');
        return p;
    };
    const std::string p256 = pathOfLength(256);
    WriteFile(p256 + ".lc", "ok\n");  // 259 characters: fits with its terminator
    FileReader* r = FileReader::OpenCompiledScript(p256.c_str());
    ASSERT_NE(r, nullptr);
    FileReader::Close(r);
    r = FileReader::OpenCompiledScript((p256 + ".lua").substr(0, 259).c_str());  // ".lu" replaced
    ASSERT_NE(r, nullptr);
    FileReader::Close(r);

    // 260 characters: cut to 259 this would name the file above; it is refused instead.
    EXPECT_EQ(FileReader::OpenCompiledScript((p256 + ".lua").c_str()), nullptr);
    EXPECT_EQ(FileReader::OpenCompiledScript((pathOfLength(300) + ".lua").c_str()), nullptr);

    // 257 characters without an extension: the new name needs 261 bytes
    const std::string p257 = pathOfLength(257);
    // This file really exists, so the null that follows comes from the length limit and not from a
    // missing file.
    WriteFile(p257 + ".lc", "too long\n");
    EXPECT_EQ(FileReader::OpenCompiledScript(p257.c_str()), nullptr);
}

// ---- text reader -------------------------------------------------------------------------------

TEST(TextReader, LineEndings) {
    TempDir dir;
    using V = std::vector<std::string>;
    // Any run of CR and LF ends a line and empty lines are dropped, so the order of the two does
    // not matter. A semicolon makes a comment only at the start of a line; leading blanks are
    // kept.
    struct Case {
        std::string text;
        V lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "b"}},
        {"a\r\n\r\n\nb", {"a", "b"}},
        {"last", {"last"}},
        {"a\r\nlast", {"a", "last"}},
        {"; note\r\nx\r\n;y\n z\n", {"x", " z"}},
        {"\r\n\n\r", {}},
        {";only", {}},
        {"a b;c\r\n", {"a b;c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(LinesOf(dir, c.text), c.lines) << testing::PrintToString(c.text);
}

TEST(TextReader, OverlongLinesAreCut) {
    TempDir dir;
    const std::string l255(255, 'a');
    // The cut falls exactly between the b's and the c's, so any c in the result would mean that
    // the limit is off or that the tail came back as a line of its own.
    const std::string l300 = std::string(255, 'b') + std::string(45, 'c');
    auto lines = LinesOf(dir, l255 + "\r\n" + l300 + "\r\nnext\r\n" + l300);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], l255);
    EXPECT_EQ(lines[1], std::string(255, 'b'));
    EXPECT_EQ(lines[2], "next");
    EXPECT_EQ(lines[3], std::string(255, 'b'));
    // an over-long comment line stays a comment
    lines = LinesOf(dir, ";" + std::string(400, 'x') + "\nreal\n");
    EXPECT_EQ(lines, std::vector<std::string>{"real"});
}

TEST(TextReader, Tokens) {
    TempDir dir;
    struct Case {
        std::string line;
        // A false result means an empty token, not the end of the line: ",,x" yields false twice
        // before "x". In "a ,b" the blank already ends "a", so the comma adds an empty token.
        // Quotes protect commas and blanks and join with the text around them.
        std::vector<std::pair<std::string, bool>> tokens;  // each call's token and result
    } cases[] = {
        {"a, b", {{"a", true}, {"b", true}, {"", false}}},
        {"a ,b", {{"a", true}, {"", false}, {"b", true}, {"", false}}},
        {"\"x\",\"y z\"", {{"x", true}, {"y z", true}, {"", false}}},
        {"\"a,b\" c", {{"a,b", true}, {"c", true}}},
        {"\t one\t two ", {{"one", true}, {"two", true}, {"", false}}},
        {",,x", {{"", false}, {"", false}, {"x", true}}},
        {"ab\"c d\"ef", {{"abc def", true}}},
        {"\"\"", {{"", false}}},
        {std::string(200, 't') + " next", {{std::string(127, 't'), true}, {"next", true}}},
    };
    for (const Case& c : cases) {
        WriteFile(dir.file("t.txt"), c.line + "\r\n");
        TextReader r;
        ASSERT_TRUE(TextReader::Open(&r, dir.file("t.txt").c_str()));
        ASSERT_TRUE(TextReader::NextLine(&r));
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(TextReader::NextToken(&r), c.tokens[i].second) << c.line << " #" << i;
            EXPECT_EQ(std::string(r.token), c.tokens[i].first) << c.line << " #" << i;
        }
        EXPECT_FALSE(TextReader::NextToken(&r)) << c.line;  // the line is used up
        TextReader::Close(&r);
        EXPECT_EQ(r.text, nullptr);
    }
}

TEST(TextReader, NumberParsers) {
    TextReader r;
    auto set = [&](const char* t) {
        // The parsers look only at the token, so it is filled directly without a file. strncpy
        // writes no terminator when the text fills the space, hence the zero set afterwards.
        std::strncpy(r.token, t, TextReader::kTokenSize - 1);
        r.token[TextReader::kTokenSize - 1] = 0;
    };
    // TokenInt takes a letter as its distance from '0', so "ff" gives 54 * 10 + 54 = 594, but
    // stops at a comma. TokenHex stops at the x of "0xff" and gives 0. TokenIntOrHex skips what is
    // not a digit, so "7,5" gives 75 and "0x1g2" gives 0x12. Too many digits keep the low 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1.
    struct IntCase {
        const char* token;
        int32_t asInt, asHex, asIntOrHex;
    } ints[] = {
        {"12", 12, 0x12, 12},
        {"-12", -12, 0, -12},
        {"ff", ('f' - '0') * 10 + ('f' - '0'), 255, 0},
        {"0xff", ('x' - '0') * 100 + ('f' - '0') * 10 + ('f' - '0'), 0, 255},
        {"0x1F", ('x' - '0') * 100 + 1 * 10 + ('F' - '0'), 0, 31},
        {"-0x10", -(('x' - '0') * 100 + 10), 0, -16},
        {"0x1g2", ('x' - '0') * 1000 + 1 * 100 + ('g' - '0') * 10 + 2, 0, 0x12},
        {"", 0, 0, 0},
        {"7,5", 7, 7, 75},
        {"4294967297", 1, static_cast<int32_t>(0x94967297u), 1},  // wraps instead of overflowing
    };
    for (const IntCase& c : ints) {
        set(c.token);
        EXPECT_EQ(TextReader::TokenInt(&r), c.asInt) << c.token;
        EXPECT_EQ(TextReader::TokenHex(&r), c.asHex) << c.token;
        EXPECT_EQ(TextReader::TokenIntOrHex(&r), c.asIntOrHex) << c.token;
    }
    set("99999999999999999999999999");
    TextReader::TokenInt(&r);  // no trap on overflow
    TextReader::TokenIntOrHex(&r);
    set("0xffffffffffffffffffff");
    TextReader::TokenIntOrHex(&r);

    // There is no exponent form: characters that do not fit are skipped, so "1e3" reads as 13, and
    // a second point is ignored, so "1.2.5" reads as 1.25.
    struct FloatCase {
        const char* token;
        float value;
    } floats[] = {
        {"-0.25", -0.25f}, {"3.", 3.0f},    {"1.2.5", 1.25f}, {"1e3", 13.0f}, {"12.75", 12.75f},
        {".5", 0.5f},      {"-", 0.0f},     {"", 0.0f},       {"2a.b5", 2.5f}, {"100", 100.0f},
    };
    for (const FloatCase& c : floats) {
        set(c.token);
        EXPECT_FLOAT_EQ(TextReader::TokenFloat(&r), c.value) << c.token;
    }
    set(std::string(120, '9').c_str());
    // 120 nines are about 1e120, far beyond the largest float of about 3.4e38, and must end as
    // infinity.
    EXPECT_TRUE(std::isinf(TextReader::TokenFloat(&r)));
}

TEST(TextReader, ReopenAndCloseReset) {
    TempDir dir;
    WriteFile(dir.file("a.txt"), "one\r\ntwo\r\n");
    WriteFile(dir.file("b.txt"), "three\r\n");
    TextReader r;
    ASSERT_TRUE(TextReader::Open(&r, dir.file("a.txt").c_str()));
    ASSERT_TRUE(TextReader::NextLine(&r));
    EXPECT_STREQ(r.line, "one");
    // "two" is still unread in the first file; the next line must come from the new text.
    ASSERT_TRUE(TextReader::Open(&r, dir.file("b.txt").c_str()));  // the old text is freed
    ASSERT_TRUE(TextReader::NextLine(&r));
    EXPECT_STREQ(r.line, "three");
    EXPECT_FALSE(TextReader::Open(&r, dir.file("missing.txt").c_str()));
    // A failed Open also gives up the text that was loaded before, so the reader does not go on
    // with the old file.
    EXPECT_EQ(r.text, nullptr);
    EXPECT_FALSE(TextReader::NextLine(&r));
    EXPECT_FALSE(TextReader::NextToken(&r));
    TextReader::Close(&r);
    TextReader::Close(&r);  // twice is harmless
}
