#include "framework/internal/gtk/services_linux.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"
#include "framework/i18n/posix_locale.h"
#include "framework/i18n/tags.h"
#include "framework/internal/gtk/window_linux.h"
#include "framework/internal/platform/shell_rules.h"

// Last: Xlib defines macros (Status) that the framework headers use as names.
#include <gdk/gdkx.h>
#undef Status

namespace vesk::gtk {

namespace {

// Environment texts are passed on only up to this length.
constexpr size_t kEnvLimit = 256;
// Monitor, theme and font names.
constexpr size_t kNameLimit = 256;
// The longest a clipboard read waits for the owner's answer.
constexpr auto kClipboardWait = std::chrono::milliseconds(2000);

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? CheckedText(v, kEnvLimit) : "";
}

std::string FirstSet(std::initializer_list<const char*> names) {
  for (const char* n : names) {
    std::string v = Env(n);
    if (!v.empty()) return v;
  }
  return "";
}

// A POSIX locale value as a canonical language tag; "" when it is none.
std::string LocaleTag(std::string_view value) {
  std::string tag = i18n::posixLocaleTag(value);
  if (tag.empty()) return "";
  // "x_y_z" parses as a private-use tag of no language: that is no answer.
  i18n::Tag parsed;
  if (!i18n::parse(tag, &parsed) || parsed.language.empty() || parsed.language == "und") return "";
  return parsed.text;
}

std::string SettingString(const char* name) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return "";
  gchar* v = nullptr;
  g_object_get(s, name, &v, nullptr);
  std::string out = v ? CheckedText(v, kNameLimit) : "";
  g_free(v);
  return out;
}

int SettingInt(const char* name, int fallback) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return fallback;
  gint v = fallback;
  g_object_get(s, name, &v, nullptr);
  return v;
}

bool SettingBool(const char* name, bool fallback) {
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return fallback;
  gboolean v = fallback;
  g_object_get(s, name, &v, nullptr);
  return v;
}

// The desktop's interface settings when their schema is installed and has a
// colour scheme, else null; the caller owns the object.
GSettings* InterfaceSettings() {
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  if (!src) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE);
  if (!schema) return nullptr;
  GSettings* s = nullptr;
  if (g_settings_schema_has_key(schema, "color-scheme")) s = g_settings_new("org.gnome.desktop.interface");
  g_settings_schema_unref(schema);
  return s;
}

std::string ColorScheme(GSettings* s) {
  gchar* v = g_settings_get_string(s, "color-scheme");
  std::string out = v ? CheckedText(v, kNameLimit) : "";
  g_free(v);
  return out;
}

// The desktop's colour scheme from GSettings, when the schema is installed.
std::string ColorScheme() {
  GSettings* s = InterfaceSettings();
  if (!s) return "";
  std::string out = ColorScheme(s);
  g_object_unref(s);
  return out;
}

bool EndsWithDark(std::string_view name) { return HasSuffixFoldAscii(name, "-dark"); }

// Runs the loop until |done| or the deadline, whichever comes first.
void StepUntil(Backend* b, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  GMainContext* ctx = g_main_context_default();
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (g_main_context_pending(ctx)) {
      g_main_context_iteration(ctx, FALSE);
    } else {
      b->Step();
    }
  }
}

}  // namespace

std::string CheckedText(std::string_view text, size_t limit) {
  if (text.size() > limit) return "";
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return "";
  return std::string(text);
}

