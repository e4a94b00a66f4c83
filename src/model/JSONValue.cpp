/*
 * Implements the JSON value type: a strict parser for UTF-8 bytes, a plain and a canonical writer,
 * typed access, in-place changes, equality, hashing and conversion to and from Qt's JSON types.
 * Objects and arrays live in shared nodes, so copies of a value share their content, and a change
 * first copies a node that has other owners. That rule is what lets the plain writer keep a
 * container's bytes in its node. Equality and hashing treat text that differs only in Unicode
 * normalisation as the same, and the hash is taken from the canonical bytes so that the two agree.
 */
#include "model/JSONValue.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>

#include <unicode/unorm2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace parvel {

// Containers written at least this large keep their encoding for the next write.
constexpr size_t encodingCacheThreshold = 2048;

using EncodedBytes = std::shared_ptr<const std::string>;

struct JSONValue::ObjectNode {
    explicit ObjectNode(Object items)
        : members(std::move(items))
    {
    }
    // A copy is about to be changed: it starts without a cached encoding.
    ObjectNode(const ObjectNode &other)
        : members(other.members)
    {
    }
    Object members;
    // Mutable because values hold their nodes as const and writing is a const operation; atomic
    // because threads that share the node may write it at the same time.
    mutable std::atomic<EncodedBytes> encoded;
};

struct JSONValue::ArrayNode {
    explicit ArrayNode(Array values)
        : items(std::move(values))
    {
    }
    // As for objects, the copy leaves encoded empty. It has to be written out, since a std::atomic
    // member cannot be copied.
    ArrayNode(const ArrayNode &other)
        : items(other.items)
    {
    }
    Array items;
    mutable std::atomic<EncodedBytes> encoded;
};

// Gives the free writing functions below a way to the private nodes of a value.
struct JSONValueAccess {
    // The encoding slot of a container, and whether the container is shared with other
    // values. Only shared ones are worth filling: an engine result kept in the state is
    // copied into every save, while a container held by one value alone is usually a
    // temporary built for a single write.
    static const std::atomic<EncodedBytes> *slot(const JSONValue &value, bool &shared)
    {
        if (const auto *object = std::get_if<std::shared_ptr<const JSONValue::ObjectNode>>(&value.m_value)) {
            shared = object->use_count() > 1;
            return &(*object)->encoded;
        }
        if (const auto *array = std::get_if<std::shared_ptr<const JSONValue::ArrayNode>>(&value.m_value)) {
            shared = array->use_count() > 1;
            return &(*array)->encoded;
        }
        // Scalars have no node and so no slot; shared is left as the caller set it.
        return nullptr;
    }
};

namespace detail {

namespace {

// The link is stored in the freed block itself, so the list needs no memory of its own.
struct RecycledNode {
    RecycledNode *next;
};

// Trivially destructible, so it stays usable while other objects of the thread (or, on the
// main thread, static ones) are destroyed after the cache has been emptied.
struct NodeCache {
    RecycledNode *head;
    // The one block size this list holds, or 0 until the first block is kept.
    std::size_t bytes;
    std::uint32_t count;
    bool closed;
};

// About 3 MiB of nodes per thread at most: enough for a large engine result read after the
// previous one is dropped.
constexpr std::uint32_t recycledNodeLimit = 32768;

// One list per thread, so taking and returning nodes needs no lock. The limit above counts nodes,
// not bytes: 32768 nodes of 96 bytes would make 3 MiB.
thread_local NodeCache nodeCache {};

// Empties the cache when its thread ends; from then on nodes go straight back to the heap.
struct NodeCacheCloser {
    ~NodeCacheCloser()
    {
        // Set first and never cleared, so nodes released later on this thread are refused by
        // recycleObjectNode and not put on a list that nobody empties any more.
        nodeCache.closed = true;
        while (RecycledNode *node = nodeCache.head) {
            // The link lies inside the block, so it is read before the block is released.
            nodeCache.head = node->next;
            ::operator delete(node);
        }
        nodeCache.count = 0;
    }
};
thread_local NodeCacheCloser nodeCacheCloser;

// Under AddressSanitizer nodes are never reused, so a use after free is still reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool recyclingNodes = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check on the same line.
constexpr bool recyclingNodes = false;
#else
constexpr bool recyclingNodes = true;
#endif
#else
constexpr bool recyclingNodes = true;
#endif

} // namespace

// Takes the most recently kept block, or returns null when there is none or when the list holds
// another size. On null the caller has to allocate for itself. The block is raw memory whose first
// bytes still hold the old link.
void *takeRecycledObjectNode(std::size_t bytes) noexcept
{
    NodeCache &cache = nodeCache;
    RecycledNode *node = cache.head;
    if (!node || cache.bytes != bytes)
        return nullptr;
    cache.head = node->next;
    --cache.count;
    return node;
}

// True means the list now owns the block; false leaves it with the caller, who must release it.
// The object that lived there must already be destroyed, since its memory is overwritten.
bool recycleObjectNode(void *node, std::size_t bytes) noexcept
{
    if (!recyclingNodes || bytes < sizeof(RecycledNode))
        return false;
    NodeCache &cache = nodeCache;
    // The first kept block settles the size for the thread. If that was 96 bytes, a block of 80 is
    // turned away, so that whatever comes off the list fits the request.
    if (cache.closed || cache.count >= recycledNodeLimit || (cache.bytes != bytes && cache.bytes != 0))
        return false;
    if (cache.bytes == 0) {
        // The first node this thread keeps: make sure the cache is emptied when it ends.
        static_cast<void>(&nodeCacheCloser);
        // Not reset when the list runs empty: the thread stays with this size.
        cache.bytes = bytes;
    }
    auto *recycled = ::new (node) RecycledNode { cache.head };
    cache.head = recycled;
    ++cache.count;
    return true;
}

} // namespace detail

// A path of "splits[2].name" and a message "Missing" give "splits[2].name: Missing"; without a
// path the message stands alone.
QString CodingError::describe() const
{
    if (path.isEmpty())
        return message;
    return path % u": " % message;
}

// Puts one more step in front of the path while an error travels outwards. An error at "name"
// nested in "[2]" becomes "[2].name", and nested again in "splits" it becomes "splits[2].name": a
// dot is left out before a bracket.
CodingError CodingError::nested(const QString &component) const
{
    CodingError result = *this;
    if (path.isEmpty())
        result.path = component;
    else if (path.startsWith(u'['))
        result.path = component % path;
    else
        result.path = component % u'.' % path;
    return result;
}

