// The game's log as a test reads it: for the capture's life the log goes to a private file, the
// same way the game writes "Mirvalo.log", and the test reads that file's lines back.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Log.h"

namespace testsupport {

class LogCapture {
public:
    LogCapture() { LogOpenFile(path()); }
    ~LogCapture() { LogCloseFile(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines logged (Info and above) since the capture began, oldest first, without
    // the time stamp: "[error] world: ...".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const std::string text = ReadFile(path());
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const size_t level = line.find('[');
            lines.push_back(level == std::string::npos ? line : line.substr(level));
            at = end + 1;
        }
        return lines;
    }
    // True when a logged line holds the text.
    bool Mentions(const std::string& text) const {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::string path() const { return dir_.file("test.log"); }
    TempDir dir_;
};

}  // namespace testsupport
