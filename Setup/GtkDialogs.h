// The setup dialogs on GTK 3: widgets placed from the dialog templates, signals turned into the
// dialog commands of SetupDialogs.
#pragma once

#include <string>

namespace Setup {

// Shows the main dialog and runs until it closes.
void RunMainDialogGtk();
// A message without owner, caption "Error".
void ShowErrorGtk(const std::string& text);

}  // namespace Setup