namespace {

// ICU is asked once, and a failure is remembered as null. The instance belongs to ICU and must not
// be closed.
const UNormalizer2 *nfcNormalizer()
{
    static const UNormalizer2 *normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *instance = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return normalizer;
}

// ASCII text is already in NFC, so this cheap test spares most keys a call into ICU.
bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// A failure counts as normalized, so such text is compared as it stands. Returning true without a
// normalizer also matters to nfc, which uses the normalizer unchecked once this has returned
// false.
bool isNfc(const QString &text)
{
    if (isAscii(text))
        return true;
    const UNormalizer2 *normalizer = nfcNormalizer();
    if (!normalizer)
        return true; // without ICU data, fall back to code-unit comparison
    UErrorCode status = U_ZERO_ERROR;
    const UBool normalized = unorm2_isNormalized(
        normalizer, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    return U_FAILURE(status) || normalized;
}

// Returns the text itself when it is already normalized or cannot be converted, so callers have no
// error to handle. The letter e followed by U+0301 comes back as the single unit U+00E9.
QString nfc(const QString &text)
{
    if (isNfc(text))
        return text;
    const UNormalizer2 *normalizer = nfcNormalizer();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    QString result;
    // NFC can make UTF-16 text at most three times as long, so one call is normally enough: 2
    // units get a buffer of 10.
    result.resize(text.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = unorm2_normalize(normalizer, source, length,
                                       reinterpret_cast<UChar *>(result.data()),
                                       int32_t(result.size()), &status);
    // On overflow ICU reports the length it needs in written, so the second call has a buffer of
    // the right size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(written);
        status = U_ZERO_ERROR;
        written = unorm2_normalize(normalizer, source, length,
                                   reinterpret_cast<UChar *>(result.data()),
                                   int32_t(result.size()), &status);
    }
    if (U_FAILURE(status))
        return text;
    // Cuts off the unused end of the generous buffer.
    result.resize(written);
    return result;
}

bool stringsEquivalent(const QString &lhs, const QString &rhs)
{
    if (lhs == rhs)
        return true;
    // Two different texts that are both in NFC cannot be equivalent, so nothing has to be
    // converted for them.
    if (isNfc(lhs) && isNfc(rhs))
        return false;
    return nfc(lhs) == nfc(rhs);
}

using CanonicalMembers = std::vector<std::pair<QString, const JSONValue *>>;

// Members keyed by their NFC form, sorted; of keys that only differ in normalisation the
// later one wins, the same rule a decoder applies to duplicate keys.
CanonicalMembers canonicalMembers(const JSONValue::Object &object)
{
    // The entries point at the values inside object, so the result must not outlive it or be used
    // after it changes.
    CanonicalMembers members;
    members.reserve(object.size());
    for (const auto &[key, value] : object)
        members.emplace_back(nfc(key), &value);
    // Stable, because members whose keys became equal must stay in map order for the rule that the
    // later one wins.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    CanonicalMembers unique;
    unique.reserve(members.size());
    for (auto &member : members) {
        // Equal keys are neighbours after the sort. With e plus U+0301 and the single U+00E9 in
        // one object, the second sorts later in the map, so its value replaces the first.
        if (!unique.empty() && unique.back().first == member.first)
            unique.back() = std::move(member);
        else
            unique.push_back(std::move(member));
    }
    return unique;
}

// When this holds, the map is already in canonical order and free of equivalent keys, so
// operator== can walk it directly.
bool allKeysNfc(const JSONValue::Object &object)
{
    return std::all_of(object.begin(), object.end(),
                       [](const auto &member) { return isNfc(member.first); });
}

// 2^63 is an exact double, while 2^63 - 1 is not. Range checks therefore use "less than" this
// value for the upper end.
constexpr double twoTo63 = 9223372036854775808.0;

// Whole numbers that fit a long long are written as integers, so 3.0 gives 3, and -0.0 gives 0,
// the same bytes as the 0.0 it compares equal to. Others get the shortest text that reads back as
// the same double. The range test must come before the cast, which is undefined for larger values.
void appendNumber(std::string &out, double value)
{
    // Enough for both forms: a long long takes at most 20 characters and a double in its shortest
    // form about 24.
    char buffer[40];
    std::to_chars_result result;
    if (value == std::trunc(value) && value >= -twoTo63 && value < twoTo63)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(result.ptr - buffer));
}

// Appends the text as a quoted JSON string in UTF-8. Characters outside ASCII are written
// directly, not as escapes.
void appendString(std::string &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // constData, not utf16(): the latter may reallocate to add a terminator.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = p + text.size();
    while (p != end) {
        // The common case: a run of printable ASCII, copied in one go.
        const char16_t *run = p;
        while (p != end && *p < 0x80 && *p >= 0x20 && *p != u'"' && *p != u'\\')
            ++p;
        if (p != run) {
            const size_t old = out.size();
            out.resize(old + size_t(p - run));
            char *target = out.data() + old;
            for (const char16_t *q = run; q != p; ++q)
                *target++ = char(*q);
        }
        if (p == end)
            break;
        const char16_t c = *p++;
        // The run above stops at control characters, quotes and backslashes, so below 0x80 nothing
        // else gets here.
        if (c < 0x80) {
            char escape[6] = { '\\', 0, 0, 0, 0, 0 };
            size_t length = 2;
            switch (c) {
            case u'"': escape[1] = '"'; break;
            case u'\\': escape[1] = '\\'; break;
            case u'\n': escape[1] = 'n'; break;
            case u'\r': escape[1] = 'r'; break;
            case u'\t': escape[1] = 't'; break;
            case u'\b': escape[1] = 'b'; break;
            case u'\f': escape[1] = 'f'; break;
            default:
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = hex[c >> 4];
                escape[5] = hex[c & 0xf];
                length = 6;
            }
            out.append(escape, length);
            continue;
        }
        char32_t code = c;
        // The test against end comes before the look at the next unit, so a high surrogate at the
        // end of the text is treated as a lone one. The pair D83D DE00 joins to U+1F600.
        if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
            code = QChar::surrogateToUcs4(c, *p);
            ++p;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        char bytes[4];
        size_t length;
        // Two, three or four bytes by size of the code: U+00E9 gives C3 A9, U+20AC gives E2 82 AC
        // and U+1F600 gives F0 9F 98 80. One-byte codes were dealt with above.
        if (code < 0x800) {
            bytes[0] = char(0xC0 | (code >> 6));
            bytes[1] = char(0x80 | (code & 0x3F));
            length = 2;
        } else if (code < 0x10000) {
            bytes[0] = char(0xE0 | (code >> 12));
            bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[2] = char(0x80 | (code & 0x3F));
            length = 3;
        } else {
            bytes[0] = char(0xF0 | (code >> 18));
            bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
            bytes[3] = char(0x80 | (code & 0x3F));
            length = 4;
        }
        out.append(bytes, length);
    }
    out.push_back('"');
}

// Declared ahead because the two functions call each other: children go back through write, so a
// shared container deep inside a document can still use its stored bytes.
void writeUncached(std::string &out, const JSONValue &value, bool canonical);

void write(std::string &out, const JSONValue &value, bool canonical)
{
    bool shared = false;
    // Canonical output bypasses the slot in both directions, since the stored bytes have keys and
    // strings that are not normalized.
    const std::atomic<EncodedBytes> *slot = canonical ? nullptr : JSONValueAccess::slot(value, shared);
    if (!slot) {
        writeUncached(out, value, canonical);
        return;
    }
    // The local pointer keeps the bytes alive while they are appended. The acquire load pairs with
    // the release store below, so a thread that sees the pointer also sees the finished string.
    if (const EncodedBytes cached = slot->load(std::memory_order_acquire)) {
        out.append(*cached);
        return;
    }
    // out may already hold the text of enclosing containers; the bytes of this one begin here.
    const size_t start = out.size();
    writeUncached(out, value, canonical);
    // If out grew from 500 to 3000 bytes, the container took 2500 and is kept; at 2000 bytes it
    // would be written afresh each time.
    if (shared && out.size() - start >= encodingCacheThreshold) {
        // The container's content never changes once shared (changes go to a copy), so the
        // bytes stay right for as long as the node lives.
        auto &writable = const_cast<std::atomic<EncodedBytes> &>(*slot);
        // Threads that get here together store equal bytes, so it does not matter whose pointer
        // stays.
        writable.store(std::make_shared<const std::string>(out, start), std::memory_order_release);
    }
}

// Writes the value itself without looking at its own slot; its children may still use theirs.
void writeUncached(std::string &out, const JSONValue &value, bool canonical)
{
    switch (value.kind()) {
    case JSONValue::Kind::object: {
        out.push_back('{');
        bool first = true;
        auto member = [&](const QString &key, const JSONValue &item) {
            if (!first)
                out.push_back(',');
            first = false;
            appendString(out, key);
            out.push_back(':');
            write(out, item, canonical);
        };
        if (canonical) {
            // Goes through the normalized and sorted members, so two objects that compare equal
            // give the same text.
            for (const auto &[key, item] : canonicalMembers(*value.asObject()))
                member(key, *item);
        } else {
            for (const auto &[key, item] : *value.asObject())
                member(key, item);
        }
        out.push_back('}');
        return;
    }
    case JSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const JSONValue &item : *value.asArray()) {
            if (!first)
                out.push_back(',');
            first = false;
            write(out, item, canonical);
        }
        out.push_back(']');
        return;
    }
    case JSONValue::Kind::string:
        appendString(out, canonical ? nfc(*value.asString()) : *value.asString());
        return;
    case JSONValue::Kind::number:
        appendNumber(out, *value.asNumber());
        return;
    case JSONValue::Kind::bool_:
        out.append(*value.asBool() ? "true" : "false");
        return;
    case JSONValue::Kind::null:
        out.append("null", 4);
        return;
    }
}