std::string ExtensionPattern(std::string_view ext) {
  // Extensions match in any case, as users name files. ASCII letters only, by
  // hand: GTK set the user's locale, and under Turkish rules the C library's
  // toupper leaves 'i' as it is.
  // "mkv" and ".mkv" name the same extension.
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string pattern = "*.";
  for (char c : ext) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      pattern += '[';
      pattern += lower;
      pattern += static_cast<char>(lower - 'a' + 'A');
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

int64_t HourCycleOfTimeFormat(std::string_view fmt) {
  for (size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    size_t j = i + 1;
    // Flags and widths between the % and the conversion.
    while (j < fmt.size() && std::strchr("_-0^#EO", fmt[j])) ++j;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
    if (j >= fmt.size()) break;
    switch (fmt[j]) {
      case 'H': case 'k': case 'T': case 'R': return 24;
      case 'I': case 'l': case 'r': return 12;
      default: break;
    }
    i = j;  // "%%" and other conversions are skipped whole
  }
  return 0;
}

int64_t FirstWeekdayOf(int64_t week_1stday, int64_t first_weekday) {
  if (first_weekday < 1 || first_weekday > 7) return -1;
  // The base date's weekday: 1997-11-30 was a Sunday, 1997-12-01 a Monday.
  int64_t base;
  if (week_1stday == 19971130) {
    base = 0;
  } else if (week_1stday == 19971201) {
    base = 1;
  } else {
    return -1;
  }
  return (base + first_weekday - 1) % 7;
}

std::vector<std::string> LanguagesFromLocale(std::string_view language, std::string_view messages) {
  std::vector<std::string> out;
  auto add = [&](std::string_view value) {
    std::string tag = LocaleTag(value);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
  };
  // As gettext does, LANGUAGE counts only beside a real locale.
  bool real_locale = !LocaleTag(messages).empty();
  if (real_locale) {
    size_t from = 0;
    while (from <= language.size()) {
      size_t colon = language.find(':', from);
      if (colon == std::string_view::npos) colon = language.size();
      add(language.substr(from, colon - from));
      from = colon + 1;
    }
  }
  add(messages);
  return out;
}

// ---- Application controller ----

void Backend::AppControllerImpl::Hide() {
  // Hiding moves the focus, and its callbacks may close windows: walk a copy
  // and skip those gone meanwhile.
  std::vector<Window*> all = b_->windows_;
  for (Window* w : all) {
    auto& live = b_->windows_;
    if (std::find(live.begin(), live.end(), w) == live.end()) continue;
    if (w->IsVisible()) w->Hide();
  }
}

std::vector<std::string> Backend::AppControllerImpl::PreferredLanguages() {
  return LanguagesFromLocale(Env("LANGUAGE"), FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

platform::Region Backend::AppControllerImpl::Region() {
  platform::Region r;
  r.FirstWeekday = -1;
  std::string value = FirstSet({"LC_ALL", "LC_TIME", "LANG"});
  r.Locale = LocaleTag(value);
  // The time conventions of that locale, without touching the process's own.
  locale_t loc = newlocale(LC_TIME_MASK, value.empty() ? "C" : value.c_str(), static_cast<locale_t>(nullptr));
  if (!loc) return r;
  const char* first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc);
  // glibc hands the week's base date out as a 32-bit word in the pointer's
  // place; the upper half of the pointer is whatever was there.
  union {
    const char* string;
    unsigned int word;
  } week_base;
  week_base.string = nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc);
  auto base = static_cast<int64_t>(week_base.word);
  if (first) r.FirstWeekday = FirstWeekdayOf(base, static_cast<unsigned char>(first[0]));
  const char* t_fmt = nl_langinfo_l(T_FMT, loc);
  if (t_fmt) r.HourCycle = HourCycleOfTimeFormat(t_fmt);
  freelocale(loc);
  return r;
}

void Backend::AppControllerImpl::SetLanguages(const std::vector<std::string>& languages, bool right_to_left) {
  (void)right_to_left;
  // GTK has no process language list to tell; only the repeat check remains.
  if (languages_set_ && languages == languages_) return;
  languages_set_ = true;
  languages_ = languages;
}

void Backend::AppControllerImpl::WithActivationToken(const std::string& token, const std::function<void()>& fn) {
  std::string saved = std::move(b_->activation_token_);
  b_->activation_token_ = CheckedText(token, kEnvLimit);
  fn();
  b_->activation_token_ = std::move(saved);
}

// ---- Clipboard ----

struct Backend::ClipboardImpl::Owned {
  ClipboardImpl* board;
  std::string text;
  std::function<void()> released;  // the writer's, run when the selection goes
};

namespace {

constexpr guint kPlainInfo = 1;

void ServeText(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer p) {
  auto* o = static_cast<Backend::ClipboardImpl::Owned*>(p);
  if (info == kPlainInfo) {
    gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                           reinterpret_cast<const guchar*>(o->text.data()), static_cast<gint>(o->text.size()));
    return;
  }
  gtk_selection_data_set_text(sel, o->text.data(), static_cast<gint>(o->text.size()));
}

}  // namespace

