/*
 * Shows the setup dialogs as GTK windows and implements the DialogView interface through which the
 * toolkit-free command functions read and change controls. A view builds its widgets from a
 * template, MainDialogInit or AdvancedDialogInit then fills them, and Run blocks in a GTK main
 * loop until EndDialog. User actions arrive as signals, pass through Command, which drops those
 * the program itself caused, and end in the command function with a control id. Typed text takes a
 * detour over an idle callback. The advanced dialog is a second view that runs its own loop inside
 * that of the main one.
 */
#include "Setup/GtkDialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Setup/SetupDialogs.h"

namespace Setup {
namespace {

// Pixels per dialog unit with the compact style below; close to the classic 8-point dialog font.
constexpr double kUnitX = 1.75;
constexpr double kUnitY = 2.0;

// A size request in GTK is only a minimum, so the theme's own minimum heights and padding could
// make buttons and fields taller than their template boxes and let rows overlap. These rules take
// that excess away.
const char* const kCompactStyle =
    "* { font-size: 9pt; }\n"
    "button, entry, combobox button { min-height: 0; padding: 1px 4px; }\n"
    "checkbutton { padding: 0; }\n";

// The texts file is in the Windows code page of its design; GTK wants UTF-8.
std::string ToUtf8(const std::string& text) {
    // Text that is already valid UTF-8, plain ASCII included, passes unchanged; converting it
    // again would garble its accented letters.
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
    // Windows-1252 leaves a few byte values such as 0x81 without a character, so its conversion
    // can fail. ISO-8859-1 gives each byte a character and serves as the second try.
    for (const char* from : {"WINDOWS-1252", "ISO-8859-1"}) {
        gchar* converted = g_convert(text.c_str(), static_cast<gssize>(text.size()), "UTF-8", from, nullptr, nullptr, nullptr);
        if (converted) {
            std::string out = converted;
            g_free(converted);
            return out;
        }
    }
    return std::string();
}

// A modal message box; returns the response.
int RunMessage(GtkWindow* owner, GtkMessageType type, GtkButtonsType buttons, const std::string& caption,
               const std::string& text, int defaultResponse) {
    // The text goes in as an argument of "%s", so a percent sign in a path or message is not taken
    // for a format directive.
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), ToUtf8(caption).c_str());
    if (defaultResponse != GTK_RESPONSE_NONE) gtk_dialog_set_default_response(GTK_DIALOG(d), defaultResponse);
    // Runs a nested main loop until the user answers. Closing the box gives a response other than
    // OK, so callers that compare with GTK_RESPONSE_OK take it as a refusal.
    const int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return response;
}

// Rounds to the nearest pixel by adding a half before the cast cuts the fraction: 5 units * 1.75 =
// 8.75, plus 0.5 is 9.25, so 9 pixels. This holds for sizes and positions of zero or more.
int Px(int units, double scale) { return static_cast<int>(units * scale + 0.5); }

class GtkDialogView;
using CommandFn = void (*)(DialogView&, int);

// User data of a signal handler: GTK passes back one pointer, and the handler needs both the view
// and the control id.
struct Binding {
    GtkDialogView* view;
    int id;
};