// Reads one document from a byte range by recursive descent. Keys and slots keep views into the
// bytes, so the range must stay valid while the parser lives. After a failure the shared stacks
// are not cleared, so a parser serves for a single document.
class Parser {
public:
    Parser(const char *begin, const char *end)
        : m_begin(begin)
        , m_pos(begin)
        , m_end(end)
        , m_repeating(end - begin >= repeatingDocumentBytes)
    {
    }

    std::expected<JSONValue, CodingError> parseDocument()
    {
        skipSpace();
        std::optional<JSONValue> value = parseValue(0);
        if (!value)
            return std::unexpected(m_error);
        skipSpace();
        // A second value or stray text is an error: in "1 2" the 1 is read and parsing fails at
        // offset 2.
        if (m_pos != m_end)
            return std::unexpected(error(QStringLiteral("Unexpected content after the JSON value")));
        return std::move(*value);
    }

private:
    CodingError error(const QString &message) const
    {
        // The offset counts bytes, not characters, and the path stays empty because the parser
        // does not track where in the tree it is.
        return { message % u" at offset " % QString::number(m_pos - m_begin), {} };
    }

    // Returns std::nullopt, so "return fail(...)" fits functions with any optional result. The
    // message waits in m_error until parseDocument hands it out.
    std::nullopt_t fail(const QString &message)
    {
        m_error = error(message);
        return std::nullopt;
    }

    void skipSpace()
    {
        while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
            ++m_pos;
    }

    // Moves on only after a full match, so an error is reported at the start of the word. What
    // follows is left to the caller: "truex" fails at offset 4 as unexpected content.
    bool literal(const char *word, qsizetype length)
    {
        if (m_end - m_pos < length || std::memcmp(m_pos, word, size_t(length)) != 0)
            return false;
        m_pos += length;
        return true;
    }

    // Expects m_pos at the first byte of the value, with space already skipped. depth is the
    // number of containers around it, and each bracket passes on one more.
    std::optional<JSONValue> parseValue(int depth)
    {
        if (m_pos == m_end)
            return fail(QStringLiteral("Unexpected end of input"));
        switch (*m_pos) {
        case '{': return parseObject(depth + 1);
        case '[': return parseArray(depth + 1);
        case '"': {
            std::optional<QString> text = parseString();
            if (!text)
                return std::nullopt;
            return JSONValue(std::move(*text));
        }
        case 't':
            if (literal("true", 4))
                return JSONValue(true);
            break;
        case 'f':
            if (literal("false", 5))
                return JSONValue(false);
            break;
        case 'n':
            if (literal("null", 4))
                return JSONValue();
            break;
        default:
            if (*m_pos == '-' || (*m_pos >= '0' && *m_pos <= '9'))
                return parseNumber();
        }
        return fail(QStringLiteral("Invalid JSON value"));
    }

    std::optional<JSONValue> parseObject(int depth)
    {
        // Objects and arrays are read by recursion, so this limit also bounds how much call stack
        // a deeply nested document can use.
        if (depth > JSONValue::maximumDepth)
            return fail(QStringLiteral("JSON nesting is too deep"));
        ++m_pos;
        skipSpace();
        if (m_pos != m_end && *m_pos == '}') {
            ++m_pos;
            // Returned before the shapes are touched, so an empty object does not displace the
            // shape remembered for its depth.
            return JSONValue(JSONValue::Object {});
        }
        // Members are gathered on a stack shared by every nesting level (a nested object has
        // taken its own off again before the member holding it is pushed), then put in key
        // order before the map is built, so each insertion is a single append at its end.
        const size_t first = m_members.size();
        while (true) {
            skipSpace();
            // Also reached after a comma, which is how a trailing comma as in {"a":1,} is refused.
            if (m_pos == m_end || *m_pos != '"')
                return fail(QStringLiteral("Expected an object key"));
            std::string_view asciiKey;
            std::optional<QString> key = parseString(true, &asciiKey);
            if (!key)
                return std::nullopt;
            skipSpace();
            if (m_pos == m_end || *m_pos != ':')
                return fail(QStringLiteral("Expected ':' after an object key"));
            ++m_pos;
            skipSpace();
            // Reading the value can make m_members grow and move. That is why first is an index
            // and the key waits in a local until the value is complete.
            std::optional<JSONValue> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            m_members.push_back({ std::move(*key), asciiKey, std::move(*value) });
            skipSpace();
            if (m_pos == m_end)
                return fail(QStringLiteral("Unterminated object"));
            if (*m_pos == ',') {
                ++m_pos;
                continue;
            }
            if (*m_pos == '}') {
                ++m_pos;
                JSONValue::Object object = takeMembers(first, depth);
                return JSONValue(std::move(object));
            }
            return fail(QStringLiteral("Expected ',' or '}' in an object"));
        }
    }

