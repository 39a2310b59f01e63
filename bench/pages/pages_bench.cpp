// The library page against GTK 3 under a private Xvfb, in one run:
//   Gtk/Cards/N     an offscreen 1280 × 800 window holding a GtkScrolledWindow
//                   with a GtkFlowBox of N GtkButton cards (a GtkImage of a
//                   decoded 160 × 240 pixbuf and two labels, CSS radius and
//                   shadow), built and drawn synchronously into a cairo image
//   Gtk/Scroll      one 300-px scroll of the 500-card window, drawn again
//   Page/Items/N    the library page with its posters in the image cache's
//                   memory, libItems set, built and drawn by the CPU renderer
//   Page/Scroll     one 300-px wheel step of the 500-item page, the next frame
//   Gtk/Genres      a GtkFlowBox of 60 GtkButton genre cards (a GtkOverlay of a
//                   GtkImage from a pre-blurred pixbuf, a name and a count label,
//                   CSS radius 12), built and drawn
//   Gtk/GenresSort  gtk_flow_box_invalidate_sort of those cards and a frame
//   Page/Genres     the genres page with 60 cards whose blurred backdrops are in
//                   the image cache's memory, built and drawn
//   Page/GenresSort the sort toggle (which rebuilds every card) and the frame
//   Gtk/Episodes    a GtkListBox of 24 episode rows (a GtkImage of a 176 × 99
//                   pixbuf, code, title, date and runtime labels, a two-line
//                   wrapped and ellipsized overview, a round button), built and
//                   drawn
//   Gtk/EpisodesFlip every row destroyed, 24 new ones added, and the frame
//   Page/Detail     a series detail page with its covers in the image cache's
//                   memory: detailItem set, the first frame
//   Page/EpisodesFlip a click on the next-page arrow (the list region's 24 rows
//                   rebuilt) and the next frame
//   Page/HeroScroll a 40-px wheel step over the hero and the next frame
#include <gtk/gtk.h>

#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/internal/app/app.h"
#include "app/internal/app/detail_view.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/image_encode.h"
#include "framework/base/testing/x_server.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/testing/fonts.h"
#include "framework/ui/input_testing.h"

namespace {

using orvan::app::App;
using orvan::app::ItemList;
using orvan::app::ItemPtr;
using orvan::app::testing::EmbyFixture;
using orvan::app::testing::PageWindow;

// Gives one of a family of flat RGB posters, three samples per pixel. In each channel the product
// and the remainder bind before the sum, so the channels stay within 40–239, 60–239 and 90–249 and
// fit a byte for each i that PageRig passes. With i = 7: 40 + 259 % 200 = 99, 60 + 371 % 180 = 71
// and 90 + 497 % 160 = 107.
std::string PosterPNG(int i) {
  vesk::testing::PNGDesc d;
  d.w = 160;
  d.h = 240;
  d.color = 2;
  d.samples.resize(size_t(d.w) * d.h * 3);
  for (size_t p = 0; p < d.samples.size(); p += 3) {
    d.samples[p] = uint8_t(40 + i * 37 % 200);
    d.samples[p + 1] = uint8_t(60 + i * 53 % 180);
    d.samples[p + 2] = uint8_t(90 + i * 71 % 160);
  }
  auto png = vesk::testing::EncodePNG(d);
  return std::string(png.begin(), png.end());
}

// ---- GTK 3 ----

GtkWidget* gtkWindow(int cards, GdkPixbuf* pixbuf, GtkWidget** scrolled_out) {
  GtkWidget* win = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  // The request is a minimum size, so the window covers the whole 1280 × 800 surface even with few
  // cards.
  gtk_widget_set_size_request(win, 1280, 800);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget* flow = gtk_flow_box_new();
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
  // A flow box stops at 7 children per line by default. The higher limit lets the window's width
  // decide the number of columns.
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(flow), 64);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(flow), 20);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(flow), 20);
  for (int i = 0; i < cards; ++i) {
    GtkWidget* button = gtk_button_new();
    // Matches the .card rule that installCSS puts on the screen; without the class the radius and
    // shadow would not be drawn.
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "card");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // The image takes its own reference, so all cards share one pixbuf and the caller still has to
    // release its own.
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
    const std::string title = fmt::format("Title {}", i), year = fmt::format("{}", 1960 + i % 60);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(title.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(year.c_str()), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(button), box);
    gtk_container_add(GTK_CONTAINER(flow), button);
  }
  // GtkFlowBox does not scroll by itself: the scrolled window wraps it in a viewport, which moves
  // it when the adjustment changes.
  gtk_container_add(GTK_CONTAINER(scrolled), flow);
  gtk_container_add(GTK_CONTAINER(win), scrolled);
  // GTK 3 widgets start out hidden. Showing the tree once it is complete covers every card.
  gtk_widget_show_all(win);
  *scrolled_out = scrolled;
  return win;
}