// Handlers hold plain pointers to the view and its bindings, so the object must stay where it was
// built until its destructor has destroyed the window.
class GtkDialogView final : public DialogView {
public:
    GtkDialogView(const DialogTemplate& tpl, CommandFn command, GtkWindow* owner) : command_(command) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), tpl.title);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        if (owner) {
            // With an owner the window stays above it and blocks its input, so the main dialog
            // cannot be changed while the advanced one is open.
            gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
            gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
        } else {
            gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        }
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_size_request(fixed, Px(tpl.width, kUnitX), Px(tpl.height, kUnitY));
        gtk_container_add(GTK_CONTAINER(window_), fixed);
        std::vector<GtkWidget*> focusOrder;
        for (int i = 0; i < tpl.count; ++i) {
            GtkWidget* w = Create(tpl.controls[i]);
            // Create returns null for a kind it has no case for; such a row is left out of the
            // window.
            if (!w) continue;
            const ControlTemplate& c = tpl.controls[i];
            // The template height of a list covers its dropped-down part, for example 145 units.
            // The closed combo box gets 14, the height of a button row.
            const int h = c.kind == ControlKind::List ? 14 : c.height;
            int width = c.width;
            if (c.kind == ControlKind::Label) {
                // Texts run wider in this font than in the classic dialog font: a caption may use its
                // column up to the next one (or the edge) before it is cut short.
                const int columnEnd = c.x < tpl.width / 2 ? tpl.width / 2 : tpl.width;
                // Example: "Windowed:" in the advanced dialog has x 10 and width 37 in a window of
                // 182 units. The column ends at 91, so the label gets 91 - 10 - 5 = 76 units.
                width = std::max(width, columnEnd - c.x - 5);
            }
            gtk_widget_set_size_request(w, Px(width, kUnitX), Px(h, kUnitY));
            gtk_fixed_put(GTK_FIXED(fixed), w, Px(c.x, kUnitX), Px(c.y, kUnitY));
            // Labels and separators take no focus and stay out of the tab chain.
            if (gtk_widget_get_can_focus(w)) focusOrder.push_back(w);
        }
        // Tab order is the template order, as in the classic dialogs.
        GList* chain = nullptr;
        for (GtkWidget* w : focusOrder) chain = g_list_append(chain, w);
        // GTK copies the chain, so the list can be freed right after. The call is deprecated in
        // GTK 3, and the macros silence that warning for this one statement.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_list_free(chain);
        g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
    }

    ~GtkDialogView() override {
        // The order matters: the idle callback holds this view and must go first, and the bindings
        // are freed last because handlers of the window's widgets point to them.
        if (pendingIdle_) g_source_remove(pendingIdle_);
        gtk_widget_destroy(window_);
        for (Binding* b : bindings_) delete b;
    }

    // Runs until EndDialog; returns its result.
    int Run() {
        // Shows all widgets except those marked with no_show_all, which is how a HiddenCheck stays
        // invisible.
        gtk_widget_show_all(window_);
        gtk_main();
        return result_;
    }

    GtkWidget* window() const { return window_; }

    // Setting an entry's text emits "changed" just as typing does; updating_ keeps that from
    // coming back as a user command. The digit filter still sees the text, so an Edit field must
    // be given digits only. An unknown id is ignored.
    void SetItemText(int id, const std::string& text) override {
        GtkWidget* w = Find(id);
        if (!w) return;
        ++updating_;
        const std::string utf8 = ToUtf8(text);
        if (GTK_IS_ENTRY(w))
            gtk_entry_set_text(GTK_ENTRY(w), utf8.c_str());
        else if (GTK_IS_LABEL(w))
            gtk_label_set_text(GTK_LABEL(w), utf8.c_str());
        else if (GTK_IS_BUTTON(w))
            gtk_button_set_label(GTK_BUTTON(w), utf8.c_str());
        --updating_;
    }

    std::string GetItemText(int id) override {
        GtkWidget* w = Find(id);
        if (w && GTK_IS_ENTRY(w)) return gtk_entry_get_text(GTK_ENTRY(w));
        if (w && GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
        if (w && GTK_IS_BUTTON(w)) return gtk_button_get_label(GTK_BUTTON(w));
        return std::string();
    }

    void SetCheck(int id, bool checked) override {
        GtkWidget* w = Find(id);
        if (!w || !GTK_IS_TOGGLE_BUTTON(w)) return;
        ++updating_;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), checked);
        --updating_;
    }

    bool IsChecked(int id) override {
        GtkWidget* w = Find(id);
        return w && GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
    }

    void EnableItem(int id, bool enabled) override {
        if (GtkWidget* w = Find(id)) gtk_widget_set_sensitive(w, enabled);
    }

    void ListReset(int id) override {
        GtkWidget* w = Find(id);
        if (!w || !GTK_IS_COMBO_BOX_TEXT(w)) return;
        ++updating_;
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
        // Keeps the count in step with the emptied box, since ListSelect checks its index against
        // it.
        listSizes_[id] = 0;
        --updating_;
    }

    void ListAdd(int id, const std::string& text) override {
        GtkWidget* w = Find(id);
        if (!w || !GTK_IS_COMBO_BOX_TEXT(w)) return;
        // Appending leaves the selection alone and emits no "changed", so updating_ is not needed
        // here.
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), ToUtf8(text).c_str());
        ++listSizes_[id];
    }

    void ListSelect(int id, int index) override {
        GtkWidget* w = Find(id);
        if (!w || !GTK_IS_COMBO_BOX(w)) return;
        ++updating_;
        // An index outside the list clears the selection: with 3 entries, 0 to 2 select and 3 or
        // -1 select nothing. A list that was never filled counts as 0 entries.
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), index >= 0 && index < listSizes_[id] ? index : -1);
        --updating_;
    }

    // Gives -1 for no selection and also for an id that is not a list; AdvancedDialogCommand
    // relies on this, as it asks before it knows the kind of control.
    int ListSelection(int id) override {
        GtkWidget* w = Find(id);
        if (!w || !GTK_IS_COMBO_BOX(w)) return -1;
        return gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    }

    void EndDialog(int result) override {
        result_ = result;
        // The loop is quit once per dialog. After this dialog's loop has returned, another
        // gtk_main_quit would stop the loop of the dialog below it.
        if (!ended_) {
            ended_ = true;
            gtk_main_quit();
        }
    }

    bool ConfirmWarning(const std::string& caption, const std::string& text) override {
        // Cancel is the default response, so pressing Enter at once does not accept the warning.
        return RunMessage(GTK_WINDOW(window_), GTK_MESSAGE_INFO, GTK_BUTTONS_OK_CANCEL, caption, text,
                          GTK_RESPONSE_CANCEL) == GTK_RESPONSE_OK;
    }

    int RunAdvancedDialog() override {
        GtkDialogView advanced(kAdvancedDialogTemplate, &AdvancedDialogCommand, GTK_WINDOW(window_));
        // The lists must be filled before Run shows the window. The view lives on the stack, so
        // its window is gone when this returns; the result is 1 for OK and 0 for a cancelled
        // dialog.
        AdvancedDialogInit(advanced);
        return advanced.Run();
    }

    void ShowError(const std::string& text) override {
        RunMessage(GTK_WINDOW(window_), GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "Error", text, GTK_RESPONSE_NONE);
    }