    struct PendingMember {
        QString key;
        // The key's bytes when it is plain ASCII, whose byte order is the key order; empty
        // otherwise (an empty key compares as text, which costs nothing).
        std::string_view asciiKey;
        JSONValue value;
    };

    // Byte order of two short texts, inline: keys are mostly a few bytes long.
    static bool bytesBefore(std::string_view lhs, std::string_view rhs)
    {
        // Characters decide up to the shorter length, then the shorter text comes first: "ab" is
        // before "abc" and "b" after both.
        const size_t common = std::min(lhs.size(), rhs.size());
        for (size_t i = 0; i < common; ++i) {
            if (lhs[i] != rhs[i])
                return static_cast<unsigned char>(lhs[i]) < static_cast<unsigned char>(rhs[i]);
        }
        return lhs.size() < rhs.size();
    }

    // Both ways of comparing give the same order for ASCII keys, so a mixture of ASCII and other
    // keys still sorts consistently.
    static bool keyBefore(const PendingMember &lhs, const PendingMember &rhs)
    {
        if (!lhs.asciiKey.empty() && !rhs.asciiKey.empty())
            return bytesBefore(lhs.asciiKey, rhs.asciiKey);
        return lhs.key < rhs.key;
    }

    // The members pushed since `first`, as an object: of equal keys the last one wins.
    JSONValue::Object takeMembers(size_t first, int depth)
    {
        // The pointer taken from m_members is good only because nothing is pushed before the stack
        // is cut back at the end.
        const size_t count = m_members.size() - first;
        PendingMember *const members = m_members.data() + first;
        // An outermost object has depth 1 and arrays count too, so the records of a top-level
        // array use entry 2. From depth 8 on, objects are built without a shape.
        ObjectShape *const shape = m_repeating && size_t(depth) < std::size(m_shapes)
            ? &m_shapes[size_t(depth)]
            : nullptr;
        JSONValue::Object object;
        if (shape && shape->matches(members, count)) {
            // The same keys as the previous object at this depth, as in an array of records:
            // the tree is copied from the one built then, which needs no key comparisons.
            if (shape->prototype.empty()) {
                // order lists the kept positions in key order, so adding them at the end builds
                // the map in sequence.
                for (const std::uint32_t position : shape->order)
                    shape->prototype.emplace_hint(
                        shape->prototype.end(), members[position].key, JSONValue());
            }
            object = shape->prototype;
            auto member = object.begin();
            // The map and order have the same length and sequence. With the keys read as name, id,
            // order is 1, 0, so the first map entry, id, takes its value from members[1].
            for (const std::uint32_t position : shape->order)
                (member++)->second = std::move(members[position].value);
        } else {
            std::vector<std::uint32_t> order = keyOrder(members, count);
            for (const std::uint32_t position : order) {
                PendingMember &member = members[position];
                // The key is copied and only the value moved, because remember still reads the
                // keys afterwards.
                object.emplace_hint(object.end(), member.key, std::move(member.value));
            }
            if (shape)
                shape->remember(members, count, std::move(order));
        }
        // Leaves the members of the enclosing object on top again.
        m_members.resize(first);
        return object;
    }

