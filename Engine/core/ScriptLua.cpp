/*
 * Runs Lua chunks under an instruction budget, a wall-clock deadline and a memory cap, and
 * converts numbers between Lua and the engine. NewScriptState builds a state with a reduced
 * library set, LoadScriptChunk leaves a compiled function on the stack and ScriptPCall runs it,
 * refilling the budget at the outermost call. One ScriptStateInfo per state holds the limits; the
 * allocator, the count hook and the library replacements written in C reach it through InfoOf.
 * Running out of budget or time raises the same Lua error, which ScriptPCall logs and turns into a
 * false result. CloseScriptState must come last, because the allocator uses the info until the
 * state is gone.
 */
#include "core/ScriptLua.h"

#include <charconv>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include <string.h>  // memmem

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/Log.h"
#include "core/NumberConvert.h"

namespace {

constexpr int kHookStep = 1000;  // instructions between two budget checks
constexpr char kBytecodeSignature[] = "\x1bLua";
constexpr int kMatchMaxCaptures = 32;
// Nesting of the pattern matcher's recursion; each level is a small C frame.
constexpr int kMatchMaxDepth = 200;
// Matcher steps between two looks at the clock.
constexpr int64_t kMatchClockEvery = 4096;

using Clock = std::chrono::steady_clock;

// Kept as the allocator's user data, so every coroutine of the state finds it.
struct ScriptStateInfo {
    // Units left for the current outermost call. Lua instructions and work done in C both draw on
    // it, and a negative value means exhausted until ScriptPCall refills it.
    int64_t remaining = kScriptInstructionBudget;
    // How many ScriptPCall calls are nested at the moment. The budget and deadline are renewed
    // only when this is 0, so a call made from inside a running script shares what its caller has
    // left.
    int32_t callDepth = 0;
    // Meaningful while callDepth is above 0; between calls it still holds the previous call's
    // time.
    Clock::time_point deadline{};
    // Sum of the block sizes Lua currently holds, kept by ScriptAlloc and compared with cap.
    size_t bytes = 0;
    size_t cap = kScriptMemoryCap;
    // The cap holds while the script runs or compiles; the engine's own pushes in between are
    // outside any protected call, where a refused allocation would end the program.
    int32_t capActive = 0;
    // Taken from the first named chunk loaded into the state and kept from then on; ScriptPCall
    // puts it in its warnings.
    std::string name;
};

// Lua's allocator for the state: a newSize of 0 frees, anything else allocates or resizes. A null
// return for a growing block makes Lua raise its out-of-memory error, so the cap reaches the
// script as an ordinary failed call.
void* ScriptAlloc(void* ud, void* block, size_t oldSize, size_t newSize) {
    ScriptStateInfo* info = static_cast<ScriptStateInfo*>(ud);
    if (!block) oldSize = 0;
    if (newSize == 0) {
        std::free(block);
        // Held at zero, since the unsigned count would otherwise wrap to a huge value and make the
        // cap refuse every later growth.
        info->bytes -= oldSize < info->bytes ? oldSize : info->bytes;
        return nullptr;
    }
    // Growth alone is refused. With 900 bytes in use and a cap of 1000, resizing a block from 100
    // to 200 gives exactly 1000 and passes, while 100 to 250 gives 1050 and is refused.
    if (newSize > oldSize && info->capActive > 0 && info->bytes - oldSize + newSize > info->cap) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (!grown) {
        // Lua counts on a shrink never failing.
        if (newSize <= oldSize) return block;
        return nullptr;
    }
    info->bytes = info->bytes - oldSize + newSize;
    return grown;
}

// Compares the allocator before casting, because the user data of a state made with another
// allocator is some other type. Callers have to handle the null this returns.
ScriptStateInfo* InfoOf(lua_State* L) {
    void* ud = nullptr;
    const lua_Alloc alloc = lua_getallocf(L, &ud);
    return alloc == ScriptAlloc ? static_cast<ScriptStateInfo*>(ud) : nullptr;
}

// The depth test comes first so that a deadline left from an earlier call is not applied to work
// done between calls, such as compiling.
bool PastDeadline(const ScriptStateInfo* info) { return info->callDepth > 0 && Clock::now() > info->deadline; }

void BudgetHook(lua_State* L, lua_Debug*) {
    ScriptStateInfo* info = InfoOf(L);
    if (!info) return;
    const int step = lua_gethookcount(L);
    // Charges the interval this thread really ran at: kHookStep normally, 1 once the thread has
    // been put on the failing pace.
    info->remaining -= step;
    // Lateness is turned into an exhausted budget, so later checks fail as well without reading
    // the clock again.
    if (info->remaining >= 0 && PastDeadline(info)) info->remaining = -1;
    if (info->remaining < 0) {
        // From now on every instruction of this thread fails: a script that catches the error with
        // pcall gets it again at its next instruction, so each level of pcall can catch it only once
        // and the error reaches the engine.
        if (step != 1) lua_sethook(L, BudgetHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "%s", kScriptBudgetError);
    }
    // A coroutine left at the failing pace by an earlier call goes back to the normal one.
    if (step != kHookStep) lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
}

// Work done in C on the script's behalf (pattern matching, copying) is paid from the same budget.
void ChargeWork(lua_State* L, ScriptStateInfo* info, int64_t units) {
    if (!info) return;
    const int64_t before = info->remaining;
    info->remaining -= units;
    // The clock is read when the counter crosses a multiple of kMatchClockEvery, not on each
    // charge. Going from 8193 to 8192 leaves the quotient at 2 and skips it; going from 8192 to
    // 8191 drops it to 1 and looks.
    if (info->remaining < 0 ||
        (before / kMatchClockEvery != info->remaining / kMatchClockEvery && PastDeadline(info))) {
        // Stored even when time ran out with units left, so a script that catches this error with
        // pcall meets it again at the next hook or charge.
        info->remaining = -1;
        luaL_error(L, "%s", kScriptBudgetError);
    }
}

// A script number used as a position or count: truncated and held to +-2^40, far beyond any string
// or table the memory cap allows, so that the arithmetic that follows cannot overflow.
int64_t ArgPosition(lua_State* L, int arg, int64_t fallback) {
    if (lua_isnoneornil(L, arg)) return fallback;
    const double v = luaL_checknumber(L, arg);
    constexpr double kLimit = 1099511627776.0;
    // Converting NaN to an integer is undefined in C++, so it is answered before the cast.
    if (std::isnan(v)) return 0;
    if (v > kLimit) return static_cast<int64_t>(kLimit);
    if (v < -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(v);
}

// ---- bounded library functions -------------------------------------------------------------

int BoundedUnpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int64_t first = ArgPosition(L, 2, 1);
    const int64_t last = ArgPosition(L, 3, static_cast<int64_t>(lua_objlen(L, 1)));
    if (first > last) return 0;
    const int64_t n = last - first + 1;
    // Both tests precede the pushes: lua_rawgeti does not grow the stack itself, so the room for n
    // values must exist first.
    if (n > kScriptMaxUnpack || !lua_checkstack(L, static_cast<int>(n))) return luaL_error(L, "too many results to unpack");
    for (int64_t i = first; i <= last; ++i) lua_rawgeti(L, 1, static_cast<int>(i));
    return static_cast<int>(n);
}

int BoundedRep(lua_State* L) {
    size_t length = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const int64_t n = ArgPosition(L, 2, 0);
    if (n <= 0 || length == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // Dividing the limit avoids computing length * n, which could overflow. With a limit of 1000
    // and 3 bytes of text, n may be up to 333. The early return above keeps length from being zero
    // here.
    if (static_cast<uint64_t>(n) > kScriptMaxRepBytes / length) return luaL_error(L, "resulting string too large");
    // Paid before copying, at one unit per 64 bytes, so an exhausted budget raises the error
    // without building the string.
    ChargeWork(L, InfoOf(L), static_cast<int64_t>(length) * n / 64);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int64_t i = 0; i < n; ++i) luaL_addlstring(&b, s, length);
    luaL_pushresult(&b);
    return 1;
}

// xpcall whose handler runs after the failed call has unwound, as an ordinary call: the interpreter
// runs a handler of an error raised by the budget check with the check switched off.
int BudgetedXpcall(lua_State* L) {
    luaL_checkany(L, 2);
    // Fixes the layout for what follows: function at 1, handler at 2, and the results of the call
    // from 3 upwards.
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, LUA_MULTRET, 0) == 0) {
        lua_pushboolean(L, 1);
        // Slides true beneath the results. With three results the top is then 6, and 6 - 2 = 4
        // values go back: true and the three.
        lua_insert(L, 3);
        return lua_gettop(L) - 2;
    }
    // The stack holds function, handler, error; the handler's copy is moved below the error to
    // become a call with one argument. The call is unprotected, so an error in the handler passes
    // on to the caller of xpcall.
    lua_pushvalue(L, 2);
    lua_insert(L, -2);
    lua_call(L, 1, 1);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// ---- the pattern functions, with their work counted ---------------------------------------
