/*
 * Searches the program's texts for words that belong to another platform. C++ sources pass through
 * a small character scanner that keeps just the string literals, so comments and identifiers may
 * use the words, while resource files are searched whole. Both kinds end in one list of path and
 * text, which has to be empty. The scanner has a test of its own, since a literal it missed would
 * go unsearched.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvel {
namespace {

// The string literals of a C++ source, comments left out.
QStringList stringLiterals(const QString &source)
{
    QStringList literals;
    enum class State { code, string, character, lineComment, blockComment } state = State::code;
    QString current;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        // At the last character `next` is a null QChar, which matches none of the two-character
        // marks looked for below.
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        switch (state) {
        case State::code:
            if (c == u'/' && next == u'/')
                state = State::lineComment;
            else if (c == u'/' && next == u'*')
                state = State::blockComment;
            else if (c == u'"')
                state = State::string;
            // A quote between digits separates them (262'144); any other opens a character.
            else if (c == u'\'' && !(i > 0 && source[i - 1].isDigit() && next.isLetterOrNumber()))
                state = State::character;
            break;
        case State::string:
            // An escape is kept as written, backslash included, and both characters are consumed
            // together. Otherwise the quote in \" would end the literal early and turn the rest of
            // the scan inside out.
            if (c == u'\\') {
                current += c;
                current += next;
                ++i;
            } else if (c == u'"') {
                literals.append(current);
                current.clear();
                state = State::code;
            } else {
                current += c;
            }
            break;
        case State::character:
            // Skipping the escaped character keeps '\'' from ending at its middle quote.
            if (c == u'\\')
                ++i;
            else if (c == u'\'')
                state = State::code;
            break;
        case State::lineComment:
            if (c == u'\n')
                state = State::code;
            break;
        case State::blockComment:
            if (c == u'*' && next == u'/') {
                ++i;
                state = State::code;
            }
            break;
        }
    }
    return literals;
}

// Words a Linux user would read as untrue about their computer. Protocol and stored values
// ("macos-17", "macos-import") are lower case and do not match.
const QRegularExpression platformWords(u"\\b(Finder|Mac|Macs|macOS|Apple)\\b"_s);

QStringList offendingTexts(const QString &root, const QStringList &patterns, bool sourceCode)
{
    QStringList found;
    QDirIterator files(root, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString content = QString::fromUtf8(file.readAll());
        // A resource file counts as one text, so it yields at most one entry, whereas a source can
        // yield one for each literal.
        const QStringList texts = sourceCode ? stringLiterals(content) : QStringList { content };
        for (const QString &text : texts) {
            // The pattern matches whole words with their case: "Machine" passes, and "Macs" needs
            // its own alternative because "Mac" does not match inside it.
            const QRegularExpressionMatch match = platformWords.match(text);
            if (match.hasMatch())
                found.append(path + u": "_s + text.left(120));
        }
    }
    return found;
}

TEST(PlatformWords, TheReaderOfASourceSeesOnlyItsStringsNotItsComments)
{
    // The '"' must not open a string, and the quote in 262'144 must not open a character: no later
    // quote would close it, and "three" would be lost.
    EXPECT_EQ(stringLiterals(u"// \"Finder\"\nauto a = u\"one \\\"two\\\"\"_s; /* \"Mac\" */ "
                             "char q = '\"'; int n = 262'144; f(\"three\");"_s),
        (QStringList { u"one \\\"two\\\""_s, u"three"_s }));
}

TEST(PlatformWords, NoTextTheUserReadsNamesAnotherPlatform)
{
    // Just src and resources are searched, so the words this test itself spells out do not count.
    const QString root = QStringLiteral(PARVEL_SOURCE_DIR);
    QStringList found = offendingTexts(root + u"/src"_s, { u"*.cpp"_s, u"*.h"_s }, true);
    found += offendingTexts(root + u"/resources"_s, { u"*.txt"_s, u"*.json"_s, u"*.md"_s }, false);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

} // namespace
} // namespace parvel
