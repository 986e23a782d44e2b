// The setup program's readers on arbitrary files: the bytes before the first NUL become "Config.ini",
// the rest "SetUp_Loka.ini"; then the settings are loaded and both dialogs filled from them, so every
// value read that picks a list entry or a table row is exercised.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/win/Display.h"
#include "Setup/SetupConfig.h"
#include "Setup/SetupDialogs.h"
#include "Setup/SetupProbe.h"
#include "Setup/SetupTexts.h"

namespace {

// Splits one input into two settings files and runs the setup program's loading and dialog code
// over them without real hardware or windows. Adapter answers the display queries with fixed
// values, so results depend on the input and not on the machine. View stands in for the dialogs
// and stores what is put into them. The order matters: state is reset and both files are written
// before the language, the display modes and the settings are read, and the dialogs are filled
// last.
class Adapter final : public Setup::DisplayBackend {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool GetAdapterIdentifier(Setup::AdapterIdentifier& out) override {
        out = {"Fuzz adapter", 0x10de, 0x1b80};
        return true;
    }
    bool GetDeviceCaps(Setup::DeviceCaps& out) override {
        out = {0xfffe0300, 0xffff0300};
        return true;
    }
    bool GetDesktopMode(Setup::DisplayModeInfo& out) override {
        out = {1920, 1080, 60, Setup::kFormatX8R8G8B8};
        return true;
    }
    void GetModes(uint32_t format, std::vector<Setup::DisplayModeInfo>& out) override {
        for (auto [w, h] : {std::pair{800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1920u, 1080u}})
            out.push_back({w, h, 60, format});
    }
    bool CheckDeviceFormat(uint32_t, Setup::ResourceKind, uint32_t) override { return true; }
    bool CheckMultiSample(uint32_t, uint32_t count, uint32_t& levels) override {
        // Counts 2 and 4 report one level and succeed; a count of 8 reports 0 and is refused, so
        // both answers occur.
        levels = count == 2 || count == 4 ? 1 : 0;
        return levels != 0;
    }
    // 512 shifted left by 20 is 536870912 bytes, or 512 MiB; the ull suffix keeps the shift in 64
    // bits.
    uint64_t VideoMemory() override { return 512ull << 20; }
};

// Lists that trap any index outside what was filled.
class View final : public Setup::DialogView {
public:
    void SetItemText(int id, const std::string& t) override { texts_[id] = t; }
    std::string GetItemText(int id) override { return texts_[id]; }
    void SetCheck(int id, bool c) override { checks_[id] = c; }
    bool IsChecked(int id) override { return checks_[id]; }
    void EnableItem(int, bool) override {}
    void ListReset(int id) override { lists_[id].clear(); }
    void ListAdd(int id, const std::string& t) override { lists_[id].push_back(t); }
    void ListSelect(int id, int index) override {
        // A negative index passes as no selection. Otherwise at() throws when the index is not
        // below the number of added entries, so index 0 on an empty list already ends the run.
        if (index >= 0) (void)lists_[id].at(static_cast<size_t>(index));
    }
    int ListSelection(int) override { return -1; }
    void EndDialog(int) override {}
    bool ConfirmWarning(const std::string&, const std::string&) override { return false; }
    int RunAdvancedDialog() override { return 0; }
    void ShowError(const std::string&) override {}

private:
    std::map<int, std::string> texts_;
    std::map<int, bool> checks_;
    std::map<int, std::vector<std::string>> lists_;
};

std::string gRoot;
Adapter gAdapter;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gRoot.empty()) {
        gRoot = fuzzsupport::TempFolder();
        if (gRoot.empty()) return 0;
        // Set before any settings path is asked for, so that user data looked up through this
        // variable lands in the temporary folder.
        setenv("XDG_DATA_HOME", gRoot.c_str(), 1);
        if (chdir(gRoot.c_str()) != 0) return 0;
        Setup::SetDisplayBackend(&gAdapter);
    }
    size_t split = 0;
    while (split < size && data[split] != 0) ++split;
    // The process handles many inputs, so settings left by the previous one are cleared before
    // this one is read.
    Setup::ResetConfigState();
    const std::string config = Setup::ConfigPath();
    if (!fuzzsupport::WriteAll(config, data, split)) return 0;
    // Skips the NUL itself: with 5 bytes and the NUL at index 2, rest is 3 and the last 2 bytes go
    // to the second file. Without a NUL, rest equals size and the second file is empty.
    const size_t rest = split < size ? split + 1 : size;
    if (!fuzzsupport::WriteAll(gRoot + "/SetUp_Loka.ini", data + rest, size - rest)) return 0;

    Setup::ResetProbe();
    Setup::SelectLanguage();
    if (!Setup::EnumerateDisplayModes()) return 0;
    Setup::LoadConfig(false);
    View main;
    Setup::MainDialogInit(main);
    View advanced;
    Setup::AdvancedDialogInit(advanced);
    std::string caption, text;
    Setup::ReadProfiWarning(caption, text);
    return 0;
}