// Lays out and paints at once, without waiting for the main loop. The resize check runs the
// pending size negotiation, without which new, re-sorted or replaced children would not be in
// their places; then the whole widget tree is drawn, not just what changed. The flush ends pending
// drawing, so its cost falls inside the caller's timing.
void gtkDraw(GtkWidget* win, cairo_surface_t* surface) {
  gtk_container_check_resize(GTK_CONTAINER(win));
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(win, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// The caller owns the returned reference and must unref it. The fill value is read as RGBA, and
// since the pixbuf has no alpha channel its last byte has no effect.
GdkPixbuf* gtkPoster() {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 160, 240);
  gdk_pixbuf_fill(p, 0x8844ccff);
  return p;
}

// Needs an open display, because the provider is attached to the default screen. main therefore
// calls it only after gtk_init_check succeeds, and before any widget is made.
void installCSS() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      css, ".card { border-radius: 10px; box-shadow: 0 2px 8px rgba(0,0,0,0.3); padding: 4px 2px 0 2px; }"
      " .genre { border-radius: 12px; padding: 0; }", -1,
      nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference, so this gives up only the local one and the rules stay in
  // force.
  g_object_unref(css);
}

// Stays false when the X server does not start or GTK cannot open the display. Each Gtk benchmark
// tests it before it makes a widget and skips itself, while the Page benchmarks run either way.
bool g_gtk = false;

