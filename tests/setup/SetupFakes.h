// An adapter and a dialog window in memory, and a fixture that gives each test a private data folder,
// a private current folder and a fresh probe.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/win/Display.h"
#include "Platform/win/Process.h"
#include "Platform/win/Profile.h"
#include "Setup/SetupConfig.h"
#include "Setup/SetupDialogs.h"
#include "Setup/SetupProbe.h"
#include "Setup/SetupTexts.h"
#include "TestSupport.h"

namespace setuptest {

// These classes let the setup program's probe and dialogs run without a display or a window.
// FakeAdapter answers the probe from plain fields that a test may edit, and FakeView keeps what a
// dialog writes to its controls in maps by control id and plays the user's input back through the
// dialog's command function. SetupTest installs the adapter, points the data and current folders
// at temporary ones and undoes its global hooks at the end. Adapter fields and the config file
// must be set before Start, and after a later adapter change ResetProbe has to come first.
class FakeAdapter : public Setup::DisplayBackend {
public:
    bool openOk = true;
    bool capsOk = true;
    bool desktopOk = true;
    Setup::AdapterIdentifier identifier{"Fake adapter", 0x10de, 0x1b80};
    // Shader versions in Direct3D's form, 0x0300 being 3.0. With these the adapter counts as
    // high-end; a pixel shader version of 0xffff0200 forces low end.
    Setup::DeviceCaps caps{0xfffe0300, 0xffff0300};
    // A 16:10 desktop, which steers the default mode to a 16:10 one where the list has it. Its
    // width is also the upper limit for the window width.
    Setup::DisplayModeInfo desktop{1920, 1200, 60, Setup::kFormatX8R8G8B8};
    std::vector<Setup::DisplayModeInfo> modes;
    std::set<std::pair<uint32_t, uint32_t>> formats;  // (usage, format) supported on textures
    bool cubeFilter = true;
    // A format without an entry here supports no antialiasing at all.
    std::map<uint32_t, std::set<uint32_t>> samples;  // format -> supported sample counts
    uint64_t videoMemory = 512ull << 20;
    int openCount = 0;
    int closeCount = 0;

    // The texture formats that, together with the shader versions above, let the high-end test
    // pass unless a test changes something.
    FakeAdapter() {
        for (uint32_t usage : {Setup::kUsageRenderTarget, Setup::kUsagePostPixelShaderBlending, Setup::kUsageFilter})
            formats.insert({usage, Setup::kFormatA16B16G16R16F});
        formats.insert({Setup::kUsageRenderTarget, Setup::kFormatR16F});
        formats.insert({Setup::kUsageRenderTarget, Setup::kFormatR32F});
    }

    void AddModes(std::initializer_list<std::pair<uint32_t, uint32_t>> sizes) {
        // Every size gets the same format, so a GetModes call for another format finds none of
        // them.
        for (auto [w, h] : sizes) modes.push_back({w, h, 60, Setup::kFormatX8R8G8B8});
    }

    bool Open() override {
        if (openOk) ++openCount;  // a failed open needs no close
        return openOk;
    }
    void Close() override { ++closeCount; }
    bool GetAdapterIdentifier(Setup::AdapterIdentifier& out) override {
        out = identifier;
        return true;
    }
    bool GetDeviceCaps(Setup::DeviceCaps& out) override {
        // The structure is filled even when capsOk is false; the return value alone reports the
        // failure.
        out = caps;
        return capsOk;
    }
    bool GetDesktopMode(Setup::DisplayModeInfo& out) override {
        out = desktop;
        return desktopOk;
    }
    void GetModes(uint32_t format, std::vector<Setup::DisplayModeInfo>& out) override {
        for (const auto& m : modes)
            if (m.format == format) out.push_back(m);
    }
    bool CheckDeviceFormat(uint32_t usage, Setup::ResourceKind kind, uint32_t format) override {
        // Cube textures need the format pair as well as the switch, so a test can take away cube
        // filtering and leave plain textures as they are.
        if (kind == Setup::ResourceKind::CubeTexture) return cubeFilter && formats.count({usage, format});
        return formats.count({usage, format}) != 0;
    }
    bool CheckMultiSample(uint32_t format, uint32_t count, uint32_t& levels) override {
        levels = 0;
        if (count == 0) return false;  // the probe must still report at least one level for "off"
        // Indexing adds an empty set for a format not seen before, which then reads as
        // unsupported.
        if (!samples[format].count(count)) return false;
        levels = 2;
        return true;
    }
    uint64_t VideoMemory() override { return videoMemory; }
};

class FakeView : public Setup::DialogView {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::map<int, bool> enabled;
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> selection;
    bool ended = false;
    // Tells a dialog that has not ended from one closed by Cancel (0) or OK (1).
    int endResult = -1;
    bool answerWarning = true;
    int warnings = 0;
    int advancedRuns = 0;
    std::vector<std::string> errors;
    std::string warningCaption, warningText;
    // What the Advanced dialog does while it is open (runs against its own view).
    std::function<int(FakeView&)> advancedScript;