void ClearOwned(GtkClipboard*, gpointer p);

Backend::ClipboardImpl::~ClipboardImpl() {
  // Only at the end of the process, when the display may be gone already: the
  // selection is left to die with the connection, and its clear function must
  // not reach this object.
  if (owned_) owned_->board = nullptr;
}

void ClearOwned(GtkClipboard*, gpointer p) {
  // Another client took the selection, or this process wrote again.
  auto* o = static_cast<Backend::ClipboardImpl::Owned*>(p);
  // At the end of the process nobody is left to tell.
  std::function<void()> released = o->board ? std::move(o->released) : nullptr;
  if (o->board) o->board->owned_ = nullptr;
  delete o;
  if (released) released();
}

GtkClipboard* Backend::ClipboardImpl::Board() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void Backend::ClipboardImpl::WriteText(const std::string& text) {
  if (!b_->initialised_) return;
  (void)Take(text, nullptr);
}

Status Backend::ClipboardImpl::WriteData(const transfer::Data& payload, bool concealed,
                                         std::function<void()> release) {
  (void)concealed;
  if (!b_->initialised_) return Fail(platform::UnsupportedError());
  const std::vector<std::string> formats = payload.Formats();
  if (formats.empty()) {
    if (owned_) {
      Clear();
    } else {
      // Another client's selection goes too: empty data empties the clipboard.
      gtk_selection_owner_set_for_display(gdk_display_get_default(), nullptr, GDK_SELECTION_CLIPBOARD,
                                          GDK_CURRENT_TIME);
      gdk_display_flush(gdk_display_get_default());
    }
    if (release) release();
    return Ok();
  }
  if (std::find(formats.begin(), formats.end(), "text/plain") == formats.end())
    return Fail(platform::UnsupportedError());
  Result<std::string> text = payload.Read("text/plain");
  if (!text) return Fail(text.error());
  if (!Take(*text, std::move(release))) return Fail(Error("vesk: cannot take the clipboard"));
  return Ok();
}

bool Backend::ClipboardImpl::Take(const std::string& text, std::function<void()> released) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/plain"), 0, kPlainInfo);
  gtk_target_list_add_text_targets(list, 0);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  auto* o = new Owned{this, CheckedText(text, text.size()) == text ? text : std::string(), std::move(released)};
  if (o->text.empty() && !text.empty()) {
    // Not UTF-8: what the clipboard serves as text must be.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    o->text = valid;
    g_free(valid);
  }
  // Setting new data runs the clear function of the old owner first.
  const bool taken = gtk_clipboard_set_with_data(Board(), targets, static_cast<guint>(n), ServeText, ClearOwned, o);
  if (taken) {
    owned_ = o;
    gtk_clipboard_set_can_store(Board(), nullptr, 0);
  } else {
    delete o;
  }
  gtk_target_table_free(targets, n);
  gtk_target_list_unref(list);
  return taken;
}

void Backend::ClipboardImpl::Clear() {
  if (!b_->initialised_) return;
  if (owned_) gtk_clipboard_clear(Board());
}

