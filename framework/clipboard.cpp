// The clipboard module and the open dialog: transfer data and user choices
// across the platform boundary, their native work on the UI thread.
#include <memory>

#include "framework/application.h"
#include "framework/base/misuse.h"
#include "framework/main_loop.h"
#include "framework/modules.h"
#include "framework/window.h"

namespace vesk {
namespace {

// Shared by the clipboard and dialog paths that find the loop no longer taking work.
constexpr std::string_view kLoopStopped = "vesk: the event loop has stopped";

// One successful write: its release takes effect once, after the write is armed.
struct clipboardLifetime {
  // armed is set once the write has succeeded, released once the platform has let go, and notified
  // once onRelease has been handed on. None of them goes back to false.
  bool armed = false, released = false, notified = false;
  std::function<void()> onRelease;

  // A call that comes before arming is only recorded, and Write repeats it after arming. Setting
  // notified before handing the callback on makes later calls do nothing.
  void release() {
    released = true;
    if (!armed || notified) return;
    notified = true;
    std::function<void()> fn = std::move(onRelease);
    onRelease = nullptr;
    if (fn) Clipboard.releaseLater(std::move(fn));
  }
};

// The callable sits behind a shared_ptr so that it survives a refused post and can still be run
// here.
void QueueRelease(std::function<void()> fn) {
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  // Once the queue is shut down nothing else would ever run it.
  if (!postMain([shared] { (*shared)(); })) (*shared)();
}

}  // namespace

DialogModule Dialog;

// Releases that arrive while depth_ is above zero collect in deferred_. With nesting, depth_ goes
// 1, 2, 1, 0 and the list is queued only at the final 0.
Status ClipboardModule::withClipboardOperation(const std::function<Status()>& op) {
  ++depth_;
  Status result = op();
  if (--depth_ == 0) {
    // The list is moved out first because QueueRelease may run a callback at once, and that
    // callback may write again and append to deferred_.
    std::vector<std::function<void()>> deferred = std::move(deferred_);
    deferred_.clear();
    for (auto& fn : deferred) QueueRelease(std::move(fn));
  }
  return result;
}

void ClipboardModule::releaseLater(std::function<void()> fn) {
  if (depth_ > 0) {
    deferred_.push_back(std::move(fn));
  } else {
    QueueRelease(std::move(fn));
  }
}

Status ClipboardModule::clipboardOnMain(const std::function<Status()>& op) {
  // This failure is what the caller gets if the lambda never runs or closed() makes it return
  // early.
  Status result = Fail(Error(std::string(kLoopStopped)));
  onMain([&] {
    if (closed()) return;
    result = withClipboardOperation(op);
  });
  return result;
}

Status ClipboardModule::Write(const transfer::Data& data, const std::vector<ClipboardOptions>& options) {
  App.needsApp("Clipboard.Write");
  if (options.size() > 1) throw Misuse("vesk: Clipboard.Write accepts at most one options value");
  for (const auto& f : data.Formats())
    if (f == transfer::kDragSession) return Failf("vesk: clipboard cannot contain a process-local drag session");
  ClipboardOptions opts = options.empty() ? ClipboardOptions{} : options[0];
  return clipboardOnMain([&]() -> Status {
    // A provider reading its data may call back into the clipboard on this same thread, and is
    // refused here.
    if (provider_running_) return Failf("vesk: clipboard access from a clipboard provider");
    auto lifetime = std::make_shared<clipboardLifetime>();
    lifetime->onRelease = opts.OnRelease;
    transfer::Data snapshot = data.Snapshot();
    std::vector<transfer::Item> items;
    for (const transfer::Item& item : snapshot.Items()) {
      std::vector<std::string> formats = item.Formats();
      // An item without formats has nothing to offer and is left out.
      if (formats.empty()) continue;
      std::vector<transfer::Representation> reps;
      for (const std::string& format : formats) {
        // The reader runs when the platform asks, after this call may have returned, so item and
        // format are captured by value.
        reps.push_back(transfer::Lazy(format, [this, item, format]() -> Result<std::string> {
          // The program's own provider behind the snapshot runs at most once.
          provider_running_ = true;
          Result<std::string> got = item.Read(format);
          provider_running_ = false;
          return got;
        }));
      }
      items.push_back(transfer::NewItem(std::move(reps)));
    }
    Status written = backend().Clipboard()->WriteData(transfer::New(std::move(items)), opts.Concealed,
                                                      [lifetime] { lifetime->release(); });
    if (!written) {
      // Dropping the callback also lets go of what it captured; a failed write never notifies.
      lifetime->onRelease = nullptr;
      return written;
    }
    lifetime->armed = true;
    // A release during WriteData was not armed yet; let it take effect now.
    if (lifetime->released) lifetime->release();
    return Ok();
  });
}

Status ClipboardModule::Flush() {
  App.needsApp("Clipboard.Flush");
  return clipboardOnMain([&]() -> Status {
    if (provider_running_) return Failf("vesk: clipboard access from a clipboard provider");
    return backend().Clipboard()->Flush();
  });
}

// The status is dropped, so callers that must know about a failure use Write.
void ClipboardModule::WriteText(const std::string& text) {
  App.needsApp("Clipboard.WriteText");
  (void)Write(transfer::TextData(text));
}

OpenDialogResult DialogModule::Open(const OpenDialogOptions& options) {
  App.needsApp("Dialog.Open");
  platform::OpenDialogOptions p;
  p.Title = options.Title;
  p.DefaultPath = options.DefaultPath;
  p.ButtonLabel = options.ButtonLabel;
  p.Message = options.Message;
  for (const auto& f : options.Filters) p.Filters.push_back({f.Name, f.Extensions, f.MIMETypes});
  p.OpenFiles = !options.Directory;
  p.OpenDirectories = options.Directory;
  p.Multiple = options.Multiple;
  p.ShowHiddenFiles = options.ShowHiddenFiles;
  p.CreateDirectories = options.CreateDirectories;
  p.TreatPackagesAsDirectories = options.TreatPackagesAsDirectories;
  // Shared ownership keeps the queue alive for the dialog's callback.
  auto queue = std::make_shared<resultQueue<OpenDialogResult>>();
  std::shared_ptr<Window> parent = options.Parent;
  bool posted = postMain([queue, parent, p] {
    // The native window is looked up on the UI thread when the task runs; the captured shared_ptr
    // keeps the parent object alive until then.
    platform::Window* native = parent ? parent->native() : nullptr;
    backend().Dialogs()->ShowOpenDialog(native, p,
                                        [queue](std::vector<std::string> paths, std::optional<Error> err) {
                                          deliver(*queue, OpenDialogResult{std::move(paths), std::move(err)});
                                        });
  });
  // Without this return, await would wait for an answer that no task will deliver.
  if (!posted) return {{}, Error(std::string(kLoopStopped))};
  return await(*queue);
}

namespace {
// The comma expression installs the hook during static initialisation and yields true for the
// constant.
[[maybe_unused]] const bool g_hooked = (hooks().flushClipboard = [] { (void)Clipboard.Flush(); }, true);
}  // namespace

}  // namespace vesk
