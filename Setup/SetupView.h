// A dialog window as the setup logic sees it: controls addressed by their ids, with the operations
// the dialog code needs. The GTK layer implements it on real widgets; tests implement it in memory.
// Writing into a control never reports back as a command (as with the classic dialog messages that
// set a selection or a check state).
#pragma once

#include <string>

namespace Setup {

class DialogView {
public:
    virtual ~DialogView() = default;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual std::string GetItemText(int id) = 0;
    virtual void SetCheck(int id, bool checked) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void EnableItem(int id, bool enabled) = 0;
    virtual void ListReset(int id) = 0;
    virtual void ListAdd(int id, const std::string& text) = 0;
    virtual void ListSelect(int id, int index) = 0;
    // -1 when nothing is selected.
    virtual int ListSelection(int id) = 0;
    // Ends this dialog: the main dialog closes (the program then quits), a modal dialog returns result.
    virtual void EndDialog(int result) = 0;
    // The warning before the Advanced dialog: OK and Cancel, Cancel the default; true for OK.
    virtual bool ConfirmWarning(const std::string& caption, const std::string& text) = 0;
    // Runs the Advanced dialog modally over this one.
    virtual int RunAdvancedDialog() = 0;
    // A failure the player must see (caption "Error").
    virtual void ShowError(const std::string& text) = 0;
};

}  // namespace Setup
