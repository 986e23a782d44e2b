/*
 * Feeds the adapter probe with small imitation device trees in temporary folders, so that the
 * choice of graphics card can be checked without depending on the machine. The probe takes the
 * root folder as a parameter, picks one node and fills an identity with its ids, memory size and
 * description. The last test asks for the real machine's identity instead, then replaces it
 * through the override and puts it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "Platform/win/Display.h"
#include "Platform/win/DisplayProbe.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Builds one node folder with the files the probe reads. A null argument leaves that file out,
// which is how incomplete nodes are made. The driver is a symbolic link, and the name of the
// folder it points at is the driver's name.
void MakeNode(const TempDir& root, const std::string& node, const char* vendor, const char* device,
              const char* vram = nullptr, const char* driver = nullptr) {
    const std::string folder = root.file(node + "/device");
    std::filesystem::create_directories(folder);
    if (vendor) WriteFile(folder + "/vendor", vendor);
    if (device) WriteFile(folder + "/device", device);
    if (vram) WriteFile(folder + "/mem_info_vram_total", vram);
    if (driver) {
        std::filesystem::create_directories(root.file("drivers/" + std::string(driver)));
        std::filesystem::create_symlink(root.file("drivers/" + std::string(driver)), folder + "/driver");
    }
}

}  // namespace

// The nodes are made out of order, so neither creation order nor the name card0 may decide:
// renderD128 has the lowest render number and wins. The description joins the link's folder name
// with both ids in hex.
TEST(Display, PrefersTheFirstRenderNodeAndReadsItsMemory) {
    TempDir root;
    MakeNode(root, "card0", "0x8086\n", "0x3e92\n");
    MakeNode(root, "renderD129", "0x10de\n", "0x1b80\n");
    MakeNode(root, "renderD128", "0x1002\n", "0x73bf\n", "17163091968\n", "amdgpu");
    AdapterIdentity id;
    ProbeAdapterIdentity(root.path(), id);
    EXPECT_EQ(id.vendorId, 0x1002u);
    EXPECT_EQ(id.deviceId, 0x73bfu);
    EXPECT_EQ(id.videoMemoryBytes, 17163091968ull);
    EXPECT_EQ(id.description, "amdgpu (1002:73bf)");
}

TEST(Display, SkipsBrokenNodesAndConnectorsThenFallsBackToSoftware) {
    TempDir root;
    MakeNode(root, "renderD128", "0x12345\n", "0x0001\n");  // not a 16-bit id
    MakeNode(root, "renderD130", "0xzz\n", "0x0001\n");
    MakeNode(root, "renderD131", "0x10de\n", nullptr);
    // A connector entry with well-formed ids: taking it for a card would report vendor 0x1111.
    MakeNode(root, "card0-HDMI-A-1", "0x1111\n", "0x2222\n");
    // The one usable node. Its ids have no line end, and its unreadable memory size gives the
    // default without discarding the node.
    MakeNode(root, "card1", "0x8086", "0x9a49", "not a number");
    AdapterIdentity id;
    ProbeAdapterIdentity(root.path(), id);
    EXPECT_EQ(id.vendorId, 0x8086u);
    EXPECT_EQ(id.deviceId, 0x9a49u);
    EXPECT_EQ(id.videoMemoryBytes, kDefaultVideoMemoryBytes);

    TempDir empty;
    // The same identity object is passed again, so the values of card1 must be overwritten and not
    // left standing.
    ProbeAdapterIdentity(empty.path(), id);
    EXPECT_EQ(id.vendorId, kSoftwareVendorId);
    EXPECT_EQ(id.deviceId, kSoftwareDeviceId);
    EXPECT_EQ(id.videoMemoryBytes, kDefaultVideoMemoryBytes);
    ProbeAdapterIdentity("/nonexistent/drm", id);
    EXPECT_EQ(id.vendorId, kSoftwareVendorId);
}

TEST(Display, IdentityIsStableAndFormatsAsADeviceId) {
    AdapterIdentity a;
    AdapterIdentity b;
    ASSERT_TRUE(GetAdapterIdentity(a));
    ASSERT_TRUE(GetAdapterIdentity(b));
    EXPECT_EQ(a.vendorId, b.vendorId);
    EXPECT_EQ(a.deviceId, b.deviceId);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.videoMemoryBytes, b.videoMemoryBytes);
    EXPECT_LE(a.vendorId, 0xFFFFu);
    EXPECT_LE(a.deviceId, 0xFFFFu);
    EXPECT_GT(a.videoMemoryBytes, 0u);
    char text[24];
    // Zero padding keeps each id at four digits, so ids 0x10de and 0x0042 would give 0x10de0042.
    std::snprintf(text, sizeof text, "0x%04x%04x", a.vendorId, a.deviceId);
    EXPECT_TRUE(std::regex_match(text, std::regex("0x[0-9a-f]{8}"))) << text;

    AdapterIdentity fake;
    fake.vendorId = 0x10de;
    fake.deviceId = 0x1b80;
    SetAdapterIdentityOverride(&fake);
    AdapterIdentity seen;
    GetAdapterIdentity(seen);
    EXPECT_EQ(seen.vendorId, 0x10deu);
    // Null removes the override before the local object it was set from goes out of scope; the
    // next call must report the real adapter again.
    SetAdapterIdentityOverride(nullptr);
    GetAdapterIdentity(seen);
    EXPECT_EQ(seen.vendorId, a.vendorId);
    EXPECT_EQ(seen.deviceId, a.deviceId);
}