    // Positions of the members that make the object, in key order: sorted stably, and of equal
    // keys only the last is kept.
    static std::vector<std::uint32_t> keyOrder(const PendingMember *members, size_t count)
    {
        std::vector<std::uint32_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = std::uint32_t(i);
        const auto before = [members](std::uint32_t lhs, std::uint32_t rhs) {
            return keyBefore(members[lhs], members[rhs]);
        };
        // Keys that arrive in order, as the writer here puts them out, need no sort. Equal
        // neighbours pass this test too and are dealt with below.
        if (!std::is_sorted(order.begin(), order.end(), before)) {
            if (count <= 32) {
                // An insertion sort for small objects, which needs no extra memory. It swaps only
                // when one key is strictly before the other, so equal keys keep their document
                // order.
                for (size_t next = 1; next < count; ++next) {
                    for (size_t at = next; at > 0 && before(order[at], order[at - 1]); --at)
                        std::swap(order[at], order[at - 1]);
                }
            } else {
                std::stable_sort(order.begin(), order.end(), before);
            }
        }
        // Keys b, a, b start as 0, 1, 2 and are sorted to 1, 0, 2. Position 0 is dropped because
        // the equal key at 2 follows, which leaves 1, 2.
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i + 1 < count && !before(order[i], order[i + 1]))
                continue; // a later duplicate follows
            order[kept++] = order[i];
        }
        order.resize(kept);
        return order;
    }

    // The keys of the last object read at one depth, in document order, and how they were put
    // in order. Keys are compared by identity: short keys are shared (see makeString), and the
    // shape holds its own references, so the same text is the same data.
    struct ObjectShape {
        std::vector<QString> keys;
        // Shorter than keys when the object named a key twice.
        std::vector<std::uint32_t> order;
        JSONValue::Object prototype; // the keys with null values, made on the first repeat

        bool matches(const PendingMember *members, size_t count) const
        {
            if (count != keys.size())
                return false;
            for (size_t i = 0; i < count; ++i) {
                // Comparing addresses can miss equal keys that were not shared, such as long or
                // non-ASCII ones. That costs the ordinary path and nothing more; it cannot give a
                // false match.
                if (members[i].key.constData() != keys[i].constData()
                    || members[i].key.size() != keys[i].size())
                    return false;
            }
            return true;
        }

        void remember(const PendingMember *members, size_t count, std::vector<std::uint32_t> positions)
        {
            keys.resize(count);
            for (size_t i = 0; i < count; ++i)
                keys[i] = members[i].key;
            order = std::move(positions);
            // The old prototype has the wrong keys now. Emptying it makes the next match build a
            // new one.
            prototype.clear();
        }
    };

    std::optional<JSONValue> parseArray(int depth)
    {
        if (depth > JSONValue::maximumDepth)
            return fail(QStringLiteral("JSON nesting is too deep"));
        ++m_pos;
        skipSpace();
        if (m_pos != m_end && *m_pos == ']') {
            ++m_pos;
            return JSONValue(JSONValue::Array {});
        }
        // Items are gathered on a stack shared by every nesting level, as members are, so the
        // array is allocated once at its final size.
        const size_t first = m_items.size();
        while (true) {
            skipSpace();
            // After a comma a value must follow, so the closing bracket in [1,] is refused here as
            // an invalid value.
            std::optional<JSONValue> value = parseValue(depth);
            if (!value)
                return std::nullopt;
            m_items.push_back(std::move(*value));
            skipSpace();
            if (m_pos == m_end)
                return fail(QStringLiteral("Unterminated array"));
            if (*m_pos == ',') {
                ++m_pos;
                continue;
            }
            if (*m_pos == ']') {
                ++m_pos;
                // The range constructor knows the length in advance; the items are moved out, and
                // the emptied ones left on the stack are removed next.
                JSONValue::Array array(std::make_move_iterator(m_items.begin() + std::ptrdiff_t(first)),
                                       std::make_move_iterator(m_items.end()));
                m_items.resize(first);
                return JSONValue(std::move(array));
            }
            return fail(QStringLiteral("Expected ',' or ']' in an array"));
        }
    }

    // Length of the valid UTF-8 sequence at m_pos (lead byte >= 0x80), or 0.
    qsizetype utf8SequenceLength() const
    {
        const auto *p = reinterpret_cast<const unsigned char *>(m_pos);
        const qsizetype available = m_end - m_pos;
        const unsigned char lead = p[0];
        // Checks the bound before the byte, so a sequence cut off by the end of the input is
        // refused without reading past it.
        auto continuation = [&](qsizetype i) { return i < available && (p[i] & 0xC0) == 0x80; };
        // Leads C0 and C1 could only spell characters below U+0080 the long way. They fall through
        // to 0, as do stray continuation bytes and leads from F5 up.
        if (lead >= 0xC2 && lead <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(1) || !continuation(2))
                return 0;
            if (lead == 0xE0 && p[1] < 0xA0)
                return 0; // overlong
            if (lead == 0xED && p[1] >= 0xA0)
                return 0; // surrogate
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(1) || !continuation(2) || !continuation(3))
                return 0;
            if (lead == 0xF0 && p[1] < 0x90)
                return 0; // overlong
            if (lead == 0xF4 && p[1] >= 0x90)
                return 0; // beyond U+10FFFF
            return 4;
        }
        return 0;
    }

    // Reads four hex digits in either case: 20AC gives 0x20AC. On a bad digit or too little input
    // m_pos stays where it was.
    std::optional<char16_t> hexQuad()
    {
        if (m_end - m_pos < 4)
            return std::nullopt;
        char16_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_pos[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return std::nullopt;
            value = char16_t((value << 4) | digit);
        }
        m_pos += 4;
        return value;
    }

    // Validated UTF-8 as text. QString::fromUtf8 drops a leading U+FEFF as a byte-order mark,
    // but inside a JSON string it is a character like any other (at the start of a string or
    // a key, or right after an escape); leading ones are put back.
    static QString utf8Text(const char *data, qsizetype length, bool ascii = false)
    {
        // For bytes known to be ASCII, Latin-1 conversion gives the same text without decoding.
        if (ascii)
            return QString::fromLatin1(data, length);
        qsizetype marks = 0;
        // Each mark takes three bytes. For EF BB BF 61 one mark is counted, and the result is
        // U+FEFF followed by a.
        while (length - marks * 3 >= 3 && std::memcmp(data + marks * 3, "\xEF\xBB\xBF", 3) == 0)
            ++marks;
        if (marks == 0)
            return QString::fromUtf8(data, length);
        return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(data + marks * 3, length - marks * 3);
    }

    // Object keys repeat across a large document; short plain ones are converted once and
    // shared, through a small table indexed by length and edge bytes.
    QString makeString(const char *data, qsizetype length, bool intern, bool ascii)
    {
        // Just short ASCII keys of a large document are shared; other text is converted anew.
        // Length 0 is left out because an unused slot also has length 0 and would look like a
        // match.
        if (!intern || !ascii || !m_repeating || length == 0 || length > 48)
            return utf8Text(data, length, ascii);
        if (!m_keys)
            m_keys = std::make_unique<KeySlot[]>(keySlots);
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        // For "name" the sum is 124 + 770 + 303 + 109 = 1306, and the mask leaves slot 26.
        // Different keys may meet in one slot, so the bytes are compared before the text is
        // reused.
        const size_t slot = (size_t(length) * 31 + bytes[0] * 7 + bytes[length - 1] * 3
                                + bytes[length / 2])
            & (keySlots - 1);
        KeySlot &entry = m_keys[slot];
        if (entry.bytes.size() == size_t(length)
            && std::equal(entry.bytes.begin(), entry.bytes.end(), data))
            return entry.text;
        // A key that meets another in its slot takes it over. Strings handed out earlier keep
        // their own reference to the old text.
        entry.bytes = std::string_view(data, size_t(length));
        entry.text = utf8Text(data, length, true);
        return entry.text;
    }

    // Skips string bytes that need no look of their own (printable ASCII other than '"' and
    // '\\') eight at a time; most of a large frame is such text.
    void skipPlainRun()
    {
#if defined(__SSE2__)
        // Sixteen at a time: a signed compare below 0x20 finds control characters and UTF-8
        // bytes (0x80 and above read as negative) in one step.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // Only whole blocks inside the input are loaded; the remainder is left to the loops that
        // follow.
        while (m_end - m_pos >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_pos));
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                _mm_cmplt_epi8(chunk, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                // Bit i of the mask stands for byte i, so the number of trailing zeros is the
                // distance to the first special byte. A quote at index 5 moves m_pos by 5.
                m_pos += std::countr_zero(unsigned(mask));
                return;
            }
            m_pos += 16;
        }