private:
    GtkWidget* Find(int id) {
        auto it = widgets_.find(id);
        return it == widgets_.end() ? nullptr : it->second;
    }

    // The view owns the bindings. They are allocated one by one so that their addresses stay valid
    // for the signals while the vector grows.
    Binding* Bind(int id) {
        bindings_.push_back(new Binding{this, id});
        return bindings_.back();
    }

    GtkWidget* Create(const ControlTemplate& c) {
        GtkWidget* w = nullptr;
        switch (c.kind) {
            case ControlKind::Label:
            case ControlKind::CenteredLabel:
                w = gtk_label_new(c.text);
                gtk_label_set_xalign(GTK_LABEL(w), c.kind == ControlKind::CenteredLabel ? 0.5f : 0.0f);
                // Without ellipsizing, a long text would raise the label's minimum width past its
                // requested size and run over the next column.
                gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);
                break;
            case ControlKind::Separator: w = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL); break;
            case ControlKind::List:
                w = gtk_combo_box_text_new();
                g_signal_connect(w, "changed", G_CALLBACK(OnSignal), Bind(c.id));
                break;
            case ControlKind::Button:
            case ControlKind::DefaultButton:
                w = gtk_button_new_with_label(c.text);
                g_signal_connect(w, "clicked", G_CALLBACK(OnSignal), Bind(c.id));
                if (c.kind == ControlKind::DefaultButton) {
                    // GTK accepts a widget as the window's default only if it can be one, so this
                    // comes before gtk_window_set_default.
                    gtk_widget_set_can_default(w, TRUE);
                    gtk_window_set_default(GTK_WINDOW(window_), w);
                }
                break;
            case ControlKind::Edit:
            case ControlKind::ReadOnlyEdit:
                w = gtk_entry_new();
                // An entry's usual minimum width is far more than the 30 units (53 pixels) the
                // size fields have; a width of 4 characters lets it shrink to its box.
                gtk_entry_set_width_chars(GTK_ENTRY(w), 4);
                // Enter in the field presses the dialog's default button.
                gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
                if (c.kind == ControlKind::ReadOnlyEdit) {
                    // No signals are connected here: the program alone writes this field, and its
                    // changes are no commands.
                    gtk_editable_set_editable(GTK_EDITABLE(w), FALSE);
                } else {
                    g_signal_connect(w, "insert-text", G_CALLBACK(OnInsertDigits), nullptr);
                    g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), Bind(c.id));
                }
                break;
            case ControlKind::Check:
            case ControlKind::HiddenCheck:
                w = gtk_check_button_new_with_label(c.text);
                g_signal_connect(w, "toggled", G_CALLBACK(OnSignal), Bind(c.id));
                if (c.kind == ControlKind::HiddenCheck) gtk_widget_set_no_show_all(w, TRUE);
                break;
        }
        // Controls with id -1 are never looked up and share that id, so they are not stored.
        if (w && c.id != -1) widgets_[c.id] = w;
        return w;
    }

    // Example: typing 1280 and pressing Enter clicks OK while the edit is still pending. FlushEdit
    // runs the width command first, and OK then saves 1280.
    void Command(int id) {
        if (updating_ != 0 || ended_) return;
        // A button or list acted on right after typing (Enter for OK, say) sees the typed width.
        if (pendingEdit_ != -1 && pendingEdit_ != id) FlushEdit();
        command_(*this, id);
    }

    void FlushEdit() {
        const int id = pendingEdit_;
        if (id == -1) return;
        // Both pending fields are cleared and the idle source removed before the command runs, so
        // the same edit is not handled a second time.
        pendingEdit_ = -1;
        g_source_remove(pendingIdle_);
        pendingIdle_ = 0;
        Command(id);
    }

    static void OnSignal(GtkWidget*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        b->view->Command(b->id);
    }

    // The field is read when the edit is complete (a replaced selection arrives as a delete and an
    // insert), and the command may rewrite the field, which GTK does not allow inside its own signal.
    static void OnEntryChanged(GtkWidget*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        GtkDialogView* v = b->view;
        // Several changes before the idle callback share one command, which reads the final text.
        if (v->updating_ || v->pendingEdit_ != -1) return;
        v->pendingEdit_ = b->id;
        v->pendingIdle_ = g_idle_add(OnEntryIdle, v);
    }

    static gboolean OnEntryIdle(gpointer data) {
        auto* v = static_cast<GtkDialogView*>(data);
        const int id = v->pendingEdit_;
        v->pendingEdit_ = -1;
        // Returning G_SOURCE_REMOVE ends the source, so its id is forgotten first; the destructor
        // would otherwise try to remove a source that is gone.
        v->pendingIdle_ = 0;
        if (id != -1) v->Command(id);
        return G_SOURCE_REMOVE;
    }

    // Runs before the entry's own handler, so stopping the signal keeps the text out. One bad
    // character refuses the whole insertion: pasting "12x" adds nothing. A negative length means
    // the text ends at its null byte.
    static void OnInsertDigits(GtkEditable* editable, const gchar* text, gint length, gint*, gpointer) {
        const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
        for (size_t i = 0; i < n; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                g_signal_stop_emission_by_name(editable, "insert-text");
                gtk_widget_error_bell(GTK_WIDGET(editable));
                return;
            }
        }
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* v = static_cast<GtkDialogView*>(data);
        v->EndDialog(0);  // the close box writes nothing, like Cancel
        // TRUE keeps GTK from destroying the window itself; the destructor does that after Run has
        // returned.
        return TRUE;
    }

    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
        // Returning FALSE lets the other keys go on to the focused control.
        if (event->keyval != GDK_KEY_Escape) return FALSE;
        static_cast<GtkDialogView*>(data)->Command(kIdCancel);
        return TRUE;
    }

    GtkWidget* window_ = nullptr;
    CommandFn command_;
    std::map<int, GtkWidget*> widgets_;
    std::map<int, int> listSizes_;
    std::vector<Binding*> bindings_;
    guint pendingIdle_ = 0;
    // A counter, not a flag, so that nested updates stay covered until the outermost one ends.
    int updating_ = 0;
    int pendingEdit_ = -1;  // the edit field whose change is still to be read
    bool ended_ = false;
    int result_ = 0;
};

// Applies to the whole screen, so message boxes opened later get it too. The screen keeps its own
// reference to the provider, and the local one is dropped.
void InstallStyle() {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCompactStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

}  // namespace

// GTK must be initialised and the settings and display modes loaded before this call, because the
// style needs the default screen and MainDialogInit reads the settings.
void RunMainDialogGtk() {
    InstallStyle();
    GtkDialogView main(kMainDialogTemplate, &MainDialogCommand, nullptr);
    MainDialogInit(main);
    main.Run();
}

void ShowErrorGtk(const std::string& text) {
    RunMessage(nullptr, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "Error", text, GTK_RESPONSE_NONE);
}

}  // namespace Setup