Status Backend::ClipboardImpl::Flush() {
  if (!b_->initialised_ || !owned_) return Ok();
  // Hands the text to a clipboard manager when one runs; without one this
  // returns at once and the text lives as long as the process.
  gtk_clipboard_store(Board());
  return Ok();
}

namespace {

struct TextRequest {
  bool done = false;
  std::string text;
};

}  // namespace

std::string Backend::ClipboardImpl::ReadText() {
  if (!b_->initialised_) return "";
  if (owned_) return owned_->text;
  // The request outlives this call when the owner answers late: it holds its
  // own share of the result.
  auto* req = new std::shared_ptr<TextRequest>(std::make_shared<TextRequest>());
  std::shared_ptr<TextRequest> mine = *req;
  gtk_clipboard_request_text(
      Board(),
      [](GtkClipboard*, const gchar* text, gpointer p) {
        auto* r = static_cast<std::shared_ptr<TextRequest>*>(p);
        if (text) {
          gchar* valid = g_utf8_make_valid(text, -1);
          (*r)->text = valid;
          g_free(valid);
        }
        (*r)->done = true;
        delete r;
      },
      req);
  StepUntil(b_, [&] { return mine->done; }, kClipboardWait);
  return mine->done ? mine->text : "";
}

std::vector<std::string> Backend::ClipboardImpl::AvailableFormats() {
  if (!b_->initialised_) return {};
  struct TargetsRequest {
    bool done = false;
    std::vector<std::string> names;
  };
  auto* req = new std::shared_ptr<TargetsRequest>(std::make_shared<TargetsRequest>());
  std::shared_ptr<TargetsRequest> mine = *req;
  gtk_clipboard_request_targets(
      Board(),
      [](GtkClipboard*, GdkAtom* atoms, gint n, gpointer p) {
        auto* r = static_cast<std::shared_ptr<TargetsRequest>*>(p);
        // A hostile owner may list thousands; the first few hundred are plenty.
        for (gint i = 0; i < n && i < 512; ++i) {
          gchar* name = gdk_atom_name(atoms[i]);
          std::string s = name ? CheckedText(name, kNameLimit) : "";
          g_free(name);
          if (!s.empty()) (*r)->names.push_back(std::move(s));
        }
        (*r)->done = true;
        delete r;
      },
      req);
  StepUntil(b_, [&] { return mine->done; }, kClipboardWait);
  return mine->done ? mine->names : std::vector<std::string>{};
}

// ---- Dialogs ----

struct Backend::DialogsImpl::Open {
  DialogsImpl* owner;
  GtkWidget* dialog;
  std::function<void(std::vector<std::string>, std::optional<Error>)> done;
};

namespace {

bool HasPattern(const platform::FileFilter& f) {
  if (!f.Extensions.empty()) return true;
  return std::any_of(f.MIMETypes.begin(), f.MIMETypes.end(),
                     [](const std::string& t) { return !TrimAsciiSpace(t).empty(); });
}

void AddFilters(GtkFileChooser* chooser, const std::vector<platform::FileFilter>& filters) {
  for (const platform::FileFilter& f : filters) {
    // GTK shows no file at all through a filter without a rule, and the
    // first filter is the one the dialog opens with.
    if (!HasPattern(f)) continue;
    GtkFileFilter* ff = gtk_file_filter_new();
    gtk_file_filter_set_name(ff, f.Name.c_str());
    for (const std::string& ext : f.Extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(ff, "*");
        continue;
      }
      gtk_file_filter_add_pattern(ff, ExtensionPattern(ext).c_str());
    }
    for (const std::string& mime : f.MIMETypes) AddMimeType(ff, mime);
    gtk_file_chooser_add_filter(chooser, ff);
  }
}

}  // namespace