// The matching rules are Lua's own; the matcher is re-done here because the interpreter's one
// neither counts its steps (a backtracking pattern runs for hours) nor limits its recursion (a long
// pattern overflows the C stack). Every frame here is plain data: Lua errors unwind by longjmp.

constexpr char kEsc = '%';
constexpr const char* kSpecials = "^$*+?.([%-";
// Markers stored in a capture's len field; being negative, they cannot be confused with a real
// length.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;

// State of one search. The pointers refer to strings owned by Lua, so the subject and pattern must
// stay on the stack or in upvalues while it is in use. Capture entries at or above level are
// leftovers and must not be read.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    ScriptStateInfo* info;
    int level;
    // Match calls currently nested. A failed try comes back to its starting depth, and the search
    // loops also reset it before each new start position.
    int depth;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMatchMaxCaptures];
};

const char* DoMatch(MatchState* ms, const char* s, const char* p);

// Maps the digit of a back reference to an array index: '1' gives 0, while '0' gives -1 and is
// refused. A capture that is still open has no length yet and is refused too.
int CheckCaptureIndex(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// Finds the innermost open capture by searching backwards. In "((a)b)" the first ')' closes index
// 1; at the second, index 1 already has a length, so index 0 is chosen.
int CaptureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the position just after the single-character item at p, which is where a repetition
// suffix would stand: two bytes on for "%a", past the ']' for a set, one byte on otherwise.
const char* ClassEnd(MatchState* ms, const char* p) {
    const char c = *p++;
    if (c == kEsc) {
        if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (p < ms->patEnd && *p == '^') p++;
        do {  // the first character of a set may be ']'
            if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            const char d = *p++;
            // The character after '%' is skipped, so the "%]" in "[%]]" does not end the set.
            if (d == kEsc && p < ms->patEnd) p++;
        } while (p >= ms->patEnd || *p != ']');
        return p + 1;
    }
    return p;
}

// A lower-case class letter tests for the class and its upper-case form for the opposite, so 'd'
// accepts digits and 'D' everything else. A character that names no class stands for itself, which
// is how "%." matches a dot. c must be a byte value from 0 to 255, as the ctype functions require.
bool MatchClass(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = (c == 0); break;
        default: return cl == c;
    }
    return std::islower(cl) ? res : !res;
}

