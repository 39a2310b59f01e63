/*
 * Serves the framework's own texts from a JSON file compiled into the binary. The first request
 * makes Build parse it into one shared catalog, and Messages::Get then passes its locale, key and
 * arguments there. The edit-menu functions return lambdas that receive the locale only when
 * called, so one stored function can follow a change of language.
 */
#include "framework/internal/l10n/messages.h"

#include <cstdlib>

#include "framework/base/log.h"

namespace vesk::l10n {
namespace {

constexpr unsigned char kEnJson[] = {
#include "embedded_en_json.inc"
};

std::shared_ptr<const i18n::Catalog> Build() {
  // The length comes from sizeof, so the text does not depend on a terminating zero.
  auto tree = i18n::MemTree({{"messages/en.json", std::string(reinterpret_cast<const char*>(kEnJson), sizeof kEnJson)}},
                            "messages");
  auto c = i18n::makeLibraryCatalog(tree, "en", "vesk");
  if (!c) {
    // The embedded file is part of the program: failing here is a build fault.
    vesk::log::Print(c.error().Message());
    std::abort();
  }
  return *c;
}

}  // namespace

const i18n::Catalog& FrameworkCatalog() {
  // Concurrent first callers wait for a single Build, and the static pointer keeps the returned
  // reference valid until exit.
  static const std::shared_ptr<const i18n::Catalog> catalog = Build();
  return *catalog;
}

Messages In(std::string locale) { return Messages(std::move(locale)); }

std::string Messages::Get(std::string_view key, const i18n::Args& args) const {
  return FrameworkCatalog().Format(locale_, key, args);
}

#include "framework/internal/l10n/accessors_impl.inc"

i18n::TextFunc Undo() { return [](const std::string& l) { return In(l).Undo(); }; }
i18n::TextFunc Cut() { return [](const std::string& l) { return In(l).Cut(); }; }
i18n::TextFunc Copy() { return [](const std::string& l) { return In(l).Copy(); }; }
i18n::TextFunc Paste() { return [](const std::string& l) { return In(l).Paste(); }; }
i18n::TextFunc Delete() { return [](const std::string& l) { return In(l).Delete(); }; }
i18n::TextFunc SelectAll() { return [](const std::string& l) { return In(l).SelectAll(); }; }

}  // namespace vesk::l10n