void AddMimeType(GtkFileFilter* filter, std::string_view type) {
  const std::string t = AsciiLower(TrimAsciiSpace(type));
  // A blank entry names no type: as a rule it would match nothing.
  if (t.empty()) return;
  // GTK's MIME rules know groups, but no type that every file is.
  if (t == "*/*" || t == "*") {
    gtk_file_filter_add_pattern(filter, "*");
    return;
  }
  gtk_file_filter_add_mime_type(filter, t.c_str());
}

namespace {

std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* it = files; it; it = it->next) {
    char* path = g_file_get_path(G_FILE(it->data));
    if (path) out.emplace_back(path);
    g_free(path);
  }
  g_slist_free_full(files, g_object_unref);
  return out;
}

}  // namespace

void Backend::DialogsImpl::ShowOpenDialog(platform::Window* parent, const platform::OpenDialogOptions& opts,
                                          std::function<void(std::vector<std::string>, std::optional<Error>)> done) {
  if (!b_->initialised_) {
    done({}, Error("vesk: cannot show the open dialog: the back end was not initialised"));
    return;
  }
  // After the finish no loop turns to answer it: a request still queued then
  // would keep its caller (and the finish, waiting for background tasks)
  // waiting for good.
  if (b_->exiting_) {
    done({}, Error("vesk: cannot show the open dialog: the application has finished"));
    return;
  }
  bool folders = opts.OpenDirectories && !opts.OpenFiles;
  GtkWindow* owner = nullptr;
  // A closed window's GTK window is gone: the dialog then has no owner.
  if (auto* w = dynamic_cast<Window*>(parent); w && !w->closed()) owner = w->gtk_window();
  std::string accept = opts.ButtonLabel.empty() ? (folders ? "_Select" : "_Open") : opts.ButtonLabel;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      opts.Title.empty() ? nullptr : opts.Title.c_str(), owner,
      folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, opts.Multiple);
  gtk_file_chooser_set_show_hidden(chooser, opts.ShowHiddenFiles);
  gtk_file_chooser_set_create_folders(chooser, opts.CreateDirectories);
  if (!opts.DefaultPath.empty()) {
    if (g_file_test(opts.DefaultPath.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, opts.DefaultPath.c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, opts.DefaultPath.c_str());
    }
  }
  AddFilters(chooser, opts.Filters);
  if (owner) gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* open = new Open{this, dialog, std::move(done)};
  open_.push_back(open);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     auto* o = static_cast<Open*>(p);
                     std::vector<std::string> paths;
                     if (response == GTK_RESPONSE_ACCEPT) paths = ChosenPaths(GTK_FILE_CHOOSER(d));
                     std::erase(o->owner->open_, o);
                     auto done = std::move(o->done);
                     delete o;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // Last: the callback may end anything.
                     done(std::move(paths), std::nullopt);
                   }),
                   open);
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void Backend::DialogsImpl::CancelAll() {
  while (!open_.empty()) gtk_dialog_response(GTK_DIALOG(open_.front()->dialog), GTK_RESPONSE_CANCEL);
}

// ---- Screen ----

platform::Point Backend::ScreenImpl::CursorPoint() {
  if (!b_->initialised_) return {};
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

std::vector<platform::Display> Backend::ScreenImpl::Displays() {
  std::vector<platform::Display> out;
  if (!b_->initialised_) return out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  int n = gdk_display_get_n_monitors(d);
  bool any_primary = false;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    if (!m) continue;
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    platform::Display disp;
    disp.ID = i + 1;
    const char* model = gdk_monitor_get_model(m);
    const char* maker = gdk_monitor_get_manufacturer(m);
    std::string label = model ? CheckedText(model, kNameLimit) : "";
    if (label.empty() && maker) label = CheckedText(maker, kNameLimit);
    disp.Label = label.empty() ? "Display " + std::to_string(i + 1) : label;
    disp.Bounds = {g.x, g.y, g.width, g.height};
    disp.WorkArea = {w.x, w.y, w.width, w.height};
    disp.ScaleFactor = gdk_monitor_get_scale_factor(m);
    disp.Primary = gdk_monitor_is_primary(m);
    any_primary = any_primary || disp.Primary;
    out.push_back(std::move(disp));
  }
  // The framework places new windows on the primary display: there is always one.
  if (!any_primary && !out.empty()) out.front().Primary = true;
  return out;
}

