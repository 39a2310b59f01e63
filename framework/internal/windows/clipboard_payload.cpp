/*
 * Wraps transfer data in closures that share one held copy, so a payload stays readable after the
 * caller's object is gone.
 */
#include "framework/internal/windows/clipboard_payload.h"

#include <memory>

namespace vesk::windows {

clipboardPayload payloadOf(const transfer::Data& data) {
  auto d = std::make_shared<const transfer::Data>(data);
  clipboardPayload p;
  p.source.formats = d->Formats();
  p.source.read = [d](std::string_view mime) { return d->Read(mime); };
  p.source.urls = [d] { return d->URLs(); };
  p.source.files = [d] { return d->Files(); };
  p.materialize = [d]() -> Result<clipboardPayload> {
    Result<transfer::Data> kept = d->Materialize(d->Formats());
    // A failing provider gives its error and no partial payload.
    if (!kept) return Fail(kept.error());
    return payloadOf(*kept);
  };
  return p;
}

}  // namespace vesk::windows
