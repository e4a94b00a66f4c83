/*
 * Answers pattern, length and character-category questions about a text by copying it into an ICU
 * string and running ICU over it. When ICU reports an error, fullMatch gives false and
 * graphemeCount falls back to the number of code units.
 */
#include "catalog/CatalogText.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace parvel::catalogtext {

namespace {

icu::UnicodeString toIcu(const QString &value)
{
    return icu::UnicodeString(
        reinterpret_cast<const UChar *>(value.utf16()), static_cast<int32_t>(value.size()));
}

} // namespace

bool fullMatch(const QString &value, const QString &pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toIcu(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return false;
    // The matcher refers to this string and to the compiled pattern without copying them, so both
    // must outlive it.
    const icu::UnicodeString text = toIcu(value);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    if (!matcher->find(status) || U_FAILURE(status))
        return false;
    // "$" also matches before a final line break: "abc" plus a newline against "^[a-z]+$" gives 0
    // to 3 while the length is 4, so the text is refused.
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    return U_SUCCESS(status) && start == 0 && end == text.length();
}

qsizetype graphemeCount(const QString &value, qsizetype limit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator)
        return value.size(); // never fewer clusters than code units can be assumed safely
    const icu::UnicodeString text = toIcu(value);
    iterator->setText(text);
    qsizetype count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        // Stopping one past the limit is enough for a caller's "> limit" test: with limit 400, a
        // text of 10,000 clusters returns 401.
        if (++count > limit)
            break;
    }
    return count;
}

bool hasControlOrFormatCharacter(const QString &value)
{
    const icu::UnicodeString text = toIcu(value);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int8_t category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR)
            return true;
        // A character outside the basic plane takes two code units, so stepping by its length
        // avoids testing half a surrogate pair.
        i += U16_LENGTH(c);
    }
    return false;
}

} // namespace parvel::catalogtext
