#include "Platform/win/Profile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/win/Paths.h"

namespace Platform {
namespace {

// Reads and writes of one process are serialised, so a write never interleaves with another
// write's read-modify-rename of the same file.
std::mutex gProfileLock;

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Line {
    std::string text;  // without its line end
};

// The file as lines, keeping everything so a write can put back what it did not change.
struct IniFile {
    std::vector<Line> lines;
    std::string eol = "\n";
    bool finalEol = true;
};

void Parse(const std::string& data, IniFile& f) {
    f.lines.clear();
    if (data.find("\r\n") != std::string::npos) f.eol = "\r\n";
    size_t i = 0;
    while (i < data.size()) {
        size_t j = i;
        while (j < data.size() && data[j] != '\r' && data[j] != '\n') ++j;
        f.lines.push_back({data.substr(i, j - i)});
        if (j < data.size() && data[j] == '\r') ++j;
        if (j < data.size() && data[j] == '\n') ++j;
        i = j;
    }
    f.finalEol = data.empty() || data.back() == '\n' || data.back() == '\r';
}

// Section name when the line is a section header.
bool SectionOf(std::string_view line, std::string_view& name) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Key and value when the line is a key line.
bool KeyOf(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Index of the section header line, -1 when absent.
int FindSection(const IniFile& f, std::string_view section) {
    for (size_t i = 0; i < f.lines.size(); ++i) {
        std::string_view name;
        if (SectionOf(f.lines[i].text, name) && EqualNoCase(name, section)) return static_cast<int>(i);
    }
    return -1;
}

// One past the last line of the section starting at header.
int SectionEnd(const IniFile& f, int header) {
    size_t i = static_cast<size_t>(header) + 1;
    std::string_view name;
    while (i < f.lines.size() && !SectionOf(f.lines[i].text, name)) ++i;
    return static_cast<int>(i);
}

int FindKey(const IniFile& f, int header, std::string_view key) {
    int end = SectionEnd(f, header);
    for (int i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (KeyOf(f.lines[i].text, k, v) && EqualNoCase(k, key)) return i;
    }
    return -1;
}

// The parsed files, each kept while the file on disk is the same one (device, inode, size, times of
// change): a reader that asks for forty keys reads and parses its file once. A file that was refused
// (too large, not a regular file, unreadable) is kept as refused, so it is reported once and every
// lookup gives its default at once. Guarded by gProfileLock.
struct CachedIni {
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool usable = false;
    IniFile file;
};
constexpr size_t kIniCacheEntries = 8;
std::vector<CachedIni> gIniCache;

bool SameFile(const CachedIni& c, const struct stat& st) {
    return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
           c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec &&
           c.changed.tv_sec == st.st_ctim.tv_sec && c.changed.tv_nsec == st.st_ctim.tv_nsec;
}

void ForgetParsed(const std::string& host) {
    for (size_t i = 0; i < gIniCache.size(); ++i) {
        if (gIniCache[i].host == host) {
            gIniCache.erase(gIniCache.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// The file parsed, or null when it is missing or refused.
const IniFile* ParsedFile(const char* path) {
    const std::string host = ResolvePath(path);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        ForgetParsed(host);
        return nullptr;
    }
    for (const CachedIni& c : gIniCache) {
        if (c.host == host && SameFile(c, st)) return c.usable ? &c.file : nullptr;
    }
    ForgetParsed(host);
    if (gIniCache.size() >= kIniCacheEntries) gIniCache.erase(gIniCache.begin());
    CachedIni c;
    c.host = host;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    c.size = st.st_size;
    c.modified = st.st_mtim;
    c.changed = st.st_ctim;
    std::string data;
    if (!S_ISREG(st.st_mode)) {
        ReportDiagnostic("%s: not a regular file, its settings are not read", host.c_str());
    } else if (ReadWholeFile(path, data)) {
        Parse(data, c.file);
        c.usable = true;
    } else if (errno != EFBIG) {  // a file too large was reported by the reader
        ReportDiagnostic("%s: cannot be read (%s), its settings are not read", host.c_str(), std::strerror(errno));
    }
    gIniCache.push_back(std::move(c));
    return gIniCache.back().usable ? &gIniCache.back().file : nullptr;
}

bool Lookup(const char* section, const char* key, const char* path, std::string& value) {
    if (!section || !key || !path) return false;
    const IniFile* parsed = ParsedFile(path);
    if (!parsed) return false;
    const IniFile& f = *parsed;
    int header = FindSection(f, section);
    if (header < 0) return false;
    int line = FindKey(f, header, key);
    if (line < 0) return false;
    std::string_view k, v;
    KeyOf(f.lines[line].text, k, v);
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
    value.assign(v);
    return true;
}

}  // namespace

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    std::string value;
    {
        std::lock_guard<std::mutex> lock(gProfileLock);
        if (!Lookup(section, key, path, value) || value.empty()) return defaultValue;
    }
    // Leading blanks, an optional sign and decimal digits; anything else ends the number.
    const char* p = value.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(v);
}

uint32_t ProfileGetString(const char* section, const char* key, const char* defaultValue, char* out, uint32_t size,
                          const char* path) {
    if (!out || size == 0) return 0;
    std::string value;
    bool found;
    {
        std::lock_guard<std::mutex> lock(gProfileLock);
        found = Lookup(section, key, path, value);
    }
    if (!found) value = defaultValue ? std::string(Trim(defaultValue)) : std::string();
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(out, value.data(), n);
    out[n] = 0;
    return static_cast<uint32_t>(n);
}

uint32_t ProfileGetSectionNames(char* out, uint32_t size, const char* path) {
    if (!out || size < 2) {
        if (out && size == 1) out[0] = 0;
        return 0;
    }
    out[0] = out[1] = 0;
    if (!path) return 0;
    IniFile f;
    {
        std::lock_guard<std::mutex> lock(gProfileLock);
        const IniFile* parsed = ParsedFile(path);
        if (!parsed) return 0;
        f = *parsed;
    }
    uint32_t used = 0;
    for (const Line& line : f.lines) {
        std::string_view name;
        if (!SectionOf(line.text, name) || name.empty()) continue;  // an empty name would end the list
        // Room for the name, its zero and the list's final zero.
        if (used + name.size() + 2 > size) break;
        std::memcpy(out + used, name.data(), name.size());
        used += static_cast<uint32_t>(name.size());
        out[used++] = 0;
    }
    out[used] = 0;
    return used;
}

namespace {

// One write into the parsed file; false when it changes nothing that needs writing.
bool ApplyWrite(IniFile& f, const char* section, const char* key, const char* value) {
    int header = FindSection(f, section);
    if (!key) {
        if (header < 0) return false;
        f.lines.erase(f.lines.begin() + header, f.lines.begin() + SectionEnd(f, header));
    } else if (header < 0) {
        if (!value) return false;
        if (!f.lines.empty() && !Trim(f.lines.back().text).empty()) f.lines.push_back({""});
        f.lines.push_back({"[" + std::string(section) + "]"});
        f.lines.push_back({std::string(key) + "=" + value});
    } else {
        int line = FindKey(f, header, key);
        if (line >= 0) {
            if (value) {
                std::string_view k, v;
                KeyOf(f.lines[line].text, k, v);
                f.lines[line].text = std::string(k) + "=" + value;
            } else {
                f.lines.erase(f.lines.begin() + line);
            }
        } else if (value) {
            // After the section's last non-blank line, so blank separators stay between sections.
            int at = SectionEnd(f, header);
            while (at > header + 1 && Trim(f.lines[at - 1].text).empty()) --at;
            f.lines.insert(f.lines.begin() + at, {std::string(key) + "=" + value});
        }
    }
    return true;
}

bool WriteBack(const IniFile& f, const char* path) {
    std::string outText;
    for (size_t i = 0; i < f.lines.size(); ++i) {
        outText += f.lines[i].text;
        if (i + 1 < f.lines.size() || f.finalEol) outText += f.eol;
    }
    if (WriteFileAtomic(path, outText)) return true;
    // The callers go on with the values they hold; a full disk or a folder without the right to write
    // is said once here for every settings file.
    ReportDiagnostic("%s: cannot be written (%s); the file keeps what it held", ResolvePath(path).c_str(),
                     std::strerror(errno));
    return false;
}

}  // namespace

bool ProfileWriteString(const char* section, const char* key, const char* value, const char* path) {
    const ProfileEntry entry{key, value};
    return ProfileWriteStrings(section, &entry, 1, path);
}

bool ProfileWriteStrings(const char* section, const ProfileEntry* entries, uint32_t count, const char* path) {
    if (!section || !path || (count > 0 && !entries)) return false;
    std::lock_guard<std::mutex> lock(gProfileLock);
    std::string data;
    // A missing file starts empty; one that is there but cannot be read (too large, not a file) is
    // not replaced by a file holding only this write.
    if (!ReadWholeFile(path, data) && errno != ENOENT) return false;
    IniFile f;
    Parse(data, f);
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) changed = ApplyWrite(f, section, entries[i].key, entries[i].value) || changed;
    if (!changed) return true;
    ForgetParsed(ResolvePath(path));
    return WriteBack(f, path);
}

}  // namespace Platform