#endif
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        // Non-zero exactly when some byte of x is zero. XOR with a repeated character turns that
        // character into a zero byte, which is how quotes and backslashes are found below.
        auto hasZeroByte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        while (m_end - m_pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, m_pos, sizeof word);
            const std::uint64_t special = (word & highs) // UTF-8 sequences
                | ((word - ones * 0x20) & ~word & highs) // control characters
                | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'));
            // This only tells that the word holds a special byte, not where, so m_pos stays put
            // and parseString goes on byte by byte.
            if (special)
                return;
            m_pos += 8;
        }
    }

    // `asciiText`, when given, is set to the string's bytes if it is plain ASCII without
    // escapes.
    std::optional<QString> parseString(bool interned = false, std::string_view *asciiText = nullptr)
    {
        // Scans up to the closing quote. Plain stretches are collected between run and m_pos and
        // converted in one piece; an escape ends the stretch, adds its character and starts a new
        // one.
        ++m_pos; // opening quote
        const char *const start = m_pos;
        QString result;
        bool ascii = true;
        const char *run = m_pos;
        auto flush = [&] {
            if (m_pos != run)
                result.append(utf8Text(run, m_pos - run));
        };
        while (true) {
            skipPlainRun();
            if (m_pos == m_end)
                return fail(QStringLiteral("Unterminated string"));
            const auto c = static_cast<unsigned char>(*m_pos);
            if (c == '"') {
                // An escape always adds to result, so an empty result with run still at the start
                // means there was none. Only then can the bytes serve as a shared key or as
                // asciiText.
                if (result.isEmpty() && run == start) {
                    // No escapes: one conversion, no intermediate copy.
                    QString plain = makeString(run, m_pos - run, interned, ascii);
                    if (asciiText && ascii)
                        *asciiText = std::string_view(run, size_t(m_pos - run));
                    ++m_pos;
                    return plain;
                }
                flush();
                ++m_pos;
                return result;
            }
            // JSON wants control characters escaped, so a raw line break in a string is an error.
            if (c < 0x20)
                return fail(QStringLiteral("Unescaped control character in a string"));
            if (c >= 0x80) {
                const qsizetype length = utf8SequenceLength();
                if (length == 0)
                    return fail(QStringLiteral("Invalid UTF-8 in a string"));
                // The sequence has been checked and remains part of the run, to be converted with
                // it. The flag keeps the text away from the Latin-1 shortcut and the key table.
                ascii = false;
                m_pos += length;
                continue;
            }
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            // Done before stepping over the backslash, so that it does not end up in the text.
            flush();
            ++m_pos;
            if (m_pos == m_end)
                return fail(QStringLiteral("Unterminated string"));
            const char escape = *m_pos++;
            switch (escape) {
            case '"': result.append(u'"'); break;
            case '\\': result.append(u'\\'); break;
            case '/': result.append(u'/'); break;
            case 'b': result.append(u'\b'); break;
            case 'f': result.append(u'\f'); break;
            case 'n': result.append(u'\n'); break;
            case 'r': result.append(u'\r'); break;
            case 't': result.append(u'\t'); break;
            case 'u': {
                const std::optional<char16_t> unit = hexQuad();
                if (!unit)
                    return fail(QStringLiteral("Invalid \\u escape"));
                // A low surrogate is valid only directly after a high one, where the branch below
                // reads it; met here it has no partner.
                if (QChar::isLowSurrogate(*unit))
                    return fail(QStringLiteral("Unpaired surrogate in a \\u escape"));
                if (QChar::isHighSurrogate(*unit)) {
                    if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
                        return fail(QStringLiteral("Unpaired surrogate in a \\u escape"));
                    m_pos += 2;
                    const std::optional<char16_t> low = hexQuad();
                    if (!low || !QChar::isLowSurrogate(*low))
                        return fail(QStringLiteral("Unpaired surrogate in a \\u escape"));
                    result.append(QChar(*unit));
                    result.append(QChar(*low));
                } else {
                    result.append(QChar(*unit));
                }
                break;
            }
            default:
                return fail(QStringLiteral("Invalid escape in a string"));
            }
            // The next plain stretch begins after the complete escape.
            run = m_pos;
        }
    }

    // The value of a number without exponent of at most 15 digits, found exactly: such a
    // significand and the power of ten are both exact doubles, so one correctly rounded
    // division gives the correctly rounded result, as from_chars would. Nothing otherwise.
    static std::optional<double> shortDecimal(const char *begin, const char *end)
    {
        // Expects text that parseNumber has already checked against the grammar. For -12.50 the
        // significand is 1250 with two fraction digits, so 1250 / 100 gives 12.5 and the sign is
        // put back last.
        static constexpr double powersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
            1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
        const bool negative = *begin == '-';
        const char *p = begin + (negative ? 1 : 0);
        std::uint64_t significand = 0;
        int digits = 0;
        int fraction = -1;
        for (; p != end; ++p) {
            if (*p == '.') {
                fraction = 0;
                continue;
            }
            // An exponent letter ends the attempt here, as does a sixteenth digit. Fifteen digits
            // stay below 2^53, up to which doubles hold every integer; leading zeros are counted
            // too.
            if (*p < '0' || *p > '9' || ++digits > 15)
                return std::nullopt;
            significand = significand * 10 + std::uint64_t(*p - '0');
            if (fraction >= 0)
                ++fraction;
        }
        double value = double(significand);
        if (fraction > 0)
            value /= powersOfTen[fraction];
        // -0 stays -0, as from_chars reads it.
        return negative ? -value : value;
    }

    // Walks over the number to enforce the JSON grammar, which is stricter than that of
    // from_chars, and notes its magnitude on the way. Conversion tries shortDecimal first and then
    // from_chars.
    std::optional<JSONValue> parseNumber()
    {
        const char *start = m_pos;
        auto digit = [&] { return m_pos != m_end && *m_pos >= '0' && *m_pos <= '9'; };
        if (*m_pos == '-')
            ++m_pos;
        if (!digit())
            return fail(QStringLiteral("Invalid number"));
        // Decimal position of the leading significant digit, to tell underflow from overflow.
        long long leadingExponent = 0;
        bool seenSignificant = false;
        // A leading zero stands alone. In 01 the number ends after the 0, and the caller then
        // trips over the 1.
        if (*m_pos == '0') {
            ++m_pos;
        } else {
            while (digit()) {
                if (seenSignificant || *m_pos != '0')
                    seenSignificant = true;
                ++leadingExponent;
                ++m_pos;
            }
            // 250 has three integer digits, and its leading digit stands for 10^2.
            --leadingExponent;
        }
        if (m_pos != m_end && *m_pos == '.') {
            ++m_pos;
            if (!digit())
                return fail(QStringLiteral("Invalid number"));
            long long position = -1;
            while (digit()) {
                if (!seenSignificant && *m_pos != '0') {
                    seenSignificant = true;
                    // In 0.004 the first non-zero digit is at position -3, so the value is 4 times
                    // 10^-3.
                    leadingExponent = position;
                }
                --position;
                ++m_pos;
            }
        }
        long long exponent = 0;
        if (m_pos != m_end && (*m_pos == 'e' || *m_pos == 'E')) {
            ++m_pos;
            bool negative = false;
            if (m_pos != m_end && (*m_pos == '+' || *m_pos == '-'))
                negative = *m_pos++ == '-';
            if (!digit())
                return fail(QStringLiteral("Invalid number"));
            while (digit()) {
                // Stops growing below 10^10, so a very long exponent cannot overflow the long
                // long, yet it is still far beyond the range of a double.
                if (exponent < 1'000'000'000)
                    exponent = exponent * 10 + (*m_pos - '0');
                ++m_pos;
            }
            if (negative)
                exponent = -exponent;
        }
        if (const std::optional<double> exact = shortDecimal(start, m_pos))
            return JSONValue(*exact);
        double value = 0;
        const auto [end, ec] = std::from_chars(start, m_pos, value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small alike. For 1e400 the sum is 400, an
            // error; for 1e-400 it is -400, which becomes zero. 0.004e320 gives -3 + 320 = 317 and
            // is an error too.
            if (seenSignificant && leadingExponent + exponent >= 0) {
                // Goes back so that the reported offset is where the number starts.
                m_pos = start;
                return fail(QStringLiteral("Number is out of range"));
            }
            // A value too small for a double is zero, as every JSON reader rounds it.
            value = *start == '-' ? -0.0 : 0.0;
        } else if (ec != std::errc() || end != m_pos) {
            m_pos = start;
            return fail(QStringLiteral("Invalid number"));
        }
        if (!std::isfinite(value)) {
            m_pos = start;
            return fail(QStringLiteral("Number is out of range"));
        }
        return JSONValue(value);
    }

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    // Filled by fail and meaningful only after a parse step has returned nothing.
    CodingError m_error;
    // Documents from this size on are read with shared keys and remembered object shapes; in
    // a small one little repeats, and setting them up would cost more than it saves.
    static constexpr qsizetype repeatingDocumentBytes = 4096;
    // Must stay a power of two, because makeString picks a slot by masking with keySlots - 1.
    static constexpr size_t keySlots = 256;
    struct KeySlot {
        // A view into the document, used to recognise the key without converting it first.
        std::string_view bytes;
        QString text;
    };
    const bool m_repeating;
    std::unique_ptr<KeySlot[]> m_keys;
    std::vector<PendingMember> m_members;
    std::vector<JSONValue> m_items;
    // One shape per nesting depth, so records and the objects inside them do not displace each
    // other.
    ObjectShape m_shapes[8];
};

} // namespace

