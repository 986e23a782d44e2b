// Feeds arbitrary bytes through the text-table reader: every line, every token, every number parser;
// and through the binary reader in uneven chunks.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "shell/FileLayer.h"

namespace {

std::string gDir;
std::string gFile;
std::string gScript;

void RemoveTemp() {
    unlink(gFile.c_str());
    unlink(gScript.c_str());
    rmdir(gDir.c_str());
}

bool WriteAll(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gDir.empty()) {
        char tmpl[] = "/tmp/mirvalo-fuzz.XXXXXX";
        if (mkdtemp(tmpl) == nullptr) return 0;
        gDir = tmpl;
        gFile = gDir + "/table.txt";
        gScript = gDir + "/chunk.lc";
        atexit(RemoveTemp);
    }
    if (!WriteAll(gFile, data, size) || !WriteAll(gScript, data, size)) return 0;

    TextReader reader;
    if (TextReader::Open(&reader, gFile.c_str())) {
        volatile int64_t sink = 0;
        while (TextReader::NextLine(&reader)) {
            for (int i = 0; i < TextReader::kLineSize; ++i) {
                const bool got = TextReader::NextToken(&reader);
                sink = sink + TextReader::TokenInt(&reader) + TextReader::TokenHex(&reader) +
                       TextReader::TokenIntOrHex(&reader);
                const float f = TextReader::TokenFloat(&reader);
                sink = sink + (f == f ? 1 : 0);
                if (!got && *reader.tokenCursor == 0) break;
            }
        }
        TextReader::Close(&reader);
    }

    if (FileReader* f = FileReader::Open(gFile.c_str())) {
        uint8_t buf[4096];
        int32_t chunk = size > 0 ? data[0] * 17 + 1 : 1;
        while (FileReader::Read(buf, f, chunk > 4096 ? 4096 : chunk) > 0) {
            FileReader::Skip(f, chunk & 255);
            chunk = chunk * 3 % 5000 + 1;
        }
        FileReader::Close(f);
    }
    if (FileReader* f = FileReader::OpenCompiledScript((gDir + "/chunk.lua").c_str())) {
        uint8_t buf[64];
        FileReader::Read(buf, f, sizeof buf);
        FileReader::Close(f);
    }
    return 0;
}
