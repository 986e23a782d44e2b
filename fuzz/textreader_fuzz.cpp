// Feeds arbitrary bytes through the text-table reader: every line, every token, every number parser;
// and through the binary reader in uneven chunks.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "core/FileLayer.h"

// Stores the input under two names and reads it back three ways: as lines and tokens, as binary
// blocks with skips between them, and as a compiled script. Each reader is closed before the next
// one opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string tableFile = fuzzsupport::WriteInput("table.txt", data, size);
    const std::string scriptFile = fuzzsupport::WriteInput("chunk.lc", data, size);
    if (tableFile.empty() || scriptFile.empty()) return 0;

    TextReader reader;
    if (TextReader::Open(&reader, tableFile.c_str())) {
        volatile int64_t sink = 0;
        while (TextReader::NextLine(&reader)) {
            // The bound ends the loop even if tokens kept coming without the cursor moving.
            for (int i = 0; i < TextReader::kLineSize; ++i) {
                const bool got = TextReader::NextToken(&reader);
                sink = sink + TextReader::TokenInt(&reader) + TextReader::TokenHex(&reader) +
                       TextReader::TokenIntOrHex(&reader);
                const float f = TextReader::TokenFloat(&reader);
                sink = sink + (f == f ? 1 : 0);
                // A missing token alone does not end the line; the cursor must also stand on the
                // terminating zero.
                if (!got && *reader.tokenCursor == 0) break;
            }
        }
        TextReader::Close(&reader);
    }

    if (FileReader* f = FileReader::Open(tableFile.c_str())) {
        uint8_t buf[4096];
        // A first byte of 10 gives 171, then 171 * 3 % 5000 + 1 = 514. The size never becomes 0,
        // so a read of 0 bytes cannot come from an empty request.
        int32_t chunk = size > 0 ? data[0] * 17 + 1 : 1;
        while (FileReader::Read(buf, f, chunk > 4096 ? 4096 : chunk) > 0) {
            FileReader::Skip(f, chunk & 255);
            chunk = chunk * 3 % 5000 + 1;
        }
        FileReader::Close(f);
    }
    if (FileReader* f = FileReader::OpenCompiledScript((fuzzsupport::TempFolder() + "/chunk.lua").c_str())) {
        uint8_t buf[64];
        FileReader::Read(buf, f, sizeof buf);
        FileReader::Close(f);
    }
    return 0;
}
