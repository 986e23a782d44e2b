/*
 * Checks the random generator, the gamma table with colour packing, the pair sorts and name
 * comparison, and the text helpers, all on fixed inputs. The generator is a single global seed
 * that each draw changes, so its tests set the seed themselves and SeedGuard puts the old value
 * back. The order of equal keys is part of what the sort tests compare: the insertion sorts are
 * held against std::stable_sort, the heap and Shell sorts against second implementations written
 * here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Random.h"

namespace {

// Constant-initialised, so this reads the value the program starts with, before any test draws.
const int32_t kSeedAtStart = gRandomSeed;

class SeedGuard {
public:
    SeedGuard() : saved_(gRandomSeed) {}
    ~SeedGuard() { gRandomSeed = saved_; }

private:
    int32_t saved_;
};

// Inverse of the odd multiplier modulo 2^32 (Newton's iteration doubles the good bits each step).
uint32_t InverseMultiplier() {
    uint32_t inv = 52137u;
    // The square of an odd number is 1 modulo 8, so the multiplier starts as its own inverse in
    // the low 3 bits. The rounds raise that to 6, 12, 24 and 48 bits, so 32 are reached by the
    // fourth. Unsigned wrap-around does the modulo.
    for (int i = 0; i < 5; ++i) inv *= 2u - 52137u * inv;
    return inv;
}

// A seed whose next NextRandom() returns `draw`.
int32_t SeedBeforeDraw(uint32_t draw) {
    // A draw is the advanced seed without its low 8 bits, so those can hold any value; 0x5A is a
    // filler. Multiplying by the inverse then undoes the one advance that NextRandom makes.
    const uint32_t after = (draw << 8) | 0x5Au;
    return static_cast<int32_t>(after * InverseMultiplier());
}

}  // namespace

// By hand: 7 * 52137 = 364959, and without the low 8 bits that is 1425. The next product wraps
// modulo 2^32 to 1847998199, which gives 7218742.
TEST(RandomGen, StartsAtSevenAndGivesKnownDraws) {
    SeedGuard guard;
    EXPECT_EQ(kSeedAtStart, 7);
    gRandomSeed = 7;
    EXPECT_EQ(NextRandom(), 1425);
    EXPECT_EQ(NextRandom(), 7218742);
    EXPECT_EQ(gRandomSeed, AdvanceRandomSeed(AdvanceRandomSeed(7)));
}

// The seed is a signed 32-bit value, so a shift that kept its sign would show up here as a
// negative draw.
TEST(RandomGen, DrawsStayInTwentyFourBits) {
    SeedGuard guard;
    gRandomSeed = 7;
    for (int i = 0; i < 100000; ++i) {
        const int32_t r = NextRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 0xFFFFFF);
    }
}

TEST(RandomGen, FloatEnds) {
    SeedGuard guard;
    ASSERT_EQ(InverseMultiplier() * 52137u, 1u);
    // The expected values fit a product of the draw and 5.96046519e-08f, the float nearest to
    // 1/16777215. That is slightly more than 2^-24, so the top two draws both round to exactly 1.0
    // and 16777213 is the first one below. A caller must therefore expect 1.0 as a result.
    struct Case {
        uint32_t draw;
        float expect;
    } cases[] = {{16777215, 1.0f}, {16777214, 1.0f}, {16777213, 0.99999994f}, {0, 0.0f}, {1, 5.96046519e-08f}};
    for (const Case& c : cases) {
        gRandomSeed = SeedBeforeDraw(c.draw);
        EXPECT_EQ(RandomFloat(), c.expect) << c.draw;
    }
    gRandomSeed = SeedBeforeDraw(16777213);
    EXPECT_LT(RandomFloat(), 1.0f);
}

// The number of advances is the low six bits of the clock less one, and none for 0: 66 has low
// bits 2 and gives 1 step, 65 has 1 and gives 0. Seeding goes on from the current seed, so each
// case resets it to 7.
TEST(RandomGen, SeedingAdvancesByLowClockBits) {
    SeedGuard guard;
    struct Case {
        uint32_t ms;
        int steps;
    } cases[] = {{0, 0}, {1, 0}, {64, 0}, {65, 0}, {2, 1}, {66, 1}, {5, 4}, {63, 62}, {0xFFFFFFFFu, 62}};
    for (const Case& c : cases) {
        gRandomSeed = 7;
        SeedRandomFrom(c.ms);
        int32_t expect = 7;
        for (int i = 0; i < c.steps; ++i) expect = AdvanceRandomSeed(expect);
        EXPECT_EQ(gRandomSeed, expect) << c.ms;
    }
}

TEST(Gamma, TableIsFilledBeforeMain) {
    // No test calls InitGammaTable before this point: the values come from static initialisation.
    EXPECT_EQ(gGammaTable[0], 0.0f);
    EXPECT_EQ(gGammaTable[255], 1.0f);
    EXPECT_NEAR(gGammaTable[128], std::pow(128.0 / 255.0, 2.2), 1e-6);
    for (int i = 1; i < 256; ++i) EXPECT_GT(gGammaTable[i], gGammaTable[i - 1]);
}

TEST(Gamma, UnpackAndPack) {
    float out[4];
    // The bytes are alpha FF, red 00, green 80, blue FF, and the output order is red, green, blue.
    // The fourth value is 0.5 whatever the alpha.
    UnpackColorLinear(0xFF0080FFu, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], gGammaTable[128]);
    EXPECT_NEAR(out[1], std::pow(128.0 / 255.0, 2.2), 1e-6);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 0.5f);
    UnpackColorLinear(0x00123456u, out);  // alpha ignored either way
    EXPECT_EQ(out[0], gGammaTable[0x12]);
    EXPECT_EQ(out[3], 0.5f);

    // Values are clamped to 0..1 before packing, and NaN packs as 0. For 0.5 the level is 255 *
    // 0.5^(1/2.2) = 186.08, cut to 186 or 0xBA. The top byte stays zero.
    struct Case {
        float rgb[3];
        uint32_t expect;
    } cases[] = {
        {{-1.0f, 0.5f, 2.0f}, 0x0000BAFFu},
        {{0, 0, 0}, 0},
        {{1, 1, 1}, 0x00FFFFFFu},
        {{NAN, 1, INFINITY}, 0x0000FFFFu},
        {{1, 0, 0}, 0x00FF0000u},
    };
    for (const Case& c : cases) EXPECT_EQ(PackColorGamma(c.rgb), c.expect) << std::hex << c.expect;

    // Packing the linear value of a level gives that level back, or one below from the truncation.
    for (int i = 0; i < 256; ++i) {
        const float rgb[3] = {gGammaTable[i], gGammaTable[i], gGammaTable[i]};
        const uint32_t p = PackColorGamma(rgb);
        const int level = static_cast<int>(p & 255u);
        EXPECT_TRUE(level == i || level == i - 1) << i << " -> " << level;
        // All three channels must agree and the top byte must be zero: 0x121212 >> 8 is 0x1212,
        // which is 0x12 * 0x101.
        EXPECT_EQ(p >> 8, (p & 255u) * 0x101u);
    }
}

// ---- sorting -----------------------------------------------------------------------------------

namespace {

// The heap sort written out again from its description, as a different program: parents sink in a
// build pass; then for each end position the root's hole walks down along the larger child (the
// left one on a tie) to the bottom and the displaced pair climbs back while its parent is smaller.
std::vector<SortPairInt> ReferenceHeapSort(std::vector<SortPairInt> v) {
    const int n = static_cast<int>(v.size());
    // The right child wins only if it lies inside the heap and is strictly larger, so a tie takes
    // the left one.
    auto larger = [&](int c, int limit) {
        return (c + 1 < limit && v[c + 1].key > v[c].key) ? c + 1 : c;
    };
    for (int p = n / 2 - 1; p >= 0; --p) {
        int at = p;
        while (2 * at + 1 < n) {
            const int c = larger(2 * at + 1, n);
            if (v[at].key < v[c].key) {
                std::swap(v[at], v[c]);
                at = c;
            } else {
                break;
            }
        }
    }
    for (int end = n - 1; end >= 1; --end) {
        const SortPairInt out = v[end];
        v[end] = v[0];
        // The path is followed to the bottom without looking at the displaced pair. Its entries
        // then move up one place each, and the pair climbs from the lowest slot, stopping below a
        // parent with an equal key.
        std::vector<int> path{0};
        while (2 * path.back() + 1 < end) path.push_back(larger(2 * path.back() + 1, end));
        for (size_t i = 0; i + 1 < path.size(); ++i) v[path[i]] = v[path[i + 1]];
        size_t at = path.size() - 1;
        while (at > 0 && v[path[at - 1]].key < out.key) {
            v[path[at]] = v[path[at - 1]];
            --at;
        }
        v[path[at]] = out;
    }
    return v;
}

// The Shell sort from its description: gaps n/2, n/4 ... 1, gap-h insertion on strictly smaller keys.
std::vector<SortPairFloat> ReferenceShellSort(std::vector<SortPairFloat> v) {
    const int n = static_cast<int>(v.size());
    // For fewer than two pairs the first gap is 0 and the loop does not run. For 51 pairs the gaps
    // are 25, 12, 6, 3 and 1.
    for (int h = n / 2; h >= 1; h /= 2)
        for (int p = h; p < n; ++p)
            for (int j = p; j >= h && v[j].key < v[j - h].key; j -= h) std::swap(v[j], v[j - h]);
    return v;
}

// Turns either pair type into standard pairs that compare with ==. A double holds any int32_t or
// float key exactly, so no difference is lost.
template <typename Pair>
std::vector<std::pair<double, int>> Flat(const std::vector<Pair>& v) {
    std::vector<std::pair<double, int>> out;
    for (const Pair& p : v) out.emplace_back(p.key, p.value);
    return out;
}

}  // namespace

TEST(Sorting, EmptyAndSingleAreUnchanged) {
    SortPairInt one{5, 9};
    SortPairFloat onef{5.0f, 9};
    HeapSortPairs(&one, 1);
    InsertionSortByInt(1, &one);
    InsertionSortByFloat(1, &onef);
    ShellSortByFloat(&onef, 1);
    EXPECT_EQ(one.key, 5);
    EXPECT_EQ(one.value, 9);
    EXPECT_EQ(onef.value, 9);
    HeapSortPairs(nullptr, 0);
    InsertionSortByInt(0, nullptr);
    InsertionSortByFloat(0, nullptr);
    ShellSortByFloat(nullptr, 0);
    SortPairInt two[2] = {{2, 0}, {1, 1}};
    HeapSortPairs(two, 0);  // a zero count touches nothing
    EXPECT_EQ(two[0].key, 2);
}

TEST(Sorting, InsertionSortsAreStable) {
    std::vector<SortPairInt> v = {{5, 'a'}, {3, 'b'}, {5, 'c'}};
    InsertionSortByInt(3, v.data());
    EXPECT_EQ(Flat(v), (Flat(std::vector<SortPairInt>{{3, 'b'}, {5, 'a'}, {5, 'c'}})));

    std::mt19937 rng(21);
    for (int round = 0; round < 50; ++round) {
        const int n = 1 + round * 3;
        std::vector<SortPairInt> vi(n);
        std::vector<SortPairFloat> vf(n);
        // The value records the starting position. With only seven and five different keys for up
        // to 148 pairs, ties are frequent and their order shows in the values.
        for (int i = 0; i < n; ++i) {
            vi[i] = {static_cast<int32_t>(rng() % 7) - 3, i};
            vf[i] = {static_cast<float>(rng() % 5) * -0.5f, i};
        }
        auto ei = vi;
        auto ef = vf;
        std::stable_sort(ei.begin(), ei.end(), [](auto& a, auto& b) { return a.key < b.key; });
        std::stable_sort(ef.begin(), ef.end(), [](auto& a, auto& b) { return a.key < b.key; });
        InsertionSortByInt(n, vi.data());
        InsertionSortByFloat(n, vf.data());
        EXPECT_EQ(Flat(vi), Flat(ei));
        EXPECT_EQ(Flat(vf), Flat(ef));
    }
}

TEST(Sorting, HeapSortPlacesEqualKeysAsSpecified) {
    // Worked by hand: the build leaves an all-equal heap alone and every extraction reverses it.
    std::vector<SortPairInt> same = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
    // The order goes from a b c to b c a after the first extraction and to c b a after the second.
    HeapSortPairs(same.data(), 3);
    EXPECT_EQ(Flat(same), (Flat(std::vector<SortPairInt>{{1, 'c'}, {1, 'b'}, {1, 'a'}})));

    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + round % 40;
        std::vector<SortPairInt> v(n);
        const int range = 1 + round % 6;  // few distinct keys, many ties
        for (int i = 0; i < n; ++i) v[i] = {static_cast<int32_t>(rng() % range) - 2, i};
        // The extreme keys would expose a comparison by subtraction, which overflows between
        // INT32_MIN and a positive key.
        if (round % 10 == 0) v[0].key = INT32_MIN;
        if (round % 10 == 1) v[n - 1].key = INT32_MAX;
        const auto expect = ReferenceHeapSort(v);
        HeapSortPairs(v.data(), n);
        ASSERT_EQ(Flat(v), Flat(expect)) << "n=" << n << " range=" << range;
        ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), [](auto& a, auto& b) { return a.key < b.key; }));
    }
}

TEST(Sorting, ShellSortMatchesDescription) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const int n = 2 + round % 50;
        std::vector<SortPairFloat> v(n);
        for (int i = 0; i < n; ++i) v[i] = {static_cast<float>(rng() % (1 + round % 8)) * 0.25f - 1.0f, i};
        const auto expect = ReferenceShellSort(v);
        ShellSortByFloat(v.data(), n);
        ASSERT_EQ(Flat(v), Flat(expect)) << "n=" << n;
        ASSERT_TRUE(std::is_sorted(v.begin(), v.end(), [](auto& a, auto& b) { return a.key < b.key; }));
        // Sortedness alone would also hold if a pair were lost and another doubled, so the values
        // must still be 0 to n-1.
        std::vector<int> values;
        for (auto& p : v) values.push_back(p.value);
        std::sort(values.begin(), values.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(values[i], i);  // a permutation
    }
}

TEST(Sorting, CompareNamesNoCase) {
    auto cmp = [](const char* a, const char* b) {
        NameEntry x{a, 0}, y{b, 1};
        return CompareNamesNoCase(&x, &y);
    };
    EXPECT_EQ(cmp("MoDel", "model"), 0);
    EXPECT_LT(cmp("abc", "ABD"), 0);
    EXPECT_GT(cmp("Zeta", "alpha"), 0);
    EXPECT_LT(cmp("Tree", "tree2"), 0);
    // both names fold to lower case, so '_' sorts before letters
    EXPECT_LT(cmp("_x", "Ax"), 0);
    // 0xE4 is 228 as an unsigned byte, above 'z' at 122; as a signed char it would be -28 and sort
    // first.
    EXPECT_GT(cmp("\xE4", "z"), 0);  // bytes compare unsigned

    NameEntry names[] = {{"Haus", 0}, {"baum", 1}, {"AUTO", 2}, {"brücke", 3}, {"Baum2", 4}};
    std::qsort(names, 5, sizeof(NameEntry), CompareNamesNoCase);
    const char* order[] = {"AUTO", "baum", "Baum2", "brücke", "Haus"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(names[i].name, order[i]);
}

// ---- text --------------------------------------------------------------------------------------

TEST(TextHelpers, SetFileExtension) {
    // Only a dot after the last separator, slash or backslash, starts an extension, so "b.c" in a
    // folder name stays. An empty path stays empty.
    struct Case {
        const char* path;
        const char* ext;
        const char* expect;
    } cases[] = {
        {"a\\b.c\\name", "mox", "a\\b.c\\name.mox"},
        {"file.tga", "ptx", "file.ptx"},
        {"name.", "x", "name.x"},
        {".ini", "bak", ".bak"},
        {"", "lc", ""},
        {"dir\\x.lua", "lc", "dir\\x.lc"},
        {"dir/b.c/name", "lc", "dir/b.c/name.lc"},
        {"archive.tar.gz", "zip", "archive.tar.zip"},
        {"long.extension", "e", "long.e"},
    };
    for (const Case& c : cases) {
        char buf[64] = {};
        std::strcpy(buf, c.path);
        SetFileExtension(buf, c.ext, sizeof buf);
        EXPECT_STREQ(buf, c.expect) << c.path;
    }
}

TEST(TextHelpers, SetFileExtensionNeverWritesPastCapacity) {
    char buf[16];
    // The '#' filler makes a write beyond the terminator or the capacity visible. A result that
    // does not fit leaves the old text whole instead of cutting it short.
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, "abc", 4);
    SetFileExtension(buf, "lc", 6);  // "abc.lc" needs 7 bytes
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    SetFileExtension(buf, "lc", 7);
    EXPECT_STREQ(buf, "abc.lc");
    EXPECT_EQ(buf[7], '#');

    std::memcpy(buf, "ab.c", 5);
    SetFileExtension(buf, "long", 7);  // "ab.long" needs 8
    EXPECT_STREQ(buf, "ab.c");
    // Five characters and the terminator fill the capacity of 6 exactly, so this one is written.
    SetFileExtension(buf, "lo", 6);
    EXPECT_STREQ(buf, "ab.lo");

    // a path that is not terminated within the capacity is left alone
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    SetFileExtension(unterminated, "x", 4);
    EXPECT_EQ(std::string(unterminated, 4), "abcd");
}

TEST(TextHelpers, HexToInt) {
    // Reading stops at the first character that is no hex digit, so "0x10" gives 0. With nine
    // digits the first is shifted out and the last eight remain; eight digits can set the sign
    // bit.
    struct Case {
        const char* text;
        int32_t expect;
    } cases[] = {{"7fFF", 32767},  {"0x10", 0},          {"123456789", 0x23456789}, {"", 0},
                 {"g1", 0},        {"FFFFFFFF", -1},     {"80000000", INT32_MIN},   {"aBc ", 0xABC},
                 {"-5", 0},        {"0010", 16}};
    for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.expect) << c.text;
}

TEST(TextHelpers, FormatGuid) {
    const Guid g{0x6F1D2B61u, 0xD5A0u, 0x11CFu, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    char out[39];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(FormatGuid(g, out), out);
    EXPECT_STREQ(out, "{6F1D2B61-D5A0-11CF-BFC7-444553540000}");
    EXPECT_EQ(std::strlen(out), 38u);
    // Small values show that each field is padded with zeros to its full width and written in
    // upper case.
    const Guid small{0x1u, 0x2u, 0xAu, {0, 1, 2, 3, 4, 5, 6, 0xff}};
    FormatGuid(small, out);
    EXPECT_STREQ(out, "{00000001-0002-000A-0001-0203040506FF}");
}
