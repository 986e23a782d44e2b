/*
 * Writes a generated text table to a temporary file and times two ways of reading it back: parsed
 * line by line into tokens, and pulled in as small raw reads. The table is built before the timed
 * loop and its file is removed when the benchmark function ends. Opening and closing the reader
 * happen in every iteration and so count in the time. Both report throughput from the size of the
 * generated text.
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "core/FileLayer.h"

namespace {

// A table of the shape the car and scenery tables have: a name, integers, floats and a hex colour.
class TableFile {
public:
    explicit TableFile(int lines) {
        dir_ = benchsupport::TempFolder();
        path_ = dir_ + "/table.txt";
        std::string text;
        text.reserve(static_cast<size_t>(lines) * 64);
        char buf[160];
        for (int i = 0; i < lines; ++i) {
            if (i % 50 == 0) text += "; section comment\r\n";
            // Row 1 reads "Object 1", 7, 1.001, -1.01, 0x3779B1, 1.5. The colour product is
            // unsigned, so it wraps instead of overflowing, and the same line count gives the same
            // text on every run.
            std::snprintf(buf, sizeof buf, "\"Object %d\", %d, %d.%03d, -%d.%02d, 0x%06X, %d.5\r\n", i, i * 7, i % 1000,
                          i % 997, i % 313, i % 89, (i * 2654435761u) & 0xFFFFFF, i % 17);
            text += buf;
        }
        // Binary mode writes the \r\n endings unchanged, so the file's length agrees with bytes_.
        // If the file cannot be created, nothing is reported here; the benchmarks find out when
        // they open it.
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        bytes_ = static_cast<int64_t>(text.size());
    }
    ~TableFile() { unlink(path_.c_str()); }
    // The pointer belongs to path_ and is good only while this object lives.
    const char* path() const { return path_.c_str(); }
    int64_t bytes() const { return bytes_; }

private:
    std::string dir_;
    std::string path_;
    int64_t bytes_ = 0;
};

void BM_TextTable(benchmark::State& state) {
    TableFile file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TextReader reader;
        if (!TextReader::Open(&reader, file.path())) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t sum = 0;
        float fsum = 0;
        // The token calls follow the column order of the generated rows: name, integer, two
        // floats, hex colour, float. A change to the row format needs the same change here.
        while (TextReader::NextLine(&reader)) {
            TextReader::NextToken(&reader);  // name
            TextReader::NextToken(&reader);
            sum += TextReader::TokenInt(&reader);
            TextReader::NextToken(&reader);
            fsum += TextReader::TokenFloat(&reader);
            TextReader::NextToken(&reader);
            fsum += TextReader::TokenFloat(&reader);
            TextReader::NextToken(&reader);
            sum += TextReader::TokenIntOrHex(&reader);
            TextReader::NextToken(&reader);
            fsum += TextReader::TokenFloat(&reader);
        }
        TextReader::Close(&reader);
        // The sums exist to use every parsed number, and this keeps the compiler from dropping
        // them as unused.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fsum);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes());
}
BENCHMARK(BM_TextTable)->Arg(50000)->Unit(benchmark::kMillisecond);

// The binary loaders' pattern: many reads of a few bytes each through the 32 KB buffer.
void BM_FileReaderSmallReads(benchmark::State& state) {
    TableFile file(50000);
    for (auto _ : state) {
        FileReader* r = FileReader::Open(file.path());
        if (r == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        // v starts at zero so that two-byte reads leave its other bytes zero. It holds four bytes,
        // so the benchmark's argument must not be larger than 4.
        uint32_t v = 0, acc = 0;
        while (FileReader::Read(&v, r, static_cast<int32_t>(state.range(0))) > 0) acc += v;
        FileReader::Close(r);
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes());
}
BENCHMARK(BM_FileReaderSmallReads)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
