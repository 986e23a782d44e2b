// Mirvalo_Setup: probes the display adapter, edits "Config.ini" in its dialogs and starts the game.
// Several copies may run at once; each ends with exit code 0.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "Setup/GtkDialogs.h"
#include "Setup/SetupStart.h"
#include "Setup/SetupTexts.h"

namespace Setup {

int SetupWinMain(int argc, char** argv) {
    const bool probed = PrepareSetup();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "Mirvalo_Setup: no display\n");
        return 0;
    }
    if (!probed) {
        ShowErrorGtk(kProbeFailedText);
        return 0;
    }
    // The dialog works without its texts and shows "???" in their place; where they were looked for
    // goes to the log only.
    const std::string missingTexts = MissingDialogTextsMessage();
    if (!missingTexts.empty()) std::fprintf(stderr, "Mirvalo_Setup: %s\n", missingTexts.c_str());
    RunMainDialogGtk();
    return 0;
}

}  // namespace Setup

int main(int argc, char** argv) { return Setup::SetupWinMain(argc, argv); }
