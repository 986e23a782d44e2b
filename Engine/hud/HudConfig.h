// The common reading of the HUD configuration files ("stdstuff\tachos\combi.lua", "stdstuff\event.lua",
// "stdstuff\info_top.lua" and their siblings). Each file is read once at start-up in a private,
// sandboxed Lua state (the level script's rules) from its ".lc" name only, and only values are taken
// from it: a run-time error keeps what the chunk assigned before it. Every lookup leaves the setting
// as it was when the key is missing or has the wrong type, so settings start at their built-in values.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Alignment words.
constexpr int32_t kHudAlignLeft = 0;
constexpr int32_t kHudAlignCenter = 1;
constexpr int32_t kHudAlignRight = 2;

constexpr float kDegreesToRadians = 0.017453292f;

class HudConfigReader {
public:
    // Opens the file under luaPath with its extension replaced by "lc" and runs it; Found() is false
    // (and no state exists) when it cannot be opened.
    explicit HudConfigReader(const char* luaPath);
    ~HudConfigReader();
    HudConfigReader(const HudConfigReader&) = delete;
    HudConfigReader& operator=(const HudConfigReader&) = delete;

    bool Found() const { return L_ != nullptr; }

    // Lookups go to the globals, or to the section entered last while it is open. A section is looked
    // up where lookups go, so sections nest. Entering a section that is not a table fails and leaves
    // lookups where they were.
    bool EnterSection(const char* name);
    void LeaveSection();
    // The global is a table.
    bool SectionExists(const char* name);

    // The value forms; each returns true when the value was taken.
    bool Number(const char* key, float& out);
    bool Count(const char* key, int32_t& out);
    bool Angle(const char* key, float& out);  // degrees in the file, radians stored
    // Elements 1..n of a table; each numeric element replaces its slot only.
    bool Numbers(const char* key, float* out, int n);
    // A table of up to count tables of n numbers (ScaleCoords, DigitsCoords); non-table entries are
    // skipped. Returns the number of leading entries that were tables.
    int NumberLists(const char* key, float* out, int count, int n);
    bool Colour(const char* key, uint32_t& out);
    bool Flag(const char* key, uint8_t& out);
    bool Align(const char* key, int32_t& out);
    // A string, or a number as its text, cut to size - 1 characters.
    bool Text(const char* key, char* out, size_t size);

    lua_State* State() const { return L_; }

private:
    bool Push(const char* key);  // pushes the value of key in the current scope
    lua_State* L_ = nullptr;
    int sectionDepth_ = 0;
};

// The element size rule: completes a width or a height that was not given from the other and the
// aspect of the reference rectangle {x0, y0, x1, y1}; with neither the height follows the width.
void CompleteElementSize(const float rect[4], bool widthGiven, bool heightGiven, float& width, float& height);

// Colour helpers shared by the gadgets: a configured colour with its alpha scaled by m / 256 (m =
// floor(a * 256 + 0.5)), and a blend of two colours per byte.
uint32_t HudScaleAlpha(uint32_t colour, uint32_t m);
uint32_t HudBlendColour(uint32_t c1, uint32_t c2, float f);
// White with alpha floor(a * 255 + 0.5).
uint32_t HudWhite(float a);
uint32_t HudAlpha256(float a);