QString nfcForm(const QString &text)
{
    return nfc(text);
}

bool canonicallyEquivalent(const QString &lhs, const QString &rhs)
{
    return stringsEquivalent(lhs, rhs);
}

// JSON has no NaN or infinity, so those leave the value null. Callers that need to notice use
// number() instead.
JSONValue::JSONValue(double value) noexcept
{
    if (std::isfinite(value))
        m_value = value;
}

// The node is made as a non-const object, which is what allows writableNode to cast const away
// later.
JSONValue::JSONValue(Object object)
    : m_value(std::make_shared<ObjectNode>(std::move(object)))
{
}

JSONValue::JSONValue(Array array)
    : m_value(std::make_shared<ArrayNode>(std::move(array)))
{
}

std::optional<JSONValue> JSONValue::number(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return JSONValue(value);
}

// The pointer leads into the shared node. Do not keep it across insert, remove or append on this
// value, which may replace the node or change its content.
const JSONValue::Object *JSONValue::asObject() const noexcept
{
    const auto *object = std::get_if<std::shared_ptr<const ObjectNode>>(&m_value);
    return object ? &(*object)->members : nullptr;
}

const JSONValue::Array *JSONValue::asArray() const noexcept
{
    const auto *array = std::get_if<std::shared_ptr<const ArrayNode>>(&m_value);
    return array ? &(*array)->items : nullptr;
}

const QString *JSONValue::asString() const noexcept
{
    return std::get_if<QString>(&m_value);
}

std::optional<double> JSONValue::asNumber() const noexcept
{
    if (const double *number = std::get_if<double>(&m_value))
        return *number;
    return std::nullopt;
}

std::optional<bool> JSONValue::asBool() const noexcept
{
    if (const bool *flag = std::get_if<bool>(&m_value))
        return *flag;
    return std::nullopt;
}

// 3.0 gives 3; 2.5 and 1e300 give nothing. Numbers are stored as doubles, so integers beyond 2^53
// may already have been rounded when they were read.
std::optional<qint64> JSONValue::asInteger() const noexcept
{
    const double *number = std::get_if<double>(&m_value);
    if (!number || *number != std::trunc(*number) || *number < -twoTo63 || *number >= twoTo63)
        return std::nullopt;
    return static_cast<qint64>(*number);
}

