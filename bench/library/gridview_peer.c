// The GTK 4 peer of the library benchmark: a 1260 × 820 window with a
// GtkGridView of 152 × 228 placeholders and two labels behind a GListStore.
// Each "run" line on standard input empties the store, waits for that frame,
// then splices the 10,000 items in and answers the milliseconds from the splice
// to the frame clock's after-paint; "quit" ends the program. It prints "ready"
// once the empty window has painted.
#include <gtk/gtk.h>

#include <glib-unix.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// A state variable, waiting, ties the input handler, the timers and the frame clock handler
// together, all on the GTK main loop, so none of it needs locking. A command moves it to 1, the
// next after-paint to 3, the timer's splice to 2, and the after-paint that follows reports the
// time and returns it to 0. The items are built once and reused by each run; only the store's
// contents change.
enum { kItems = 10000 };

static GListStore* store;
// Holds its own reference to each string object, so emptying the store between runs does not free
// them.
static GPtrArray* items;
static GtkWidget* window;
static gint64 splice_at;
static int waiting;  // 0 idle, 1 the emptied frame, 3 before the splice, 2 the spliced frame
static gulong painted_id;

// Builds the widgets of one reusable cell. The order of the children matters: bind finds the title
// and the year by walking siblings from the poster.
static void setup(GtkSignalListItemFactory* f, GtkListItem* li, gpointer data) {
  (void)f;
  (void)data;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* poster = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(poster, 152, 228);
  gtk_widget_add_css_class(poster, "placeholder");
  gtk_box_append(GTK_BOX(box), poster);
  GtkWidget* title = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_box_append(GTK_BOX(box), title);
  GtkWidget* year = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(year), 0);
  gtk_widget_add_css_class(year, "dim-label");
  gtk_box_append(GTK_BOX(box), year);
  gtk_list_item_set_child(li, box);
}

static void bind(GtkSignalListItemFactory* f, GtkListItem* li, gpointer data) {
  (void)f;
  (void)data;
  GtkWidget* box = gtk_list_item_get_child(li);
  GtkWidget* title = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
  GtkWidget* year = gtk_widget_get_next_sibling(title);
  GtkStringObject* s = GTK_STRING_OBJECT(gtk_list_item_get_item(li));
  gtk_label_set_text(GTK_LABEL(title), gtk_string_object_get_string(s));
  char y[16];
  // The year follows the position and repeats every 60 items: position 75 gives 1960 + 15 = 1975.
  snprintf(y, sizeof y, "%d", 1960 + (int)(gtk_list_item_get_position(li) % 60));
  gtk_label_set_text(GTK_LABEL(year), y);
}

static gboolean splice(gpointer data) {
  (void)data;
  // The state and the start time are set before the splice, so the time includes the store's
  // change signal and the grid's response to it.
  waiting = 2;
  splice_at = g_get_monotonic_time();
  g_list_store_splice(store, 0, 0, items->pdata, items->len);
  return G_SOURCE_REMOVE;
}

// Runs after each painted frame and acts only in states 1 and 2; frames painted during the 100 ms
// pause find state 3 and are ignored.
static void after_paint(GdkFrameClock* clock, gpointer data) {
  (void)clock;
  (void)data;
  if (waiting == 1) {
    // The splice comes from the main loop, as a loader's answer would, once
    // the frame clock has gone idle.
    waiting = 3;
    g_timeout_add(100, splice, NULL);
    return;
  }
  if (waiting == 2) {
    waiting = 0;
    // The clock counts microseconds, so a difference of 16,670 prints as 16.670.
    printf("%.3f\n", (double)(g_get_monotonic_time() - splice_at) / 1000.0);
    fflush(stdout);
  }
}

// Handles at most one line per call. Reading single bytes leaves whatever follows the newline in
// the pipe, where it makes the descriptor readable again.
static gboolean on_input(gint fd, GIOCondition cond, gpointer data) {
  (void)cond;
  (void)data;
  static char line[64];
  static size_t used;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c != '\n') {
      // Keeps one byte for the terminator: characters past the 63rd are dropped.
      if (used + 1 < sizeof line) line[used++] = c;
      continue;
    }
    line[used] = 0;
    used = 0;
    if (strcmp(line, "quit") == 0) {
      gtk_window_destroy(GTK_WINDOW(window));
      return G_SOURCE_REMOVE;
    }
    if (strcmp(line, "run") == 0) {
      g_list_store_remove_all(store);
      waiting = 1;
      // Emptying an already empty store, as on the first run, changes nothing, so the redraw is
      // requested explicitly to get the after-paint that state 1 waits for.
      gtk_widget_queue_draw(window);
    }
    return G_SOURCE_CONTINUE;
  }
  // End of input: the benchmark went away.
  gtk_window_destroy(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

// Input is watched only from here on; a command sent earlier stays in the pipe until then.
static gboolean announce(gpointer data) {
  (void)data;
  printf("ready\n");
  fflush(stdout);
  g_unix_fd_add(0, G_IO_IN | G_IO_HUP, on_input, NULL);
  return G_SOURCE_REMOVE;
}

static void mapped(GtkWidget* w, gpointer data) {
  (void)data;
  // The frame clock exists only once the widget is realized, which mapping guarantees.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(w);
  painted_id = g_signal_connect(clock, "after-paint", G_CALLBACK(after_paint), NULL);
  g_timeout_add(300, announce, NULL);
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, ".placeholder { background: #2a2a2e; border-radius: 10px; }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  store = g_list_store_new(GTK_TYPE_STRING_OBJECT);
  items = g_ptr_array_new_with_free_func(g_object_unref);
  for (int i = 0; i < kItems; ++i) {
    char name[32];
    snprintf(name, sizeof name, "Title %d", i);
    g_ptr_array_add(items, gtk_string_object_new(name));
  }
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup), NULL);
  g_signal_connect(factory, "bind", G_CALLBACK(bind), NULL);
  // The selection model takes over the store's only reference and the grid takes over the model
  // and the factory, so store is a borrowed pointer afterwards.
  GtkWidget* grid = gtk_grid_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(store))), factory);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), grid);

  window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 1260, 820);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  g_signal_connect(window, "map", G_CALLBACK(mapped), NULL);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  (void)argc;
  // Non-unique, so this process activates itself instead of handing over to a running instance.
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  char* args[] = {argv[0], NULL};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  // Still null if activate never ran.
  if (items) g_ptr_array_unref(items);
  return status;
}
