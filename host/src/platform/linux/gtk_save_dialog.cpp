/*
 * Asks the user where to save a file and returns the path, an empty optional for a cancel, or an
 * error text. The call blocks in a nested GTK loop, during which the shell's window can be
 * destroyed, so a temporary "destroy" handler hides the dialog and thereby ends that loop.
 */
#include "platform/linux/gtk_save_dialog.hpp"

#include <gtk/gtk.h>

#include "platform/linux/glib_util.hpp"
#include "platform/linux/xdg_paths.hpp"

namespace varnel::platform::linux_impl {
namespace {

// The chooser holds its own reference to each filter it is given.
GtkFileFilter* make_filter(const std::string& name, const std::vector<std::string>& patterns) {
    // A new filter starts with a floating reference, which the chooser takes over when the filter
    // is added, so the caller has nothing to release.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    return filter;
}

// The window is going (the program is closing): the dialog goes with it, as a cancel.
void on_parent_destroyed(GtkWidget*, gpointer dialog) { gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog)); }

}  // namespace

std::expected<std::optional<std::string>, std::string> GtkSaveDialog::choose_save_path(
    const SaveRequest& request) {
    GtkWidget* window = m_shell.window();
    if (window == nullptr) return std::unexpected("the window is not open");

    GObjectPtr<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
        "Save File", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    if (!dialog) return std::unexpected("cannot show the save dialog");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
    // GTK asks before it accepts an existing name, so a returned path may name a file the user
    // agreed to replace.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (const std::string folder = downloads_dir(); !folder.empty())
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
    if (request.filter)
        gtk_file_chooser_add_filter(chooser, make_filter(request.filter->name, request.filter->patterns));
    gtk_file_chooser_add_filter(chooser, make_filter("All files", {"*"}));

    const gulong watch = g_signal_connect(window, "destroy", G_CALLBACK(on_parent_destroyed), dialog.get());
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
    // If the window was destroyed during the loop, its handlers went with it and the local pointer
    // is stale; it is only compared here, not used.
    if (m_shell.window() == window) g_signal_handler_disconnect(window, watch);
    // Closing the dialog or losing the window ends here too, as a cancel and not an error.
    if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
    const GCharPtr path(gtk_file_chooser_get_filename(chooser));
    if (!path) return std::unexpected("the chosen place is not a local file");
    return std::string(path.get());
}

}  // namespace varnel::platform::linux_impl