// p is the '[' of the set, ec its closing ']'.
bool MatchBracketClass(int c, const char* p, const char* ec) {
    // The answer given on a hit; a leading '^' flips it, and reaching the end of the set gives the
    // opposite.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            p++;
            if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // A range needs its upper end inside the set. "[a-c]" takes this branch, but in "[a-]"
            // the byte after '-' is the closing bracket, so 'a' and '-' are each compared
            // literally.
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// ep must be what ClassEnd returned for p, since ep - 1 is taken as the closing bracket of a set.
// The caller checks that a subject byte exists.
bool SingleMatch(int c, const char* p, const char* ep) {
    switch (*p) {
        case '.': return true;
        case kEsc: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return MatchBracketClass(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

// The counted way into DoMatch, used wherever the matcher may have to come back and try something
// else. It returns the end of the match or null. Plain characters are consumed in DoMatch's own
// loop and add no depth, so the limit concerns captures and repetitions.
const char* Match(MatchState* ms, const char* s, const char* p) {
    if (++ms->depth > kMatchMaxDepth) luaL_error(ms->L, "pattern too complex");
    const char* r = DoMatch(ms, s, p);
    ms->depth--;
    return r;
}

// Handles "%bxy", with p at the two delimiters. For "%b()" on "(a(b)c)d" the count runs 1, 2, 1, 0
// and the returned pointer is at 'd'.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (p + 1 >= ms->patEnd) luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const char b = *p, e = *(p + 1);
    int cont = 1;
    const char* start = s;
    while (++s < ms->srcEnd) {
        // The closing delimiter is tested first, so when both delimiters are the same character
        // the second one ends the match.
        if (*s == e) {
            if (--cont == 0) {
                ChargeWork(ms->L, ms->info, (s - start) / 16);
                return s + 1;
            }
        } else if (*s == b) {
            cont++;
        }
    }
    ChargeWork(ms->L, ms->info, (s - start) / 16);
    return nullptr;
}

// Greedy repetition: measures the longest run, then gives back one character at a time until the
// rest of the pattern fits. For "a*ab" on "aaab" the run is 3, the rest fails at 'b', and with i =
// 2 it matches.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*(s + i)), p, ep)) i++;
    ChargeWork(ms->L, ms->info, i / 16);
    // Zero is included, so the rest is also tried with no repetition at all.
    while (i >= 0) {
        const char* res = Match(ms, s + i, ep + 1);
        if (res) return res;
        i--;
    }
    return nullptr;
}

// Shortest repetition: tries the rest of the pattern first and takes one more character only when
// that fails. "a-b" on "aab" tries offsets 0, 1 and 2.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        const char* res = Match(ms, s, ep + 1);
        if (res) return res;
        if (s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMatchMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = Match(ms, s, p);
    // Undone on failure so that the next alternative sees the captures as they were before this
    // one.
    if (!res) ms->level--;
    return res;
}

const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    const int l = CaptureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    // Opened again on failure, because backtracking may close it elsewhere. For "(a*)a" on "aa"
    // the capture is first closed with length 2, the final 'a' fails, and it is closed again with
    // length 1.
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int l) {
    l = CheckCaptureIndex(ms, l);
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    ChargeWork(ms->L, ms->info, static_cast<int64_t>(len / 16));
    // The remaining length is compared first, which keeps memcmp inside the subject.
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Matches the pattern from p at subject position s and returns the end of the match, or null.
// Items with a single outcome advance s and p and loop; captures and repetitions hand the rest of
// the pattern to Match. Each round costs one unit, which is what bounds a heavily backtracking
// pattern.
const char* DoMatch(MatchState* ms, const char* s, const char* p) {
    for (;;) {
        ChargeWork(ms->L, ms->info, 1);
        if (p >= ms->patEnd) return s;
        switch (*p) {
            case '(':
                if (p + 1 < ms->patEnd && *(p + 1) == ')') return StartCapture(ms, s, p + 2, kCapPosition);
                return StartCapture(ms, s, p + 1, kCapUnfinished);
            case ')': return EndCapture(ms, s, p + 1);
            case kEsc:
                if (p + 1 < ms->patEnd) {
                    const char next = *(p + 1);
                    if (next == 'b') {
                        s = MatchBalance(ms, s, p + 2);
                        if (!s) return nullptr;
                        // Skips '%', 'b' and the two delimiters.
                        p += 4;
                        continue;
                    }
                    if (next == 'f') {
                        p += 2;
                        if (p >= ms->patEnd || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char* ep = ClassEnd(ms, p);
                        // Positions before the start and after the end count as a zero byte, so a
                        // frontier can hold at either edge. "%f[%a]" matches where the previous
                        // byte is not a letter and the current one is, without consuming anything.
                        const int previous = (s == ms->srcInit) ? 0 : static_cast<unsigned char>(*(s - 1));
                        const int current = s < ms->srcEnd ? static_cast<unsigned char>(*s) : 0;
                        if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1)) return nullptr;
                        p = ep;
                        continue;
                    }
                    if (std::isdigit(static_cast<unsigned char>(next))) {
                        s = MatchCapture(ms, s, static_cast<unsigned char>(next));
                        if (!s) return nullptr;
                        p += 2;
                        continue;
                    }
                }
                break;
            case '$':
                // An anchor only as the last pattern character; elsewhere '$' falls through and is
                // matched as itself.
                if (p + 1 == ms->patEnd) return s == ms->srcEnd ? s : nullptr;
                break;
            default: break;
        }
        const char* ep = ClassEnd(ms, p);
        const bool m = s < ms->srcEnd && SingleMatch(static_cast<unsigned char>(*s), p, ep);
        // A zero byte stands for "no suffix" at the end of the pattern, leading to the default
        // case below.
        const char q = ep < ms->patEnd ? *ep : '\0';
        switch (q) {
            case '?': {
                if (m) {
                    const char* res = Match(ms, s + 1, ep + 1);
                    if (res) return res;
                }
                // Taking the character failed or was impossible, so the item is skipped and the
                // loop goes on with the rest.
                p = ep + 1;
                continue;
            }
            case '*': return MaxExpand(ms, s, p, ep);
            // One occurrence is required here; the remaining ones are then zero or more.
            case '+': return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
            case '-': return MinExpand(ms, s, p, ep);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// Pushes capture i. When the pattern has no captures, index 0 means the whole match from s to e. A
// position capture is pushed as a number counted from 1, and one left open, as in "(a", raises an
// error.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index");
        lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

// A null s, passed by find, means the whole match is not wanted as an extra value, because find
// has already pushed its positions.
int PushCaptures(MatchState* ms, const char* s, const char* e) {
    const int n = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; i++) PushOneCapture(ms, i, s, e);
    return n;
}

void StartMatchState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp > kScriptMaxPatternBytes) luaL_error(L, "pattern too long");
    ms->L = L;
    ms->info = InfoOf(L);
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->level = 0;
    ms->depth = 0;
}

// The start position of find and match: negative counts from the end, clamped into the subject.
size_t StartPosition(lua_State* L, int arg, size_t length) {
    int64_t init = ArgPosition(L, arg, 1);
    // For length 5, -2 becomes 4 here and offset 3 after the next line, which is the second
    // character from the end. A start of 10 is clamped to 5, the end, where an empty match is
    // still possible.
    if (init < 0) init += static_cast<int64_t>(length) + 1;
    init -= 1;
    if (init < 0) init = 0;
    if (init > static_cast<int64_t>(length)) init = static_cast<int64_t>(length);
    return static_cast<size_t>(init);
}

bool HasSpecials(const char* p, size_t lp) {
    // strchr also finds the terminator of kSpecials, so a zero byte in the pattern has to be
    // excluded explicitly.
    for (size_t i = 0; i < lp; ++i)
        if (std::strchr(kSpecials, p[i]) && p[i] != 0) return true;
    return false;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const size_t init = StartPosition(L, 3, ls);
    // With the plain flag, or when nothing in the pattern is special, a byte search gives the same
    // answer without the matcher.
    if (find && (lua_toboolean(L, 4) || !HasSpecials(p, lp))) {
        ChargeWork(L, InfoOf(L), static_cast<int64_t>(ls - init) / 16);
        // An empty pattern is found at once at the start position: find("abc", "") gives 1 and 0,
        // an end one before the start.
        const char* hit = lp == 0 ? s + init
                                  : static_cast<const char*>(memmem(s + init, ls - init, p, lp));
        if (hit) {
            lua_pushinteger(L, hit - s + 1);
            // The end is inclusive and counted from 1: "ll" in "hello" is hit at offset 2 and
            // gives 3 and 4.
            lua_pushinteger(L, hit - s + static_cast<ptrdiff_t>(lp));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    StartMatchState(&ms, L, s, ls, p, lp);
    const bool anchor = lp > 0 && *p == '^';
    if (anchor) p++;
    const char* s1 = s + init;
    // The loop's test compares before stepping, so the position just past the last character is
    // tried too. An anchored pattern gets a single try.
    do {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, s1, p);
        if (e) {
            if (find) {
                lua_pushinteger(L, s1 - s + 1);
                lua_pushinteger(L, e - s);
                return PushCaptures(&ms, nullptr, nullptr) + 2;
            }
            return PushCaptures(&ms, s1, e);
        }
    } while (s1++ < ms.srcEnd && !anchor);
    lua_pushnil(L);
    return 1;
}

int BoundedFind(lua_State* L) { return FindOrMatch(L, true); }
int BoundedMatch(lua_State* L) { return FindOrMatch(L, false); }

// One iteration of gmatch. The closure's upvalues hold the subject, the pattern and the offset to
// resume from. A leading '^' is not stripped here, so it matches a literal '^'.
int GmatchStep(lua_State* L) {
    size_t ls = 0, lp = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    MatchState ms;
    StartMatchState(&ms, L, s, ls, p, lp);
    const int64_t position = ArgPosition(L, lua_upvalueindex(3), 0);
    if (position < 0 || position > static_cast<int64_t>(ls)) return 0;
    for (const char* src = s + position; src <= ms.srcEnd; src++) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            ptrdiff_t next = e - s;
            // Without this step an empty match would repeat at the same offset forever. At the end
            // of the subject it puts the offset beyond the length, and the next call returns
            // nothing.
            if (e == src) next++;  // an empty match moves on by one
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    return 0;
}

int BoundedGmatch(lua_State* L) {
    size_t lp = 0;
    // Besides checking, this turns a number argument into a string in its stack slot, so the
    // closure below captures strings.
    luaL_checkstring(L, 1);
    luaL_checklstring(L, 2, &lp);
    if (lp > kScriptMaxPatternBytes) return luaL_error(L, "pattern too long");
    // The closure takes the top three values as its upvalues, so extra arguments are dropped
    // before the starting offset is pushed.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

// Appends the replacement string with its escapes resolved: "%0" is the whole match, "%1" to "%9"
// are captures, and '%' before any other character yields that character. A lone '%' at the end is
// dropped.
void AddReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l = 0;
    const char* news = lua_tolstring(ms->L, 3, &l);
    ChargeWork(ms->L, ms->info, static_cast<int64_t>(l) / 16);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEsc) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;
        if (i >= l) break;
        if (!std::isdigit(static_cast<unsigned char>(news[i]))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            // '1' maps to index 0, so in a pattern without captures "%1" also gives the whole
            // match.
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void AddReplacement(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: AddReplacementText(ms, b, s, e); return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = PushCaptures(ms, s, e);
            // Unprotected, so an error in the script's function leaves gsub altogether; its
            // instructions count against the same budget.
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            // The key is the first capture, or the whole match if there are none. lua_gettable
            // honours an __index metamethod.
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default: break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false keeps the original text
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int BoundedGsub(lua_State* L) {
    size_t srcl = 0, lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const int tr = lua_type(L, 3);
    // The default is the greatest possible number of matches: one at each character and an empty
    // one at the end, so 4 for "abc".
    const int64_t maxN = ArgPosition(L, 4, static_cast<int64_t>(srcl) + 1);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    MatchState ms;
    StartMatchState(&ms, L, src, srcl, p, lp);
    const bool anchor = lp > 0 && *p == '^';
    if (anchor) p++;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int64_t n = 0;
    while (n < maxN) {
        ms.level = 0;
        ms.depth = 0;
        const char* e = Match(&ms, src, p);
        if (e) {
            n++;
            AddReplacement(&ms, &b, src, e);
        }
        // A non-empty match moves past its text. Otherwise one character is copied and skipped,
        // which guarantees progress: replacing "" with "-" in "abc" gives "-a-b-c-" and a count of
        // 4.
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    return 2;
}

void ReplaceField(lua_State* L, const char* table, const char* name, lua_CFunction f) {
    lua_getglobal(L, table);
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Reached when an error is raised outside a protected call. Lua would end the program if this
// returned, so the message is logged first.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    LogError("script", "unprotected Lua error: %s", message ? message : "?");
    std::abort();
}

// loadstring(s [, name]) that refuses bytecode; the result convention of the original (nil and a
// message on failure) is kept.
int SafeLoadString(lua_State* L) {
    size_t size = 0;
    const char* s = luaL_checklstring(L, 1, &size);
    // Without a name the source text itself names the chunk, as in Lua's own loadstring.
    const char* name = luaL_optstring(L, 2, s);
    if (IsBytecodeChunk(s, size)) {
        lua_pushnil(L);
        lua_pushstring(L, "precompiled chunks are not loaded");
        return 2;
    }
    if (luaL_loadbuffer(L, s, size, name) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// load(func [, name]): the pieces are gathered first, so the signature test sees the chunk's start.
int SafeLoad(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1)) return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            // An empty piece ends the chunk just as nil does.
            break;
        }
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    // Handing the joined text to SafeLoadString applies the same signature test. Two results are
    // requested, so a success returns the function followed by nil.
    lua_pushcfunction(L, SafeLoadString);
    lua_insert(L, -2);
    lua_pushstring(L, name);
    lua_call(L, 2, 2);
    return 2;
}

// The open function is run through lua_call, because Lua 5.1 expects library openers to be called
// like Lua functions, with the library name as argument.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

void AppendTraceback(lua_State* L, std::string& out) {
    lua_Debug ar;
    out += "\nstack traceback:";
    // Level 0 is the handler itself.
    for (int level = 1; level < 24 && lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "Snl", &ar)) break;
        char line[320];
        // A function written in C has no current line and reports -1, so it takes the form without
        // a line number.
        if (ar.currentline > 0)
            std::snprintf(line, sizeof line, "\n\t%s:%d: in %s", ar.short_src, ar.currentline,
                          ar.name ? ar.name : (*ar.what == 'm' ? "main chunk" : "function"));
        else
            std::snprintf(line, sizeof line, "\n\t%s: in %s", ar.short_src, ar.name ? ar.name : "function");
        out += line;
    }
}

// lua_pcall runs this before the stack unwinds, which is why the frames of the failed call can
// still be listed.
int TracebackHandler(lua_State* L) {
    std::string text;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        text = lua_tostring(L, 1);
    else
        text = "(error object is not a string)";
    AppendTraceback(L, text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

}  // namespace

// Returns null when either allocation fails. The cap is not active yet, so opening the libraries
// is not refused by it. The replacements must follow the library openers, which would otherwise
// overwrite them.
lua_State* NewScriptState(size_t memoryCap) {
    ScriptStateInfo* info = new (std::nothrow) ScriptStateInfo;
    if (!info) return nullptr;
    info->cap = memoryCap;
    lua_State* L = lua_newstate(ScriptAlloc, info);
    if (!L) {
        delete info;
        return nullptr;
    }
    lua_atpanic(L, Panic);
    // The io, os, package and debug libraries are not opened; dofile and loadfile come with the
    // base library and are removed below.
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    const char* const removed[] = {"dofile", "loadfile", "newproxy"};
    for (const char* name : removed) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_pushcfunction(L, SafeLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, SafeLoadString);
    lua_setglobal(L, "loadstring");
    lua_pushcfunction(L, BoundedUnpack);
    lua_setglobal(L, "unpack");
    lua_pushcfunction(L, BudgetedXpcall);
    lua_setglobal(L, "xpcall");
    ReplaceField(L, LUA_STRLIBNAME, "rep", BoundedRep);
    ReplaceField(L, LUA_STRLIBNAME, "find", BoundedFind);
    ReplaceField(L, LUA_STRLIBNAME, "match", BoundedMatch);
    ReplaceField(L, LUA_STRLIBNAME, "gmatch", BoundedGmatch);
    ReplaceField(L, LUA_STRLIBNAME, "gfind", BoundedGmatch);
    ReplaceField(L, LUA_STRLIBNAME, "gsub", BoundedGsub);
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    // Set on the main thread after the setup, so the setup is not counted. In Lua 5.1 a new
    // coroutine copies the hook of the thread that creates it.
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
    return L;
}

void CloseScriptState(lua_State* L) {
    if (!L) return;
    // Fetched before closing and deleted after, since lua_close frees its blocks through
    // ScriptAlloc, which still updates this object.
    ScriptStateInfo* info = InfoOf(L);
    lua_close(L);
    delete info;
}

bool IsBytecodeChunk(const char* bytes, size_t size) {
    // Lua 5.1 treats any chunk whose first byte is ESC as binary, whatever follows.
    (void)kBytecodeSignature;
    return size > 0 && bytes && bytes[0] == kBytecodeSignature[0];
}

// On success the compiled function is left on top of the stack, ready for ScriptPCall; on failure
// the reason is logged and the stack is as before.
bool LoadScriptChunk(lua_State* L, const char* bytes, size_t size, const char* chunkName) {
    if (!L) return false;
    if (IsBytecodeChunk(bytes, size)) {
        LogWarning("script", "%s: precompiled chunk refused", chunkName ? chunkName : "?");
        return false;
    }
    ScriptStateInfo* info = InfoOf(L);
    // The leading '=' or '@' is Lua's marker for the kind of chunk name and is dropped:
    // "@mods/a.lua" is kept as "mods/a.lua".
    if (info && info->name.empty() && chunkName) info->name = chunkName[0] == '=' || chunkName[0] == '@' ? chunkName + 1 : chunkName;
    // luaL_loadbuffer reports an out-of-memory error as a status, so the cap can apply while it
    // compiles.
    if (info) ++info->capActive;
    const int status = luaL_loadbuffer(L, bytes ? bytes : "", bytes ? size : 0, chunkName ? chunkName : "?");
    if (info) --info->capActive;
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        LogWarning("script", "%s", message ? message : "chunk does not compile");
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Expects the function and then its nargs arguments on top of the stack and removes them. A
// success leaves nresults values, a failure leaves nothing, so callers must not pop after false.
bool ScriptPCall(lua_State* L, int nargs, int nresults, const char* context, bool traceback) {
    ScriptStateInfo* info = InfoOf(L);
    if (info && info->callDepth == 0) {
        info->remaining = kScriptInstructionBudget;
        info->deadline = Clock::now() + std::chrono::milliseconds(kScriptCallDeadlineMs);
        // Brings this thread back to the normal pace if an earlier call ended with a check at each
        // instruction.
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookStep);
    }
    // With the top at 5 and two arguments the function is at 3. The handler is inserted there,
    // moving the function to 4, and after the call it is removed from beneath any results.
    const int functionIndex = lua_gettop(L) - nargs;
    if (traceback) {
        lua_pushcfunction(L, TracebackHandler);
        lua_insert(L, functionIndex);
    }
    if (info) {
        ++info->callDepth;
        ++info->capActive;
    }
    const int status = lua_pcall(L, nargs, nresults, traceback ? functionIndex : 0);
    if (info) {
        // lua_pcall returns for failures too, so both counters come back down on either path.
        --info->callDepth;
        --info->capActive;
    }
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        const char* file = info ? info->name.c_str() : "";
        const char* what = context ? context : "script";
        // The line names the script's file, so that a player's log says which mod misbehaved.
        if (*file && std::strcmp(file, what) != 0)
            LogWarning("script", "%s: %s: %s", file, what, message ? message : "error");
        else
            LogWarning("script", "%s: %s", what, message ? message : "error");
        lua_pop(L, 1);
    }
    if (traceback) lua_remove(L, functionIndex);
    // What a failed call left behind goes now, while the cap still has room for the next call.
    if (status == LUA_ERRMEM) lua_gc(L, LUA_GCCOLLECT, 0);
    return status == 0;
}

namespace {

// Runs as a called function because the lookup can raise an error or start an __index metamethod;
// both then fall under ScriptPCall's protection and budget.
int GetFieldInCall(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

// For a non-null state one value is pushed in either case, nil on failure, so the caller can pop
// without looking at the result.
bool ScriptGetField(lua_State* L, int tableIndex, const char* key, const char* context) {
    if (!L) return false;
    // The pushes below would shift a relative index, so it is made absolute first: with the top at
    // 4, -1 becomes 4. Pseudo-indices such as the registry do not depend on the top and stay as
    // they are.
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) tableIndex = lua_gettop(L) + tableIndex + 1;
    lua_pushcfunction(L, GetFieldInCall);
    lua_pushvalue(L, tableIndex);
    lua_pushstring(L, key ? key : "");
    if (ScriptPCall(L, 2, 1, context)) return true;
    lua_pushnil(L);
    return false;
}

// Converting a double beyond float's range is undefined in C++, so such values, infinities
// included, become the largest finite float of the same sign, and NaN becomes 0.
float NarrowToFloat(double value) {
    if (std::isnan(value)) return 0.0f;
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::max();
    if (value < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

float ScriptToFloat(lua_State* L, int index) { return NarrowToFloat(lua_tonumber(L, index)); }

// A string that reads as a number is accepted, as lua_isnumber does. For any other non-number, out
// is left untouched.
bool ScriptToInteger(lua_State* L, int index, int32_t* out) {
    if (!lua_isnumber(L, index)) return false;
    return ToInt32Checked(lua_tonumber(L, index), out);
}

float ScriptCheckFloat(lua_State* L, int arg) { return NarrowToFloat(luaL_checknumber(L, arg)); }

int32_t ScriptCheckInteger(lua_State* L, int arg) {
    // Called for its error on a wrong type, so the message below is about the range alone.
    luaL_checknumber(L, arg);
    int32_t value = 0;
    if (!ScriptToInteger(L, arg, &value)) luaL_argerror(L, arg, "integer out of range");
    return value;
}

// Sends the float through its shortest decimal form so that scripts see the number as written:
// 0.1f arrives as 0.1, whereas a direct cast would give about 0.100000001.
void ScriptPushFloat(lua_State* L, float value) {
    if (!std::isfinite(value)) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return;
    }
    char text[32];
    // One byte of the buffer is held back for the terminator that strtod needs, because to_chars
    // does not write one.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
    *r.ptr = 0;
    lua_pushnumber(L, std::strtod(text, nullptr));
}

void ScriptPushInteger(lua_State* L, int32_t value) { lua_pushnumber(L, static_cast<lua_Number>(value)); }