Backend::ScreenImpl::~ScreenImpl() {
  if (change_queued_) g_source_remove(change_queued_);
  if (root_) gdk_window_remove_filter(root_, OnRootEvent, this);
  if (!watching_) return;
  if (GdkDisplay* d = gdk_display_get_default()) g_signal_handlers_disconnect_by_data(d, this);
  if (GdkScreen* s = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(s, this);
}

void Backend::ScreenImpl::Changed() {
  if (change_queued_) return;
  change_queued_ = g_idle_add(
      +[](gpointer p) -> gboolean {
        auto* s = static_cast<ScreenImpl*>(p);
        s->change_queued_ = 0;
        if (s->b_->handler_) s->b_->handler_->DisplaysChanged();
        return G_SOURCE_REMOVE;
      },
      this);
}

GdkFilterReturn Backend::ScreenImpl::OnRootEvent(GdkXEvent* xev, GdkEvent*, gpointer p) {
  auto* e = static_cast<XEvent*>(xev);
  if (e->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  // The window manager's work areas, one per desktop; a manager that also
  // publishes them per monitor rewrites these with them.
  GdkDisplay* d = gdk_x11_lookup_xdisplay(e->xproperty.display);
  if (d && e->xproperty.atom == gdk_x11_get_xatom_by_name_for_display(d, "_NET_WORKAREA")) {
    static_cast<ScreenImpl*>(p)->Changed();
  }
  return GDK_FILTER_CONTINUE;
}

void Backend::ScreenImpl::Watch() {
  if (watching_) return;
  watching_ = true;
  GdkDisplay* d = gdk_display_get_default();
  auto changed = +[](GdkDisplay*, GdkMonitor*, gpointer p) { static_cast<ScreenImpl*>(p)->Changed(); };
  g_signal_connect(d, "monitor-added", G_CALLBACK(changed), this);
  g_signal_connect(d, "monitor-removed", G_CALLBACK(changed), this);
  // A monitor that moves, resizes or takes another scale stays the same
  // monitor: GDK reports it only for the screen as a whole.
  if (GdkScreen* s = gdk_screen_get_default()) {
    g_signal_connect(s, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer p) {
                       static_cast<ScreenImpl*>(p)->Changed();
                     }),
                     this);
  }
  // Nor does it report a new work area, which GDK reads from the root
  // window's properties when asked.
  if (GDK_IS_X11_DISPLAY(d)) {
    root_ = gdk_get_default_root_window();
    gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, OnRootEvent, this);
  }
}

// ---- Shell ----

namespace {

Status Launch(const std::string& uri, const std::string& shown) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return Ok();
  std::string why = err ? CheckedText(err->message, 1024) : "";
  if (err) g_error_free(err);
  return Fail(RedactSecrets(Error("vesk: cannot open " + Quote(shown) + ": " + why)));
}

}  // namespace

namespace {

// A file URL of this machine, which opens as OpenPath's path would.
bool localFileURL(const std::string& url) {
  if (!HasPrefixFoldAscii(url, "file://")) return false;
  // A query or fragment is no part of a path: Windows refuses such a target
  // too, rather than open a file of some other name.
  if (url.find_first_of("?#") != std::string::npos) return false;
  auto u = Url::Parse(url);
  return u && !u->has_user && (u->host.empty() || EqualFoldAscii(u->host, "localhost"));
}

}  // namespace

Status Backend::ShellImpl::OpenExternal(const std::string& url) {
  (void)b_;
  // The same targets as on Windows: the default handler of another scheme is
  // a program of that scheme's choosing.
  if (!platform::WebSchemeTarget(url) && !localFileURL(url)) return Fail(platform::SchemeNotAllowed(url));
  return Launch(url, url);
}

