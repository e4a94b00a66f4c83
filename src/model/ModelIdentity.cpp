/*
 * Checks and builds model identities that are held as raw JSON, and derives a selection ID from
 * them. The accessors read straight from the JSON and accept malformed content, so isValid() is
 * the gate: it settles the local form first, then the hub form, and demands an exact set of keys
 * for each. selectionID() runs that gate before it reads anything.
 */
#include "model/ModelIdentity.h"

#include <algorithm>

namespace parvel {

namespace {

const QString schemaVersionKey = QStringLiteral("schema_version");
const QString kindKey = QStringLiteral("kind");
const QString repositoryKey = QStringLiteral("repository");
const QString revisionKey = QStringLiteral("revision");
const QString contentKey = QStringLiteral("content_sha256");

// Upper-case digits fail, so one digest has one accepted spelling.
bool isLowerHex(const QString &text, qsizetype length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

bool isAsciiAlphanumeric(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// One side of "owner/name": an ASCII letter or digit, then letters, digits, '.', '_', '-'.
bool isRepositoryPart(QStringView part)
{
    if (part.isEmpty() || !isAsciiAlphanumeric(part.front()))
        return false;
    return std::all_of(part.begin(), part.end(), [](QChar c) {
        return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u'-';
    });
}

// Equal size plus presence of each listed key rules out extra members, as long as the listed keys
// differ from one another.
bool hasExactlyKeys(const JSONValue::Object &object, std::initializer_list<const QString *> keys)
{
    if (object.size() != keys.size())
        return false;
    return std::all_of(keys.begin(), keys.end(),
                       [&](const QString *key) { return object.contains(*key); });
}

} // namespace

bool ModelIdentity::isValid() const
{
    const JSONValue::Object *object = raw.asObject();
    if (!object || object->empty())
        return false;
    if (raw.numberMember(schemaVersionKey) != 1.0)
        return false;

    if (isLocal()) {
        const std::optional<QString> content = raw.stringMember(contentKey);
        return hasExactlyKeys(*object, { &schemaVersionKey, &kindKey, &contentKey }) && content
            && isLowerHex(*content, 64);
    }

    // A missing or non-text kind is an empty optional, which compares unequal to the text and so
    // is rejected here too.
    if (raw.stringMember(kindKey) != QStringLiteral("huggingface"))
        return false;
    if (!hasExactlyKeys(*object, { &schemaVersionKey, &kindKey, &repositoryKey, &revisionKey }))
        return false;
    const std::optional<QString> repo = raw.stringMember(repositoryKey);
    if (!repo)
        return false;
    // Exactly one slash is required: "a/b" goes on, while "a" and "a/b/c" fail.
    const qsizetype slash = repo->indexOf(u'/');
    if (slash < 0 || repo->indexOf(u'/', slash + 1) >= 0)
        return false;
    const QStringView owner = QStringView(*repo).left(slash);
    const QStringView name = QStringView(*repo).mid(slash + 1);
    if (!isRepositoryPart(owner) || !isRepositoryPart(name))
        return false;
    const std::optional<QString> rev = raw.stringMember(revisionKey);
    if (!rev || !isLowerHex(*rev, 40))
        return false;
    // These pairs consist of characters that isRepositoryPart() accepts one by one, so "a--b/c"
    // gets this far and is refused here.
    if (repo->contains(QStringLiteral("..")) || repo->contains(QStringLiteral("--")))
        return false;
    // A leading dot was already refused by isRepositoryPart(); this covers the trailing one.
    return !owner.endsWith(u'.') && !name.endsWith(u'.');
}

bool ModelIdentity::isLocal() const
{
    return raw.stringMember(kindKey) == QStringLiteral("local");
}

std::optional<QString> ModelIdentity::repository() const
{
    return raw.stringMember(repositoryKey);
}

std::optional<QString> ModelIdentity::revision() const
{
    return raw.stringMember(revisionKey);
}

std::optional<QString> ModelIdentity::contentSHA256() const
{
    return raw.stringMember(contentKey);
}

std::optional<QString> ModelIdentity::selectionID() const
{
    if (!isValid())
        return std::nullopt;
    // The exact key sets mean a valid identity has either a repository or a digest, never both, so
    // the order of these two tests does not affect the result.
    if (std::optional<QString> repo = repository())
        return repo;
    if (std::optional<QString> content = contentSHA256())
        return QStringLiteral("local:sha256:") % *content;
    return std::nullopt;
}

// Fills in the four keys that isValid() asks for. A malformed repository or revision is kept and
// shows up only when isValid() is called.
ModelIdentity ModelIdentity::huggingFace(const QString &repository, const QString &revision)
{
    return ModelIdentity { JSONValue(JSONValue::Object {
        { schemaVersionKey, JSONValue(1) },
        { kindKey, JSONValue(QStringLiteral("huggingface")) },
        { repositoryKey, JSONValue(repository) },
        { revisionKey, JSONValue(revision) },
    }) };
}

// The std::expected return type is what the codec's DecodableRecord concept requires, although no
// error is produced here.
std::expected<ModelIdentity, CodingError> ModelIdentity::fromJson(const JSONValue &json)
{
    return ModelIdentity { json };
}

} // namespace parvel
