#include "core/Random.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

int32_t gRandomSeed = 7;
int32_t gStreetListSeed = 7;

namespace {

// Just above 2^-24, so that the two largest draws round to exactly 1.0.
constexpr float kRandomScale = 0x1.000002p-24f;

// 1/2.2 in single precision rounded down, not to nearest: stored colours were made with it.
constexpr float kInverseGamma = 0.4545454383f;
constexpr float kGamma = 2.2f;

inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---- random numbers ----------------------------------------------------------------------------

int32_t NextRandom() { return NextRandomFrom(gRandomSeed); }

float RandomFloat() { return static_cast<float>(NextRandom()) * kRandomScale; }

void SeedRandomFrom(uint32_t milliseconds) {
    const int32_t n = static_cast<int32_t>(milliseconds & 63u) - 1;
    for (int32_t i = 0; i < n; ++i) gRandomSeed = AdvanceRandomSeed(gRandomSeed);
}

void SeedRandom() {
    // Milliseconds of the monotonic clock (time since boot on Linux), as the system tick count was;
    // the low bits are all that matter.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    SeedRandomFrom(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

// ---- colours -----------------------------------------------------------------------------------

void InitGammaTable() {
    const float step = 1.0f / 255.0f;
    for (int i = 0; i < 256; ++i) {
        const float level = static_cast<float>(i) * step;
        gGammaTable[i] = static_cast<float>(std::pow(static_cast<double>(level), static_cast<double>(kGamma)));
    }
}

void UnpackColorLinear(uint32_t colour, float out[4]) {
    out[0] = gGammaTable[(colour >> 16) & 255u];
    out[1] = gGammaTable[(colour >> 8) & 255u];
    out[2] = gGammaTable[colour & 255u];
    out[3] = 0.5f;
}

uint32_t PackColorGamma(const float rgb[3]) {
    uint32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        float v = static_cast<float>(std::pow(static_cast<double>(rgb[i]), static_cast<double>(kInverseGamma))) * 255.0f;
        if (!(v >= 0.0f)) v = 0.0f;  // negative components give NaN from pow
        if (v - 255.0f >= 0.0f) v = 255.0f;
        result |= static_cast<uint32_t>(v) << (16 - 8 * i);
    }
    return result;
}

// ---- sorting -----------------------------------------------------------------------------------

void HeapSortPairs(SortPairInt* items, int32_t count) {
    if (items == nullptr || count < 2) return;
    // Build: each parent sinks below its larger child; the right child wins only when strictly larger.
    for (int32_t i = count / 2 - 1; i >= 0; --i) {
        const SortPairInt item = items[i];
        int32_t hole = i;
        for (;;) {
            int32_t child = 2 * hole + 1;
            if (child >= count) break;
            if (child + 1 < count && items[child + 1].key > items[child].key) ++child;
            if (!(item.key < items[child].key)) break;
            items[hole] = items[child];
            hole = child;
        }
        items[hole] = item;
    }
    // Sort: the root's hole runs to the bottom along the larger children, then the displaced last
    // pair climbs back up. Callers depend on where equal keys end up, so this order is fixed.
    for (int32_t k = count - 1; k >= 1; --k) {
        const SortPairInt taken = items[k];
        items[k] = items[0];
        int32_t hole = 0;
        for (;;) {
            int32_t child = 2 * hole + 1;
            if (child >= k) break;
            if (child + 1 < k && items[child + 1].key > items[child].key) ++child;
            items[hole] = items[child];
            hole = child;
        }
        while (hole > 0) {
            const int32_t parent = (hole - 1) / 2;
            if (!(items[parent].key < taken.key)) break;
            items[hole] = items[parent];
            hole = parent;
        }
        items[hole] = taken;
    }
}

namespace {

template <typename Pair>
void InsertionSortPairs(int32_t count, Pair* items) {
    if (items == nullptr || count < 2) return;
    for (int32_t i = 1; i < count; ++i) {
        const Pair item = items[i];
        int32_t j = i;
        while (j > 0 && items[j - 1].key > item.key) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

}  // namespace

void InsertionSortByInt(int32_t count, SortPairInt* items) { InsertionSortPairs(count, items); }

void InsertionSortByFloat(int32_t count, SortPairFloat* items) { InsertionSortPairs(count, items); }

void ShellSortByFloat(SortPairFloat* items, int32_t count) {
    if (items == nullptr || count < 2) return;
    for (int32_t h = count >> 1; h > 0; h >>= 1) {
        for (int32_t p = h; p < count; ++p) {
            if (!(items[p].key < items[p - h].key)) continue;
            const SortPairFloat item = items[p];
            int32_t j = p;
            while (j >= h && item.key < items[j - h].key) {
                items[j] = items[j - h];
                j -= h;
            }
            items[j] = item;
        }
    }
}

int CompareNamesNoCase(const void* a, const void* b) {
    const char* na = static_cast<const NameEntry*>(a)->name;
    const char* nb = static_cast<const NameEntry*>(b)->name;
    if (na == nullptr) na = "";
    if (nb == nullptr) nb = "";
    const auto* pa = reinterpret_cast<const unsigned char*>(na);
    const auto* pb = reinterpret_cast<const unsigned char*>(nb);
    for (;; ++pa, ++pb) {
        const int ca = FoldLower(*pa), cb = FoldLower(*pb);
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// ---- text --------------------------------------------------------------------------------------

void SetFileExtension(char* path, const char* ext, int capacity) {
    if (path == nullptr || ext == nullptr || capacity <= 0) return;
    const size_t len = strnlen(path, static_cast<size_t>(capacity));
    if (len == 0 || len >= static_cast<size_t>(capacity)) return;  // empty, or not terminated within capacity
    size_t stem = len;  // where the extension text starts (after the dot)
    bool hasDot = false;
    for (size_t i = len; i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.') {
            stem = i;
            hasDot = true;
            break;
        }
        // Host paths may reach here with '/' as well as the game's '\'.
        if (c == '\\' || c == '/') break;
    }
    const size_t extLen = std::strlen(ext);
    const size_t needed = stem + (hasDot ? 0 : 1) + extLen + 1;
    // A name that would not fit stays as it was rather than being cut into another name.
    if (needed > static_cast<size_t>(capacity)) return;
    if (!hasDot) path[stem++] = '.';
    std::memcpy(path + stem, ext, extLen + 1);
}

int32_t HexToInt(const char* text) {
    if (text == nullptr) return 0;
    uint32_t value = 0;
    for (; HexDigit(*text) >= 0; ++text) value = (value << 4) | static_cast<uint32_t>(HexDigit(*text));
    return static_cast<int32_t>(value);
}

char* FormatGuid(const Guid& guid, char* out) {
    std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1,
                  static_cast<unsigned>(guid.data2), static_cast<unsigned>(guid.data3),
                  static_cast<unsigned>(guid.data4[0]), static_cast<unsigned>(guid.data4[1]),
                  static_cast<unsigned>(guid.data4[2]), static_cast<unsigned>(guid.data4[3]),
                  static_cast<unsigned>(guid.data4[4]), static_cast<unsigned>(guid.data4[5]),
                  static_cast<unsigned>(guid.data4[6]), static_cast<unsigned>(guid.data4[7]));
    return out;
}

float gGammaTable[256];
