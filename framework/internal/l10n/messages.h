// The framework's own user-visible texts (menus, edit commands, document dialogs,
// find bar, code editor, date picker, permission names), from one built-in library
// catalog whose only language is English.
//
// THREAD-SAFETY: everything here may be called from any thread.
#ifndef FRAMEWORK_INTERNAL_L10N_MESSAGES_H_
#define FRAMEWORK_INTERNAL_L10N_MESSAGES_H_

#include <string>
#include <string_view>

#include "framework/i18n/catalog.h"
#include "framework/i18n/locale.h"
#include "framework/i18n/value.h"

namespace vesk::l10n {

// The framework catalog, built on first use (namespace "vesk", source "en").
const i18n::Catalog& FrameworkCatalog();

// A locale whose accessors format the framework's messages for it.
class Messages {
 public:
  explicit Messages(std::string locale) : locale_(std::move(locale)) {}
  const std::string& locale() const { return locale_; }

#include "framework/internal/l10n/accessors.inc"

 private:
  std::string Get(std::string_view key, const i18n::Args& args = {}) const;
  std::string locale_;
};

Messages In(std::string locale);

// Text functions for the in-window edit menus, to pass to i18n::Say.
i18n::TextFunc Undo();
i18n::TextFunc Cut();
i18n::TextFunc Copy();
i18n::TextFunc Paste();
i18n::TextFunc Delete();
i18n::TextFunc SelectAll();

}  // namespace vesk::l10n

#endif  // FRAMEWORK_INTERNAL_L10N_MESSAGES_H_
