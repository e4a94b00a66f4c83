#pragma once

#include <QString>

// Unicode rules the model list is held to, answered by ICU so that counts and categories follow
// the Unicode data rather than UTF-16 code units.
namespace parvel::catalogtext {

// True when `pattern` (ICU syntax) matches `value` from its first to its last character; a
// match that stops before a trailing line break does not count.
[[nodiscard]] bool fullMatch(const QString &value, const QString &pattern);

// User-perceived characters (extended grapheme clusters), counted up to `limit + 1` at most.
[[nodiscard]] qsizetype graphemeCount(const QString &value, qsizetype limit);

// True when any scalar value is of general category Cc or Cf.
[[nodiscard]] bool hasControlOrFormatCharacter(const QString &value);

} // namespace parvel::catalogtext
