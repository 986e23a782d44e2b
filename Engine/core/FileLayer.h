// The game's own data files are read through FileReader (buffered, sequential, one file at a time
// per thread) and TextReader (whole text file in memory, handed out line by line and token by token).
// Open returns the calling thread's own record (a still-open file of that thread is closed first);
// the pointer belongs to that thread. OpenCompiledScript reads "name.lc" as Lua source and refuses
// bytecode. TextReader lines end at CR, LF or CR LF, the last line counts without an end, and lines
// and tokens longer than their buffers are cut (the rest of the line or token is passed over).
#pragma once

#include <cstdint>
#include <string>

struct FileReader {
    static constexpr int32_t kBufferSize = 32768;
    static constexpr int32_t kRefillGranule = 2048;

    int handle = -1;
    int32_t fileSize = 0;
    int32_t bytesToDeliver = 0;
    int32_t bytesInFile = 0;
    uint8_t* buffer = nullptr;
    int32_t bufferPos = 0;
    int32_t bufferFill = 0;
    uint8_t failed = 0;
    int32_t delivered = 0;
    int32_t refills = 0;  // number of reads from the file since the open (diagnostics and tests)

    static FileReader* Open(const char* path);
    static FileReader* OpenCompiledScript(const char* path);
    static int32_t Read(void* destination, FileReader* reader, int32_t count);
    static int32_t Skip(FileReader* reader, int32_t count);
    static void Close(FileReader* reader);
};

void SetBaseDirectory();

// Whether a game path built from data or script text passes the path gate and names a readable file,
// or an existing folder.
bool GameFileReadable(const char* gamePath);
bool GameFolderExists(const char* gamePath);
const char* GetBaseDirectory();

constexpr uint32_t kUserDataFolderSize = 260;
// Copies the per-machine data folder (no trailing separator; the current folder when there is none)
// into buffer of size bytes. The folder is looked up once per run.
void GetUserDataFolder(uint32_t size, char* buffer);
// Why the per-user folder is not used (the data folder then takes the settings); empty when it is.
const std::string& UserDataFolderProblem();

struct TextReader {
    static constexpr int kLineSize = 256;
    static constexpr int kTokenSize = 128;

    char* text = nullptr;
    char* lineCursor = &empty;
    char empty = 0;
    char* tokenCursor = &empty;
    char line[kLineSize] = {};
    char token[kTokenSize] = {};

    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();

    static bool Open(TextReader* reader, const char* path);
    static void Close(TextReader* reader);
    static bool NextLine(TextReader* reader);
    static bool NextToken(TextReader* reader);
    static int32_t TokenInt(const TextReader* reader);
    static int32_t TokenHex(const TextReader* reader);
    static int32_t TokenIntOrHex(const TextReader* reader);
    static float TokenFloat(const TextReader* reader);
};