// Times construction, styling, layout and drawing together, for as many cards as the benchmark's
// argument says. The surface and the pixbuf are made once and shared by all iterations.
void GtkCards(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  GdkPixbuf* pixbuf = gtkPoster();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  for (auto _ : state) {
    GtkWidget* scrolled = nullptr;
    GtkWidget* win = gtkWindow(static_cast<int>(state.range(0)), pixbuf, &scrolled);
    gtkDraw(win, surface);
    state.PauseTiming();
    // Destroying the toplevel takes the whole tree with it. The loop after it handles the events
    // left over while the clock is stopped, so they do not run into the next iteration's time.
    gtk_widget_destroy(win);
    while (gtk_events_pending()) gtk_main_iteration();
    state.ResumeTiming();
  }
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

// Builds and draws the 500-card window once before the loop, so an iteration pays only for the new
// scroll position and the drawing.
void GtkScroll(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  GdkPixbuf* pixbuf = gtkPoster();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  GtkWidget* scrolled = nullptr;
  GtkWidget* win = gtkWindow(500, pixbuf, &scrolled);
  gtkDraw(win, surface);
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  double y = 0;
  for (auto _ : state) {
    y += 300;
    // The largest scroll position is the content's height less the 800 px in view. With a height
    // of 2000 that is 1200: y takes 300, 600, 900 and 1200, and 1500 goes back to 0. Without the
    // wrap the adjustment would clamp the value and the later frames would not move.
    if (y > gtk_adjustment_get_upper(adj) - 800) y = 0;
    gtk_adjustment_set_value(adj, y);
    gtkDraw(win, surface);
  }
  gtk_widget_destroy(win);
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

// ---- GTK 3 genre cards ----

GdkPixbuf* gtkBackdrop() {
  // The caller gets the reference: GtkGenres hands it on to gtkWindowPerIteration, GtkGenresSort
  // releases it itself.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 280, 140);
  gdk_pixbuf_fill(p, 0x3a6070ff);
  return p;
}

// Only the parity counts: it picks the sign in gtkGenreOrder. GtkGenresSort raises it once per
// iteration and nothing resets it.
int g_sort_flip = 0;

// A negative result puts a before b. For indexes 3 and 10 an even g_sort_flip gives -7 and an odd
// one 7. With 60 cards the differences are small, so the subtraction cannot overflow.
gint gtkGenreOrder(GtkFlowBoxChild* a, GtkFlowBoxChild* b, gpointer) {
  const gint ia = gtk_flow_box_child_get_index(a), ib = gtk_flow_box_child_get_index(b);
  return g_sort_flip % 2 == 0 ? ia - ib : ib - ia;
}

// Has no scrolled window: the flow box is the window's direct child. Its 60 cards make 12 rows of
// 5, at least 12 × 140 + 11 × 16 = 1856 px high, so only the upper part falls on the 800-px
// surface. The flow box is handed out because the sort benchmark has to invalidate it.
GtkWidget* gtkGenresWindow(GdkPixbuf* pixbuf, GtkWidget** flow_out) {
  GtkWidget* win = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  gtk_widget_set_size_request(win, 1280, 800);
  GtkWidget* flow = gtk_flow_box_new();
  gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(flow), GTK_SELECTION_NONE);
  gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(flow), 5);
  // With the minimum equal to the maximum, the number of columns is five whatever width the cards
  // ask for.
  gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(flow), 5);
  gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(flow), 16);
  gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(flow), 16);
  // The two nulls are the user data and its destroy callback. The comparison reads the global
  // g_sort_flip instead.
  gtk_flow_box_set_sort_func(GTK_FLOW_BOX(flow), gtkGenreOrder, nullptr, nullptr);
  for (int i = 0; i < 60; ++i) {
    GtkWidget* button = gtk_button_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "genre");
    GtkWidget* overlay = gtk_overlay_new();
    // The overlay's main child decides its size; the caption added below floats over it and adds
    // no height.
    gtk_container_add(GTK_CONTAINER(overlay), gtk_image_new_from_pixbuf(pixbuf));
    GtkWidget* caption = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    // Puts the caption at the lower edge of the image instead of stretching it over the whole
    // card.
    gtk_widget_set_valign(caption, GTK_ALIGN_END);
    const std::string name = fmt::format("Genre {}", i), count = fmt::format("{} titles", 3 + i);
    gtk_box_pack_start(GTK_BOX(caption), gtk_label_new(name.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(caption), gtk_label_new(count.c_str()), FALSE, FALSE, 0);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), caption);
    gtk_container_add(GTK_CONTAINER(button), overlay);
    // The flow box wraps each button in a GtkFlowBoxChild, which is why the sort function receives
    // that type and not the button.
    gtk_container_add(GTK_CONTAINER(flow), button);
  }
  gtk_container_add(GTK_CONTAINER(win), flow);
  gtk_widget_show_all(win);
  *flow_out = flow;
  return win;
}

// Each iteration builds the window |build| makes from |pixbuf| and draws it
// once; the destruction is not timed. Takes the pixbuf's reference.
template <typename Build>
void gtkWindowPerIteration(benchmark::State& state, GdkPixbuf* pixbuf, Build build) {
  // Allocated once, outside the loop, so the timings hold no surface allocation. Each frame is
  // drawn over the one before.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  for (auto _ : state) {
    GtkWidget* win = build(pixbuf);
    gtkDraw(win, surface);
    state.PauseTiming();
    gtk_widget_destroy(win);
    while (gtk_events_pending()) gtk_main_iteration();
    state.ResumeTiming();
  }
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

void GtkGenres(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  // The flow box pointer is needed only for re-sorting, so the lambda drops it and returns the
  // window alone.
  gtkWindowPerIteration(state, gtkBackdrop(), [](GdkPixbuf* pixbuf) {
    GtkWidget* flow = nullptr;
    return gtkGenresWindow(pixbuf, &flow);
  });
}

