// The desktop services of the GTK back end, each a small object holding the
// back end. UI thread only.
#ifndef FRAMEWORK_INTERNAL_GTK_SERVICES_LINUX_H_
#define FRAMEWORK_INTERNAL_GTK_SERVICES_LINUX_H_

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/gtk/gtk.h"

namespace vesk::gtk {

class Backend::AppControllerImpl : public platform::AppController {
 public:
  explicit AppControllerImpl(Backend* b) : b_(b) {}
  void Hide() override;
  std::vector<std::string> PreferredLanguages() override;
  platform::Region Region() override;
  void SetLanguages(const std::vector<std::string>& languages, bool right_to_left) override;
  void WithActivationToken(const std::string& token, const std::function<void()>& fn) override;
  const std::vector<std::string>& languages() const { return languages_; }

 private:
  Backend* b_;
  std::vector<std::string> languages_;
  bool languages_set_ = false;
};

class Backend::ClipboardImpl : public platform::Clipboard {
 public:
  explicit ClipboardImpl(Backend* b) : b_(b) {}
  ~ClipboardImpl() override;
  std::vector<std::string> AvailableFormats() override;
  void Clear() override;
  Status Flush() override;
  std::string ReadText() override;
  void WriteText(const std::string& text) override;
  // Serves the payload's text; |release| runs once the selection is taken over
  // or cleared. A payload without text is refused, an empty one clears.
  Status WriteData(const transfer::Data& payload, bool concealed, std::function<void()> release) override;
  // Whether this process still owns the clipboard it wrote.
  bool owned() const { return owned_ != nullptr; }

  struct Owned;

 private:
  friend void ClearOwned(GtkClipboard*, gpointer);
  GtkClipboard* Board();
  bool Take(const std::string& text, std::function<void()> released);
  Backend* b_;
  Owned* owned_ = nullptr;  // what this process serves, until another client takes over
};

// Adds the MIME type |type| to |filter|: a full type, a group such as
// "video/*", or "*/*" or "*" for every file, in any case and with white space
// around it. A blank text adds nothing.
void AddMimeType(GtkFileFilter* filter, std::string_view type);

class Backend::DialogsImpl : public platform::Dialogs {
 public:
  explicit DialogsImpl(Backend* b) : b_(b) {}
  void ShowOpenDialog(platform::Window* parent, const platform::OpenDialogOptions& opts,
                      std::function<void(std::vector<std::string>, std::optional<Error>)> done) override;
  // Ends every open dialog as cancelled (the application is finishing).
  void CancelAll();

  struct Open;

 private:
  Backend* b_;
  std::vector<Open*> open_;
};

class Backend::ScreenImpl : public platform::Screen {
 public:
  explicit ScreenImpl(Backend* b) : b_(b) {}
  ~ScreenImpl() override;
  platform::Point CursorPoint() override;
  std::vector<platform::Display> Displays() override;
  void Watch();

 private:
  // Tells the handler once the current burst of notifications has passed:
  // one change of the monitors arrives as several.
  void Changed();
  static GdkFilterReturn OnRootEvent(GdkXEvent* xev, GdkEvent*, gpointer p);

  Backend* b_;
  bool watching_ = false;
  guint change_queued_ = 0;  // the idle source that tells the handler
  GdkWindow* root_ = nullptr;  // watched for work-area changes
};

class Backend::ShellImpl : public platform::Shell {
 public:
  explicit ShellImpl(Backend* b) : b_(b) {}
  Status OpenExternal(const std::string& url) override;
  Status OpenPath(const std::string& path) override;

 private:
  Backend* b_;
};

class Backend::ThemeImpl : public platform::Theme {
 public:
  explicit ThemeImpl(Backend* b) : b_(b) {}
  platform::FontRendering FontRendering() override;
  bool IsDark() override;
  platform::Preferences Preferences() override;
  void SetSource(const std::string& source) override;
  std::string UIFont() override;
  void Watch();
  // The system's answer, whatever the source.
  bool SystemDark();

 private:
  Backend* b_;
  std::string source_ = "system";
  bool watching_ = false;
  GSettings* interface_ = nullptr;  // kept for its change signal, as long as the back end
};

}  // namespace vesk::gtk

#endif  // FRAMEWORK_INTERNAL_GTK_SERVICES_LINUX_H_