// Null both for a value that is no object and for a missing key, while a member that is present as
// JSON null gives a pointer to it. The key is looked up as given, without normalising it.
const JSONValue *JSONValue::member(const QString &key) const
{
    const Object *object = asObject();
    if (!object)
        return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

// No conversion takes place: a number or null under the key gives nothing, just as a missing key
// does. The other typed lookups follow the same rule.
std::optional<QString> JSONValue::stringMember(const QString &key) const
{
    const JSONValue *value = member(key);
    const QString *text = value ? value->asString() : nullptr;
    return text ? std::optional<QString>(*text) : std::nullopt;
}

std::optional<double> JSONValue::numberMember(const QString &key) const
{
    const JSONValue *value = member(key);
    return value ? value->asNumber() : std::nullopt;
}

std::optional<qint64> JSONValue::integerMember(const QString &key) const
{
    const JSONValue *value = member(key);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<bool> JSONValue::boolMember(const QString &key) const
{
    const JSONValue *value = member(key);
    return value ? value->asBool() : std::nullopt;
}

const JSONValue::Object *JSONValue::objectMember(const QString &key) const
{
    const JSONValue *value = member(key);
    return value ? value->asObject() : nullptr;
}

const JSONValue::Array *JSONValue::arrayMember(const QString &key) const
{
    const JSONValue *value = member(key);
    return value ? value->asArray() : nullptr;
}

namespace {

// The node to change in place: a fresh copy unless this value is its only owner (then no
// one else can be reading it). Either way its cached encoding is dropped.
template<class Node>
Node &writableNode(std::shared_ptr<const Node> &shared)
{
    // Copies one level only: nested containers in the copy are still shared with the original and
    // get their own copy when they are changed.
    if (shared.use_count() > 1)
        shared = std::make_shared<Node>(*shared);
    // Created non-const by make_shared and solely owned here: safe to change.
    Node &node = const_cast<Node &>(*shared);
    node.encoded.store(nullptr, std::memory_order_relaxed);
    return node;
}

} // namespace

// A value that is not an object is replaced by a new one, losing what it held. An existing member
// is overwritten. The argument is taken by value, so inserting a value into itself stores its
// earlier state and makes no cycle.
JSONValue &JSONValue::insert(const QString &key, JSONValue value)
{
    if (!std::holds_alternative<std::shared_ptr<const ObjectNode>>(m_value))
        m_value = std::make_shared<ObjectNode>(Object {});
    auto &shared = std::get<std::shared_ptr<const ObjectNode>>(m_value);
    writableNode(shared).members.insert_or_assign(key, std::move(value));
    return *this;
}

bool JSONValue::remove(const QString &key)
{
    auto *shared = std::get_if<std::shared_ptr<const ObjectNode>>(&m_value);
    // Looks before asking for a writable node, so a missing key costs no copy and leaves the
    // cached encoding in place.
    if (!shared || !(*shared)->members.contains(key))
        return false;
    writableNode(*shared).members.erase(key);
    return true;
}

// The array counterpart of insert: anything but an array is first replaced by an empty one.
JSONValue &JSONValue::append(JSONValue value)
{
    if (!std::holds_alternative<std::shared_ptr<const ArrayNode>>(m_value))
        m_value = std::make_shared<ArrayNode>(Array {});
    auto &shared = std::get<std::shared_ptr<const ArrayNode>>(m_value);
    writableNode(shared).items.push_back(std::move(value));
    return *this;
}

// Compares by meaning, not by code unit, and must stay in step with canonicalJsonBytes, on which
// the hash rests.
bool operator==(const JSONValue &lhs, const JSONValue &rhs)
{
    if (lhs.kind() != rhs.kind())
        return false;
    switch (lhs.kind()) {
    case JSONValue::Kind::object: {
        const JSONValue::Object &a = *lhs.asObject();
        const JSONValue::Object &b = *rhs.asObject();
        // Copies share a node, so this settles unchanged copies without walking the tree.
        if (&a == &b)
            return true;
        if (allKeysNfc(a) && allKeysNfc(b)) {
            // Needed before the three-iterator std::equal, which would otherwise run past the end
            // of a shorter b.
            if (a.size() != b.size())
                return false;
            return std::equal(a.begin(), a.end(), b.begin(), [](const auto &x, const auto &y) {
                return x.first == y.first && x.second == y.second;
            });
        }
        const CanonicalMembers ca = canonicalMembers(a);
        const CanonicalMembers cb = canonicalMembers(b);
        // The lengths are compared after merging equivalent keys, so maps of different sizes can
        // still be equal.
        return std::equal(ca.begin(), ca.end(), cb.begin(), cb.end(),
                          [](const auto &x, const auto &y) {
                              return x.first == y.first && *x.second == *y.second;
                          });
    }
    case JSONValue::Kind::array: {
        const JSONValue::Array &a = *lhs.asArray();
        const JSONValue::Array &b = *rhs.asArray();
        return &a == &b || a == b;
    }
    case JSONValue::Kind::string:
        return stringsEquivalent(*lhs.asString(), *rhs.asString());
    case JSONValue::Kind::number:
        return *lhs.asNumber() == *rhs.asNumber();
    case JSONValue::Kind::bool_:
        return *lhs.asBool() == *rhs.asBool();
    case JSONValue::Kind::null:
        return true;
    }
    return false;
}

// The bytes are needed only during the call, since the resulting strings are copies. A byte-order
// mark in front of the document is not skipped and fails as an invalid value.
std::expected<JSONValue, CodingError> JSONValue::fromJsonBytes(QByteArrayView bytes)
{
    Parser parser(bytes.data(), bytes.data() + bytes.size());
    return parser.parseDocument();
}

QByteArray JSONValue::toJsonBytes() const
{
    std::string out;
    write(out, *this, false);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Values that compare equal give the same bytes: keys are normalized and sorted, strings are
// normalized, and both zeros are written as 0.
QByteArray JSONValue::canonicalJsonBytes() const
{
    std::string out;
    write(out, *this, true);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Encodes the whole value on each call, so hashing a large tree costs as much as writing it.
std::size_t JSONValue::hash(std::size_t seed) const
{
    return qHash(canonicalJsonBytes(), seed);
}

// Found by argument-dependent lookup, which lets a JSONValue be a key in Qt's hash containers.
std::size_t qHash(const JSONValue &value, std::size_t seed)
{
    return value.hash(seed);
}

namespace {

std::expected<JSONValue, CodingError> fromQt(const QJsonValue &value, int depth)
{
    // The outermost value counts as depth 0, and the check also keeps the recursion bounded.
    if (depth > JSONValue::maximumDepth)
        return std::unexpected(CodingError { QStringLiteral("JSON nesting is too deep"), {} });
    switch (value.type()) {
    case QJsonValue::Null:
    // Undefined has no JSON form and becomes null.
    case QJsonValue::Undefined:
        return JSONValue();
    case QJsonValue::Bool:
        return JSONValue(value.toBool());
    case QJsonValue::Double: {
        std::optional<JSONValue> number = JSONValue::number(value.toDouble());
        if (!number)
            return std::unexpected(CodingError { QStringLiteral("Number is not finite"), {} });
        return std::move(*number);
    }
    case QJsonValue::String:
        return JSONValue(value.toString());
    case QJsonValue::Array: {
        JSONValue::Array array;
        const QJsonArray source = value.toArray();
        array.reserve(size_t(source.size()));
        for (qsizetype i = 0; i < source.size(); ++i) {
            auto item = fromQt(source.at(i), depth + 1);
            // The position is added while the error passes outwards, so a failure in item 1 of
            // "metrics" ends with a path that starts with "metrics[1]".
            if (!item)
                return std::unexpected(
                    item.error().nested(u'[' % QString::number(i) % u']'));
            array.push_back(std::move(*item));
        }
        return JSONValue(std::move(array));
    }
    case QJsonValue::Object: {
        JSONValue::Object object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto item = fromQt(it.value(), depth + 1);
            if (!item)
                return std::unexpected(item.error().nested(it.key()));
            object.insert_or_assign(it.key(), std::move(*item));
        }
        return JSONValue(std::move(object));
    }
    }
    return JSONValue();
}

} // namespace

std::expected<JSONValue, CodingError> JSONValue::fromQJsonValue(const QJsonValue &value)
{
    return fromQt(value, 0);
}

QJsonValue JSONValue::toQJsonValue() const
{
    switch (kind()) {
    case Kind::object: {
        QJsonObject object;
        for (const auto &[key, item] : *asObject())
            object.insert(key, item.toQJsonValue());
        return object;
    }
    case Kind::array: {
        QJsonArray array;
        for (const JSONValue &item : *asArray())
            array.append(item.toQJsonValue());
        return array;
    }
    case Kind::string:
        return *asString();
    case Kind::number:
        // Whole numbers are passed on as qint64, so Qt keeps them as integers; others go over as
        // doubles.
        if (const std::optional<qint64> integer = asInteger())
            return QJsonValue(*integer);
        return *asNumber();
    case Kind::bool_:
        return *asBool();
    case Kind::null:
        return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Null);
}

// GoogleTest finds these overloads by name and uses them to show values in failure messages.
void PrintTo(const JSONValue &value, std::ostream *os)
{
    *os << value.toJsonBytes().toStdString();
}

void PrintTo(const CodingError &error, std::ostream *os)
{
    *os << error.describe().toStdString();
}

} // namespace parvel