Status Backend::ShellImpl::OpenPath(const std::string& path) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (!uri) {
    std::string why = err ? CheckedText(err->message, 1024) : "";
    if (err) g_error_free(err);
    return Fail(Error("vesk: cannot open " + Quote(path) + ": " + why));
  }
  std::string u = uri;
  g_free(uri);
  return Launch(u, path);
}

// ---- Theme ----

bool Backend::ThemeImpl::SystemDark() {
  if (!b_->initialised_) return false;
  if (SettingBool("gtk-application-prefer-dark-theme", false)) return true;
  if (EndsWithDark(SettingString("gtk-theme-name"))) return true;
  return ColorScheme() == "prefer-dark";
}

bool Backend::ThemeImpl::IsDark() {
  if (source_ == "dark") return true;
  if (source_ == "light") return false;
  return SystemDark();
}

void Backend::ThemeImpl::SetSource(const std::string& source) {
  source_ = source == "dark" || source == "light" ? source : "system";
}

platform::Preferences Backend::ThemeImpl::Preferences() {
  platform::Preferences p;
  p.TextScale = 1;
  if (b_->initialised_) p.ReduceMotion = !SettingBool("gtk-enable-animations", true);
  return p;
}

std::string Backend::ThemeImpl::UIFont() {
  std::string name = b_->initialised_ ? SettingString("gtk-font-name") : "";
  if (name.empty()) return "sans-serif";
  PangoFontDescription* desc = pango_font_description_from_string(name.c_str());
  const char* family = desc ? pango_font_description_get_family(desc) : nullptr;
  std::string out = family ? CheckedText(family, kNameLimit) : "";
  if (desc) pango_font_description_free(desc);
  return out.empty() ? "sans-serif" : out;
}

platform::FontRendering Backend::ThemeImpl::FontRendering() {
  platform::FontRendering r{"gray", "slight", ""};
  if (!b_->initialised_) return r;
  std::string rgba = SettingString("gtk-xft-rgba");
  if (SettingInt("gtk-xft-antialias", -1) == 0) {
    r.Antialias = "none";
  } else if (rgba == "rgb" || rgba == "bgr") {
    r.Antialias = rgba;
  }
  std::string style = SettingString("gtk-xft-hintstyle");
  if (SettingInt("gtk-xft-hinting", -1) == 0 || style == "hintnone") {
    r.Hinting = "none";
  } else if (style == "hintmedium" || style == "hintfull") {
    r.Hinting = "full";
  }
  return r;
}

void Backend::ThemeImpl::Watch() {
  if (watching_) return;
  watching_ = true;
  GtkSettings* s = gtk_settings_get_default();
  if (!s) return;
  auto changed = +[](GObject*, GParamSpec*, gpointer p) {
    auto* b = static_cast<Backend*>(p);
    if (b->handler_) b->handler_->ThemeChanged();
  };
  for (const char* prop : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme",
                           "notify::gtk-enable-animations", "notify::gtk-font-name", "notify::gtk-xft-antialias",
                           "notify::gtk-xft-hinting", "notify::gtk-xft-hintstyle", "notify::gtk-xft-rgba"}) {
    g_signal_connect(s, prop, G_CALLBACK(changed), b_);
  }
  // The desktop's dark style is a GSettings key, which the GTK settings above
  // do not follow.
  interface_ = InterfaceSettings();
  if (!interface_) return;
  auto scheme_changed = +[](GSettings*, gchar*, gpointer p) {
    auto* b = static_cast<Backend*>(p);
    if (b->handler_) b->handler_->ThemeChanged();
  };
  g_signal_connect(interface_, "changed::color-scheme", G_CALLBACK(scheme_changed), b_);
  // GSettings reports changes only of keys read since the handler was connected.
  (void)ColorScheme(interface_);
}

}  // namespace vesk::gtk