    void SetItemText(int id, const std::string& text) override { texts[id] = text; }
    std::string GetItemText(int id) override { return texts[id]; }
    void SetCheck(int id, bool c) override { checks[id] = c; }
    // A box the dialog never set reads as unchecked, because indexing the map creates a false
    // entry.
    bool IsChecked(int id) override { return checks[id]; }
    void EnableItem(int id, bool e) override { enabled[id] = e; }
    void ListReset(int id) override {
        lists[id].clear();
        selection[id] = -1;
    }
    void ListAdd(int id, const std::string& text) override { lists[id].push_back(text); }
    void ListSelect(int id, int index) override {
        // An index outside the list selects nothing: with a single entry, index 3 gives -1. The
        // list therefore has to be filled before the selection is made.
        selection[id] = index >= 0 && index < static_cast<int>(lists[id].size()) ? index : -1;
    }
    int ListSelection(int id) override {
        // Looked up with find, since indexing would create a 0 for a list never filled, and 0
        // means its first entry.
        auto it = selection.find(id);
        return it == selection.end() ? -1 : it->second;
    }
    void EndDialog(int result) override {
        ended = true;
        endResult = result;
    }
    bool ConfirmWarning(const std::string& caption, const std::string& text) override {
        ++warnings;
        warningCaption = caption;
        warningText = text;
        return answerWarning;
    }
    int RunAdvancedDialog() override {
        ++advancedRuns;
        FakeView adv;
        Setup::AdvancedDialogInit(adv);
        // Without a script the Advanced dialog ends at once with 0, the result of Cancel.
        return advancedScript ? advancedScript(adv) : 0;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    // The player picks an entry (or flips a check box) and the dialog hears about it.
    void Choose(int id, int index, void (*command)(Setup::DialogView&, int)) {
        // State first, then the command, because the handler reads the new choice back from the
        // view. The index is stored unchecked, so it has to exist in the list.
        selection[id] = index;
        command(*this, id);
    }
    void Click(int id, bool checked, void (*command)(Setup::DialogView&, int)) {
        checks[id] = checked;
        command(*this, id);
    }
};

class SetupTest : public ::testing::Test {
protected:
    // The identity override gives the game's own config reader the same adapter as the setup
    // program's probe, so both agree on whose DeviceID a file carries.
    SetupTest() : xdg_("XDG_DATA_HOME", data_.path().c_str()), cwd_(program_.path()) {
        Platform::AdapterIdentity id;
        id.vendorId = adapter_.identifier.vendorId;
        id.deviceId = adapter_.identifier.deviceId;
        id.description = adapter_.identifier.description;
        id.videoMemoryBytes = adapter_.videoMemory;
        Platform::SetAdapterIdentityOverride(&id);
        Setup::SetDisplayBackend(&adapter_);
        Setup::ResetProbe();
        Setup::ResetConfigState();
        Setup::gLanguageSection = "English";
    }
    // The backend points at adapter_, so it is taken out here, before the members are destroyed.
    // The launcher is reset for derived fixtures that replace it.
    ~SetupTest() override {
        Setup::SetDisplayBackend(nullptr);
        Platform::SetProgramLauncher(nullptr);
        Setup::ResetProbe();
        Setup::ResetConfigState();
        Platform::SetAdapterIdentityOverride(nullptr);
    }

    // Probes the fake adapter and loads the settings as the program does at start-up.
    void Start() {
        // Has to be set before LoadConfig, which turns low end on when it is forced, even over a
        // stored StartLowEnd=0.
        Setup::gLowEndForced = Setup::IsHighEndDevice() ? 0 : 1;
        ASSERT_TRUE(Setup::EnumerateDisplayModes());
        Setup::LoadConfig(false);
    }

    std::string ConfigFile() const { return data_.path() + "/Quorlan/Mirvalo/Config.ini"; }
    void WriteConfig(const std::string& body) { testsupport::WriteFile(ConfigFile(), body); }
    // INT_MIN when the key is missing.
    int ConfigInt(const char* section, const char* key) const {
        return Platform::ProfileGetInt(section, key, INT_MIN, ConfigFile().c_str());
    }

    // The folders are declared before xdg_ and cwd_, whose constructors use their paths.
    // Destruction runs the other way, so the environment and current folder objects go before the
    // folders they refer to.
    testsupport::TempDir data_;
    testsupport::TempDir program_;
    testsupport::ScopedEnv xdg_;
    testsupport::ScopedCwd cwd_;
    FakeAdapter adapter_;
};

}  // namespace setuptest