// Draws the window once before the loop, so the first styling and layout of the cards stay out of
// the timings.
void GtkGenresSort(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  GdkPixbuf* pixbuf = gtkBackdrop();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  GtkWidget* flow = nullptr;
  GtkWidget* win = gtkGenresWindow(pixbuf, &flow);
  gtkDraw(win, surface);
  for (auto _ : state) {
    // Has to come before the invalidation, which runs the comparison at once and would otherwise
    // see the old parity. The sort also queues a resize, which gtkDraw then carries out.
    ++g_sort_flip;
    gtk_flow_box_invalidate_sort(GTK_FLOW_BOX(flow));
    gtkDraw(win, surface);
  }
  gtk_widget_destroy(win);
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

// ---- GTK 3 episode rows ----

GdkPixbuf* gtkEpisodeFrame() {
  // Keeps the 16:9 shape of an episode still: 176 / 16 = 11 and 99 / 9 = 11. The caller owns the
  // reference.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 176, 99);
  gdk_pixbuf_fill(p, 0x50607aff);
  return p;
}

// The number of episodes before the first row: 0 shows episodes 1–24 and 24 shows 25–48. It must
// be set before gtkEpisodeRows runs, which reads it for every row.
int g_episode_base = 0;

// Appends 24 rows and removes none, so a caller that wants to replace the rows has to empty the
// list first.
void gtkEpisodeRows(GtkWidget* list, GdkPixbuf* pixbuf) {
  for (int i = 0; i < 24; ++i) {
    const int n = g_episode_base + i + 1;
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
    GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // The remainders keep the made-up values in range. The day runs from 1 to 28: episode 27 gets
    // 28 and episode 28 gets 01. The runtime runs from 40 to 54 minutes: episode 15 gets 40m.
    const std::string code = fmt::format("S1:E{}", n), title = fmt::format("Episode {}", n),
                      date = fmt::format("2021-03-{:02}", 1 + n % 28), runtime = fmt::format("{}m", 40 + n % 15);
    gtk_box_pack_start(GTK_BOX(head), gtk_label_new(code.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(head), gtk_label_new(title.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(text), head, FALSE, FALSE, 0);
    GtkWidget* meta = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_pack_start(GTK_BOX(meta), gtk_label_new(date.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(meta), gtk_label_new(runtime.c_str()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(text), meta, FALSE, FALSE, 0);
    const std::string overview = fmt::format(
        "Episode {} of the season: the storm reaches the harbour, an old promise is called in and the town "
        "finds out what the lighthouse keeper has kept from everyone for thirty years.",
        n);
    GtkWidget* over = gtk_label_new(overview.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(over), TRUE);
    // The line limit works only on a label that both wraps and ellipsizes, so the calls before and
    // after this one are needed for it to hold.
    gtk_label_set_lines(GTK_LABEL(over), 2);
    gtk_label_set_ellipsize(GTK_LABEL(over), PANGO_ELLIPSIZE_END);
    // Labels centre their text by default; 0 moves it to the left edge.
    gtk_label_set_xalign(GTK_LABEL(over), 0);
    gtk_box_pack_start(GTK_BOX(text), over, FALSE, FALSE, 0);
    // The text column alone expands and fills, so it takes up the spare width and pushes the
    // button to the row's right end.
    gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
    GtkWidget* play = gtk_button_new_from_icon_name("media-playback-start-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_style_context_add_class(gtk_widget_get_style_context(play), "circular");
    gtk_widget_set_valign(play, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(row), play, FALSE, FALSE, 0);
    // -1 appends. The list box wraps the box in a GtkListBoxRow, so its children are those
    // wrappers and destroying one takes the row's content along.
    gtk_list_box_insert(GTK_LIST_BOX(list), row, -1);
  }
  // The flip benchmark adds rows to a window that is already shown, and new widgets start out
  // hidden, so they have to be shown here.
  gtk_widget_show_all(list);
}

// Fills the list from g_episode_base as it stands, so callers set that first. The list is handed
// out so that its rows can be replaced later.
GtkWidget* gtkEpisodesWindow(GdkPixbuf* pixbuf, GtkWidget** list_out) {
  GtkWidget* win = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  gtk_widget_set_size_request(win, 1280, 800);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  gtkEpisodeRows(list, pixbuf);
  gtk_container_add(GTK_CONTAINER(scrolled), list);
  gtk_container_add(GTK_CONTAINER(win), scrolled);
  gtk_widget_show_all(win);
  *list_out = list;
  return win;
}

void GtkEpisodes(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  gtkWindowPerIteration(state, gtkEpisodeFrame(), [](GdkPixbuf* pixbuf) {
    GtkWidget* list = nullptr;
    // GtkEpisodesFlip can leave the base at 24; resetting it makes every iteration build episodes
    // 1–24.
    g_episode_base = 0;
    return gtkEpisodesWindow(pixbuf, &list);
  });
}

// Keeps one window and list through all iterations. Unlike in GtkEpisodes, the destruction is
// timed, since it is part of turning a page.
void GtkEpisodesFlip(benchmark::State& state) {
  if (!g_gtk) {
    state.SkipWithError("no display for GTK");
    return;
  }
  GdkPixbuf* pixbuf = gtkEpisodeFrame();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  GtkWidget* list = nullptr;
  g_episode_base = 0;
  GtkWidget* win = gtkEpisodesWindow(pixbuf, &list);
  gtkDraw(win, surface);
  for (auto _ : state) {
    // This is a fresh list and not the container's own, so rows can be destroyed while walking it.
    // Freeing it afterwards releases only the list cells.
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
    g_list_free(rows);
    // Alternates 0 → 24 → 0, so every flip shows other episodes than the rows it replaces.
    g_episode_base = (g_episode_base + 24) % 48;
    gtkEpisodeRows(list, pixbuf);
    gtkDraw(win, surface);
  }
  gtk_widget_destroy(win);
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

// ---- The library page ----

// Our frames are drawn whole, every pixel as gtk_widget_draw does, by one
// persistent CPU renderer as the window host keeps it.
vesk::raster::Renderer* g_cpu = nullptr;

// Draws e.prev, the scene left by the engine's last frame, so the engine's frame() has to run
// first or the earlier scene is drawn again. The returned pixels belong to g_cpu's image and must
// not be freed.
const uint8_t* drawFrame(const vesk::ui::engine& e) {
  g_cpu->Invalidate();
  (void)g_cpu->Render(e.prev);
  return g_cpu->image.Pix;
}

// The window, fixture server and 500 movies that the page benchmarks share. Members are destroyed
// in reverse order, so the window goes before the server it is configured to use.
struct PageRig {
  EmbyFixture emby;
  std::unique_ptr<PageWindow> w;
  ItemList items;
  PageRig() {
    std::vector<std::string> posters;
    for (int i = 0; i < 8; ++i) posters.push_back(PosterPNG(i));
    // The handler holds a copy of the posters because the local vector ends with the constructor.
    // The path's length picks one of the eight: 26 characters give 26 % 8 = 2. A path therefore
    // gets the same poster every time.
    emby.server().On("GET", "/Items/*").Handle([posters](const vesk::testing::RecordedRequest& r) {
      vesk::testing::Reply reply = vesk::testing::Reply::Text(200, posters[r.path.size() % posters.size()]);
      reply.headers.Set("Content-Type", "image/png");
      return reply;
    });
    orvan::app::testing::AppHarness::Options o;
    // The doubled braces are fmt's escape for single ones. The active server's id has to be that
    // of the profile, hence p1 in both places.
    o.config_json = fmt::format(R"({{"language": "en", "active_server_id": "p1", "servers": [{}]}})",
                                emby.profileJSON("p1"));
    w = std::make_unique<PageWindow>(o);
    // Makes as many items as the largest mount needs. Each has its own id and image tag, and
    // cardImageURL is given both.
    for (int i = 0; i < 500; ++i) {
      auto it = std::make_shared<orvan::emby::BaseItem>();
      it->ID = fmt::format("m{}", i);
      it->Name = fmt::format("Title {}", i);
      it->Type = "Movie";
      it->ProductionYear = 1960 + i % 60;
      it->ImageTags["Primary"] = fmt::format("t{}", i);
      items.push_back(it);
    }
    App& a = w->app();
    a.currentRoute.Set({"library", "m", "Movies"});
    // Every poster of the first screens in memory, as a page seen before has them.
    for (int i = 0; i < 60; ++i) {
      // Only 60 of the 500 posters are fetched ahead. at() throws on a missing tag, which cannot
      // happen here as the loop above gives each item one.
      const ItemPtr& it = items[size_t(i)];
      (void)a.images->Load(vesk::Context::Background(),
                           a.cardImageURL(it->ID, "Primary", it->ImageTags.at("Primary"), 160, 240), 480);
    }
  }
  // Shows the first n items; n must not exceed the 500 made by the constructor, or the range would
  // run past the end. The closing frame builds the scene that drawFrame reads, at the host's
  // present time and without moving its clock.
  void mount(size_t n) {
    App& a = w->app();
    a.libItems.Set(ItemList(items.begin(), items.begin() + static_cast<long>(n)));
    a.libTotal.Set(static_cast<int64_t>(n));
    w->engine().mount([&a] { a.libraryView("Movies", false); });
    w->engine().frame(w->host().now());
  }
};

// Benchmark functions receive nothing but the state, so they reach the rigs through globals. main
// points them at its local objects before the run and clears them after it.
PageRig* g_rig = nullptr;

// Each iteration mounts the rig's page with |mount| and draws its first
// frame; the unmount is not timed.
template <typename Rig, typename Mount>
void mountAndDraw(benchmark::State& state, Rig& r, Mount mount) {
  for (auto _ : state) {
    // The rig's mount also runs the engine's frame, so building the page and drawing it are both
    // inside the timing.
    mount();
    benchmark::DoNotOptimize(drawFrame(r.w->engine()));
    state.PauseTiming();
    // Mounting an empty view and running a frame takes the page down while the clock is stopped,
    // so the next iteration builds its page anew.
    r.w->engine().mount([] {});
    r.w->engine().frame(r.w->host().now());
    state.ResumeTiming();
  }
}

void PageItems(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  mountAndDraw(state, *g_rig, [n] { g_rig->mount(n); });
}

// Mounts and settles the page once, so the loop times wheel handling, the engine's frame and the
// drawing only.
void PageScroll(benchmark::State& state) {
  PageRig& r = *g_rig;
  r.mount(500);
  r.w->Settle();
  int steps = 0;
  for (auto _ : state) {
    // Twenty steps one way, twenty back: each moves the grid by 300 px.
    const double dy = (steps++ / 20) % 2 == 0 ? -300 : 300;
    r.w->engine().event(vesk::ui::testing::Wheel(640, 500, 0, dy, true));
    // Moves the host's own clock by about one frame at 60 Hz. Nothing waits, so the 16 ms do not
    // show in the result.
    r.w->host().advance(std::chrono::milliseconds(16));
    r.w->engine().frame(r.w->host().now());
    benchmark::DoNotOptimize(drawFrame(r.w->engine()));
  }
}

// ---- The genres page ----

// The library rig's window and server, with the genre cards' backdrops.
struct GenresRig {
  // A reference to PageRig's pointer, not a window of its own: the PageRig has to outlive this
  // object.
  std::unique_ptr<PageWindow>& w;
  std::vector<orvan::app::genreCardData> cards;
  explicit GenresRig(PageRig& rig) : w(rig.w) {
    App& a = w->app();
    for (int i = 0; i < 60; ++i) {
      orvan::app::genreCardData c;
      c.Key = fmt::format("custom:genre {}", i);
      c.NameEN = fmt::format("Genre {}", i);
      c.RawNames = {c.NameEN};
      c.Count = 3 + i;
      c.BackdropURL = a.client->ImageURL(fmt::format("g{}", i), "Backdrop", "b", 640, 0);
      (void)a.images->LoadBlurred(vesk::Context::Background(), c.BackdropURL, 560, 4);
      // The card is moved away, so its backdrop has to be loaded before this line, while c still
      // holds the URL.
      cards.push_back(std::move(c));
    }
  }
  // The app is shared with the other rigs, so the route is set on each mount. cards is not moved
  // from and serves every later mount.
  void mount() {
    App& a = w->app();
    a.currentRoute.Set({"genres", "", "Genres"});
    a.genresList.Set(cards);
    w->engine().mount([&a] { a.genresView(); });
    w->engine().frame(w->host().now());
  }
};

GenresRig* g_genres = nullptr;

void PageGenres(benchmark::State& state) {
  mountAndDraw(state, *g_genres, [] { g_genres->mount(); });
}

void PageGenresSort(benchmark::State& state) {
  GenresRig& r = *g_genres;
  r.mount();
  r.w->Settle();
  // The label is the English one, which holds because PageRig's configuration sets the language to
  // en.
  const auto found = r.w->WithLabel("Sort Genres");
  if (found.empty()) {
    state.SkipWithError("no sort toggle");
    return;
  }
  // Looked up once and used for every click, so the loop relies on the toggle keeping its node
  // while the cards are rebuilt.
  const vesk::ui::nodeID toggle = found[0];
  for (auto _ : state) {
    // Calls the handler directly, so no pointer event or hit test is part of the timing.
    r.w->engine().x(toggle).onClick();
    r.w->host().advance(std::chrono::milliseconds(16));
    r.w->engine().frame(r.w->host().now());
    benchmark::DoNotOptimize(drawFrame(r.w->engine()));
  }
}

// ---- The series detail page ----

// The library rig's window, with a series of 48 episodes (two pages) whose
// covers are in memory.
struct DetailRig {
  // Refers to PageRig's window as GenresRig does, and needs that rig to outlive it in the same
  // way.
  std::unique_ptr<PageWindow>& w;
  std::shared_ptr<orvan::emby::BaseItem> series;
  ItemList episodes;
  explicit DetailRig(PageRig& rig) : w(rig.w) {
    series = std::make_shared<orvan::emby::BaseItem>();
    series->ID = "s1";
    series->Name = "Harbour Lights";
    series->Type = "Series";
    series->ProductionYear = 2019;
    series->CommunityRating = 8.4;
    series->Genres = {"Drama", "Mystery"};
    series->Overview = "Three generations of a harbour town keep their secrets through one long winter.";
    series->BackdropImageTags = {"b"};
    for (int i = 0; i < 48; ++i) {
      auto e = std::make_shared<orvan::emby::BaseItem>();
      e->ID = fmt::format("e{}", i);
      e->Name = fmt::format("Episode {}", i + 1);
      e->Type = "Episode";
      e->IndexNumber = i + 1;
      e->ParentIndexNumber = 1;
      e->SeriesID = "s1";
      e->PremiereDate = fmt::format("2021-03-{:02}T00:00:00.0000000Z", 1 + i % 28);
      // Minutes × 60 s × 10,000,000 ticks per second. Forty minutes already make 24,000,000,000,
      // too much for 32 bits, so the cast comes before the multiplications.
      e->RunTimeTicks = int64_t(40 + i % 15) * 60 * 10'000'000;
      e->Overview = fmt::format(
          "Episode {} of the season: the storm reaches the harbour, an old promise is called in and the town "
          "finds out what the lighthouse keeper has kept from everyone for thirty years.",
          i + 1);
      e->ImageTags["Primary"] = fmt::format("t{}", i);
      episodes.push_back(e);
    }
    App& a = w->app();
    const orvan::app::detailLook look = orvan::app::detailLookFor(a.client.get(), *series);
    // The page's look may come without a backdrop; then there is nothing to load.
    if (!look.backdrop.empty()) (void)a.images->Load(vesk::Context::Background(), look.backdrop, 1600);
    for (const ItemPtr& e : episodes) {
      (void)a.images->Load(vesk::Context::Background(), orvan::app::episodeCoverURL(a.client.get(), *e), 384);
    }
  }
  // Puts the shared app into the state of a loaded page by setting its values directly, the item
  // last, then mounts the view and runs the frame that drawFrame needs.
  void mount() {
    App& a = w->app();
    a.currentRoute.Set({"detail", "s1", ""});
    a.detailLoading.Set(false);
    a.detailErr.Set("");
    a.detailSeasons.Set({});
    a.detailEpisodes.Set(episodes);
    // PageEpisodesFlip ends on page 1, so every mount goes back to the first page.
    a.detailEpPage.Set(0);
    a.detailItem.Set(std::make_shared<const orvan::emby::BaseItem>(*series));
    w->engine().mount([&a] { a.detailView(); });
    w->engine().frame(w->host().now());
  }
};

DetailRig* g_detail = nullptr;

void PageDetail(benchmark::State& state) {
  mountAndDraw(state, *g_detail, [] { g_detail->mount(); });
}

void PageEpisodesFlip(benchmark::State& state) {
  DetailRig& r = *g_detail;
  r.mount();
  r.w->Settle();
  App& a = r.w->app();
  // The list in view, as when the arrow is clicked: its controls near the top.
  if (const auto arrows = r.w->WithLabel("Next Episodes Page"); !arrows.empty() && a.pageScroll) {
    // Leaves the arrow 120 px below the top: an arrow at 900 scrolls to 780. One at 80 would give
    // -40, which is held at 0.
    a.pageScroll->ScrollTo(0, std::max(0.0f, r.w->Box(arrows[0]).Y - 120));
    r.w->Settle();
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Back to the first page, outside the timing, so every flip is a next.
    a.detailEpPage.Set(0);
    r.w->host().advance(std::chrono::milliseconds(16));
    // Builds the first page again while the clock is stopped. Without this frame the timed one
    // would take in the reset as well as the click.
    r.w->engine().frame(r.w->host().now());
    // Searched for in each iteration because the reset frame may have rebuilt the controls and
    // given the arrow another node.
    const auto found = r.w->WithLabel("Next Episodes Page");
    if (found.empty()) {
      state.SkipWithError("no next-page arrow");
      return;
    }
    const vesk::ui::nodeID next = found[0];
    r.w->host().advance(std::chrono::milliseconds(16));
    state.ResumeTiming();
    r.w->engine().x(next).onClick();
    r.w->engine().frame(r.w->host().now());
    benchmark::DoNotOptimize(drawFrame(r.w->engine()));
  }
  // The last click went from page 0, so the value must be 1. Anything else means that the clicks
  // changed nothing and the timings are no measure of a flip.
  if (a.detailEpPage.Peek() != 1) state.SkipWithError("the arrow did not turn the page");
}

void PageHeroScroll(benchmark::State& state) {
  DetailRig& r = *g_detail;
  r.mount();
  r.w->Settle();
  int steps = 0;
  for (auto _ : state) {
    // Five steps down, five back up, each 40 px over the hero.
    const double dy = (steps++ / 5) % 2 == 0 ? -40 : 40;
    // The pointer is at y = 200, over the hero. Five steps of 40 px move the page by 200 px before
    // the direction turns, so it stays near the top.
    r.w->engine().event(vesk::ui::testing::Wheel(640, 200, 0, dy, true));
    r.w->host().advance(std::chrono::milliseconds(16));
    r.w->engine().frame(r.w->host().now());
    benchmark::DoNotOptimize(drawFrame(r.w->engine()));
  }
}

// Arg's values arrive as state.range(0). PageItems takes the same two, so the pairs can be
// compared, and 500 is also the most that PageRig can mount.
BENCHMARK(GtkCards)->Arg(35)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(GtkScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(PageItems)->Arg(35)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(PageScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(GtkGenres)->Unit(benchmark::kMillisecond);
BENCHMARK(GtkGenresSort)->Unit(benchmark::kMillisecond);
BENCHMARK(PageGenres)->Unit(benchmark::kMillisecond);
BENCHMARK(PageGenresSort)->Unit(benchmark::kMillisecond);
BENCHMARK(GtkEpisodes)->Unit(benchmark::kMillisecond);
BENCHMARK(GtkEpisodesFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(PageDetail)->Unit(benchmark::kMillisecond);
BENCHMARK(PageEpisodesFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(PageHeroScroll)->Unit(benchmark::kMillisecond);

}  // namespace

// The locals are declared in order of need: X server, renderer, PageRig, then the two rigs that
// refer to it. They are destroyed in the reverse order, so nothing outlives what it uses.
int main(int argc, char** argv) {
  // Removes the benchmark flags from argv before GTK parses what is left.
  benchmark::Initialize(&argc, argv);
  vesk::text::testing::UseHermeticFonts();
  ::setenv("VESK_PLATFORM", "headless", 0);
  vesk::testing::XServer x;
  try {
    x.Start({"1280x800x24", false});
    // Reports a failure by returning false, where gtk_init would end the process and the Page
    // benchmarks with it.
    g_gtk = gtk_init_check(&argc, &argv);
    if (g_gtk) installCSS();
  } catch (const std::exception& e) {
    fmt::print(stderr, "no X server: {}\n", e.what());
  }
  vesk::raster::Renderer cpu;
  g_cpu = &cpu;
  PageRig rig;
  g_rig = &rig;
  GenresRig genres(rig);
  g_genres = &genres;
  DetailRig detail(rig);
  g_detail = &detail;
  benchmark::RunSpecifiedBenchmarks();
  // The rigs are locals of main; clearing the globals keeps them from pointing at objects that are
  // about to be destroyed.
  g_detail = nullptr;
  g_genres = nullptr;
  g_rig = nullptr;
  benchmark::Shutdown();
  return 0;
}
