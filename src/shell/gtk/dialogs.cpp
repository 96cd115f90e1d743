// The pickers' dialogs: GTK file choosers, shown on the UI thread for a worker
// that waits for the answer while the window keeps running.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/pickers.h"
#include "shell/pending_choice.h"
#include "shell/gtk/gtk_parts.h"

namespace {

// One open dialog, shared by the waiting worker and the UI thread.
struct DialogJob : PendingChoice {
  GtkWindow* window;
  DialogRequest request;
};

using JobRef = std::shared_ptr<DialogJob>;

void responded(GtkDialog* dialog, gint response, gpointer data) {
  auto& job = *static_cast<JobRef*>(data);
  std::string chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = file;
      g_free(file);
    }
  }
  job->finish(std::move(chosen));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog that goes away without an answer (its window closed) counts as cancelled.
void destroyed(GtkWidget*, gpointer data) { (*static_cast<JobRef*>(data))->finish(""); }

void releaseJob(gpointer data, GClosure*) { delete static_cast<JobRef*>(data); }

gboolean showDialog(gpointer data) {
  const JobRef& job = *static_cast<JobRef*>(data);
  const bool folder = job->request.folder;
  GtkWindow* parent = gtk_widget_get_visible(GTK_WIDGET(job->window)) ? job->window : nullptr;
  // GTK's own catalogue translates its button labels.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      job->request.title.c_str(), parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", folder ? "_Select" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_show_hidden(chooser, FALSE);
  gtk_file_chooser_set_create_folders(chooser, job->request.createFolders);
  if (!folder && !job->request.filterPattern.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, job->request.filterLabel.c_str());
    // Both cases: a name from another system may end in ".ZIP".
    std::string upper = job->request.filterPattern;
    for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
    gtk_file_filter_add_pattern(filter, job->request.filterPattern.c_str());
    gtk_file_filter_add_pattern(filter, upper.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(responded), new JobRef(job), releaseJob,
                        GConnectFlags(0));
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(destroyed), new JobRef(job), releaseJob,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
  return G_SOURCE_REMOVE;
}

class GtkDialogContext : public ShellContext {
 public:
  explicit GtkDialogContext(GtkWindow* window) : window_(window) {}

  std::string openDialog(const DialogRequest& request) override {
    // The UI thread cannot wait for a dialog that it has to show itself.
    if (g_main_context_is_owner(g_main_context_default())) return "";
    auto job = std::make_shared<DialogJob>();
    job->window = window_;
    job->request = request;
    // Queued for the UI thread, never run in place on this worker.
    g_idle_add_full(G_PRIORITY_DEFAULT, showDialog, new JobRef(job),
                    [](gpointer data) { delete static_cast<JobRef*>(data); });
    return job->wait();
  }

  // The desktop's file manager selects the file when it offers the common D-Bus call; else the
  // folder's own handler (a file manager) opens it. The file itself is never opened.
  std::string showFolder(const FolderToShow& place) override {
    GError* error = nullptr;
    if (!place.file.empty()) {
      gchar* uri = g_filename_to_uri(place.file.c_str(), nullptr, nullptr);
      GDBusConnection* bus = uri ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
      bool shown = false;
      if (bus) {
        const gchar* uris[] = {uri, nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply) {
          shown = true;
          g_variant_unref(reply);
        }
        g_object_unref(bus);
      }
      g_free(uri);
      if (shown) return "";
    }
    gchar* folder = g_filename_to_uri(place.folder.c_str(), nullptr, &error);
    if (!folder || !g_app_info_launch_default_for_uri(folder, nullptr, &error)) {
      std::string text = std::string("无法打开文件夹: ") + (error ? error->message : place.folder);
      if (error) g_error_free(error);
      g_free(folder);
      return text;
    }
    g_free(folder);
    return "";
  }

 private:
  GtkWindow* window_;
};

}  // namespace

std::shared_ptr<ShellContext> makeDialogContext(GtkWindow* window) {
  return std::make_shared<GtkDialogContext>(window);
}
