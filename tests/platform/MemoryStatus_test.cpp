// The memory figures read from the kernel's meminfo text: what is read, what is refused, and the
// figures of the machine the tests run on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/win/MemoryStatus.h"

namespace {

// The kernel's figures are in kB while the parsed ones are in bytes, so the expected values are
// scaled by this.
constexpr uint64_t kKb = 1024;

// The two figures are judged separately: a missing or malformed line leaves its own flag false and
// its figure 0, and the other is still read. MemFree is never used in place of a missing
// MemAvailable. At the upper limit, 18014398509481984 kB is 2^54 kB, or 2^64 bytes, one too many
// for 64 bits; one kB less still fits.
TEST(MemoryStatus, MemInfoTextGivesTotalAndAvailableOnlyInItsOwnForm) {
    const std::string typical =
        "MemTotal:       16309628 kB\n"
        "MemFree:          201032 kB\n"
        "MemAvailable:    9876543 kB\n"
        "Buffers:          512000 kB\n";
    struct Case {
        const char* name;
        std::string text;
        bool haveTotal, haveAvailable;
        uint64_t total, available;
    } cases[] = {
        {"typical", typical, true, true, 16309628 * kKb, 9876543 * kKb},
        {"an old kernel without the available line", "MemTotal: 2048 kB\nMemFree: 1024 kB\n", true, false, 2048 * kKb,
         0},
        {"no line end after the last line", "MemAvailable: 77 kB", false, true, 0, 77 * kKb},
        {"carriage returns", "MemTotal: 5 kB\r\nMemAvailable: 3 kB\r\n", true, true, 5 * kKb, 3 * kKb},
        {"the name inside another line", "XMemAvailable: 5 kB\nSwap MemTotal: 9 kB\n", false, false, 0, 0},
        {"no digits", "MemAvailable:  kB\n", false, false, 0, 0},
        {"another unit", "MemAvailable: 5 MB\n", false, false, 0, 0},
        {"trailing words", "MemAvailable: 5 kB extra\n", false, false, 0, 0},
        {"a sign", "MemAvailable: -5 kB\n", false, false, 0, 0},
        {"more than 64 bits of kB", "MemAvailable: 99999999999999999999 kB\n", false, false, 0, 0},
        {"more than 64 bits once in bytes", "MemAvailable: 18014398509481984 kB\n", false, false, 0, 0},
        {"the largest that fits in bytes", "MemAvailable: 18014398509481983 kB\n", false, true, 0,
         18014398509481983 * kKb},
        {"empty", "", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Platform::MemoryStatus s = Platform::ParseMemInfo(c.text.data(), c.text.size());
        EXPECT_EQ(s.haveTotal, c.haveTotal);
        EXPECT_EQ(s.haveAvailable, c.haveAvailable);
        // The figures are compared for refused lines too, so a half-parsed number must not leak
        // out beside a false flag.
        EXPECT_EQ(s.total, c.total);
        EXPECT_EQ(s.available, c.available);
    }
}

TEST(MemoryStatus, TheLengthBoundsTheText) {
    // The text stops at its length: a line cut there is no line of the file.
    const char text[] = "MemTotal: 4 kB\nMemAvailable: 123456 kB\n";
    // The cut falls inside the number, after its digits 12. Reading on would find 123456 kB, and
    // accepting the stump would report a wrong size; without its unit the line is refused.
    const size_t cut = std::strlen("MemTotal: 4 kB\nMemAvailable: 12");
    const Platform::MemoryStatus s = Platform::ParseMemInfo(text, cut);
    EXPECT_TRUE(s.haveTotal);
    EXPECT_FALSE(s.haveAvailable);
    // A null text gives no figures even when the length says otherwise.
    EXPECT_FALSE(Platform::ParseMemInfo(nullptr, 10).haveTotal);
}

// Reads the live system, so only relations that hold on any running machine are checked.
TEST(MemoryStatus, ThisMachineReportsAvailableMemoryWithinItsTotal) {
    Platform::MemoryStatus s;
    ASSERT_TRUE(Platform::ReadMemoryStatus(s));
    ASSERT_TRUE(s.haveTotal);
    ASSERT_TRUE(s.haveAvailable);
    EXPECT_GT(s.available, 0u);
    EXPECT_LE(s.available, s.total);
}

}  // namespace
