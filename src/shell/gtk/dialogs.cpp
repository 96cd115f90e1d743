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

 private:
  GtkWindow* window_;
};

}  // namespace

std::shared_ptr<ShellContext> makeDialogContext(GtkWindow* window) {
  return std::make_shared<GtkDialogContext>(window);
}
