/*
 * Checks when a ModelIdentity counts as valid, how its accessors read the raw JSON, and how it
 * compares, hashes and is coded. The hub() and identity() helpers turn JSON text into identities,
 * which the table-driven test judges row by row, while the later tests build Hugging Face
 * identities through the factory and compare both routes. Decoding and validity are kept apart
 * throughout: any JSON value becomes an identity, and isValid() judges it afterwards. The closing
 * test shows what that means for an identity held as a required or an optional member of a record.
 */
#include "model/JsonCodec.h"
#include "model/ModelIdentity.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace parvel;

namespace {

// Exactly 40 hexadecimal digits, so left(39) and an appended "0" land just outside the accepted
// length. It must keep some of the letters a to f, or toUpper() would change nothing and the
// upper-case row would test a valid revision.
const QString revision40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString sha64 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Malformed JSON in a test records a failure and goes on with a default JSONValue. EXPECT is
// needed here because the ASSERT macros can be used only in functions returning void.
ModelIdentity identity(const QByteArray &text)
{
    auto json = JSONValue::fromJsonBytes(text);
    EXPECT_TRUE(json.has_value()) << text.toStdString();
    return ModelIdentity { json.value_or(JSONValue()) };
}

// The repository is pasted in as raw JSON, so callers bring their own quotes and can also pass a
// bare number such as 7. The revision is quoted here, which means a backslash and n appended to it
// become a JSON escape and decode to a real line break.
QByteArray hub(const QByteArray &repository, const QByteArray &revision = revision40.toUtf8())
{
    return R"({"schema_version":1,"kind":"huggingface","repository":)" + repository
        + R"(,"revision":)" + '"' + revision + "\"}";
}

struct ValidityCase {
    QByteArray json;
    bool valid;
    const char *why;
};

// GoogleTest finds this by argument-dependent lookup and prints the reason for a row instead of a
// dump of its bytes. It has to stay in the same namespace as ValidityCase.
void PrintTo(const ValidityCase &c, std::ostream *os) { *os << c.why; }

class ModelIdentityValidity : public ::testing::TestWithParam<ValidityCase> { };

TEST_P(ModelIdentityValidity, FollowsTheRules)
{
    EXPECT_EQ(identity(GetParam().json).isValid(), GetParam().valid)
        << GetParam().why << ": " << GetParam().json.toStdString();
}

// Rejected rows sit close to accepted ones, so that each rule shows: "o.w_n-er/n.a_m-e" passes
// with single separators, while "own..er/name" fails for two in a row. The schema version is
// compared as a number, which lets 1.0 through but not the text "1" or true. Kinds are
// case-sensitive, digests and revisions must be lower-case hex of exact length, and one surplus
// member, even a null one, makes the object invalid. The escapes in raw strings reach the JSON
// parser untouched and are decoded there.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelIdentityValidity,
    ::testing::Values(
        ValidityCase { hub(R"("owner/name")"), true, "plain" },
        ValidityCase { hub(R"("a/b")"), true, "single letters" },
        ValidityCase { hub(R"("MixedCase/Model-7B")"), true, "mixed case" },
        ValidityCase { hub(R"("o.w_n-er/n.a_m-e")"), true, "single separators" },
        ValidityCase { hub(R"("0rg/9model")"), true, "digits first" },
        ValidityCase { hub(R"("own..er/name")"), false, "two dots" },
        ValidityCase { hub(R"("owner/na--me")"), false, "two hyphens" },
        ValidityCase { hub(R"("owner./name")"), false, "owner ends with dot" },
        ValidityCase { hub(R"("owner/name.")"), false, "name ends with dot" },
        ValidityCase { hub(R"(".owner/name")"), false, "starts with dot" },
        ValidityCase { hub(R"("-owner/name")"), false, "starts with hyphen" },
        ValidityCase { hub(R"("owner/_name")"), false, "starts with underscore" },
        ValidityCase { hub(R"("a/b/c")"), false, "two slashes" },
        ValidityCase { hub(R"("ownername")"), false, "no slash" },
        ValidityCase { hub(R"("/name")"), false, "empty owner" },
        ValidityCase { hub(R"("owner/")"), false, "empty name" },
        ValidityCase { hub(R"("own er/name")"), false, "space" },
        ValidityCase { hub(R"("owner/n\u00e4me")"), false, "non-ASCII" },
        ValidityCase { hub(R"("owner/na+me")"), false, "plus" },
        ValidityCase { hub(R"("owner/name\n")"), false, "trailing line break" },
        ValidityCase { hub(R"(7)"), false, "repository a number" },
        ValidityCase { hub(R"("owner/name")", revision40.toUpper().toUtf8()), false, "upper hex" },
        ValidityCase { hub(R"("owner/name")", revision40.left(39).toUtf8()), false, "39 digits" },
        ValidityCase { hub(R"("owner/name")", revision40.toUtf8() + "0"), false, "41 digits" },
        ValidityCase { hub(R"("owner/name")", revision40.toUtf8() + "\\n"), false, "revision line break" },
        ValidityCase { R"({"schema_version":1.0,"kind":"huggingface","repository":"o/n","revision":")"
                           + revision40.toUtf8() + "\"}",
                       true, "schema 1.0" },
        ValidityCase { R"({"schema_version":"1","kind":"huggingface","repository":"o/n","revision":")"
                           + revision40.toUtf8() + "\"}",
                       false, "schema as text" },
        ValidityCase { R"({"schema_version":2,"kind":"huggingface","repository":"o/n","revision":")"
                           + revision40.toUtf8() + "\"}",
                       false, "schema 2" },
        ValidityCase { R"({"schema_version":true,"kind":"huggingface","repository":"o/n","revision":")"
                           + revision40.toUtf8() + "\"}",
                       false, "schema bool" },
        ValidityCase { R"({"schema_version":1,"kind":"HuggingFace","repository":"o/n","revision":")"
                           + revision40.toUtf8() + "\"}",
                       false, "kind letter case" },
        ValidityCase { R"({"schema_version":1,"repository":"o/n","revision":")" + revision40.toUtf8()
                           + "\"}",
                       false, "no kind" },
        ValidityCase { R"({"schema_version":1,"kind":"huggingface","repository":"o/n","revision":")"
                           + revision40.toUtf8() + R"(","extra":null})",
                       false, "extra member" },
        ValidityCase { R"({"schema_version":1,"kind":"local","content_sha256":")" + sha64.toUtf8()
                           + "\"}",
                       true, "local" },
        ValidityCase { R"({"schema_version":1,"kind":"Local","content_sha256":")" + sha64.toUtf8()
                           + "\"}",
                       false, "local letter case" },
        ValidityCase { R"({"schema_version":1,"kind":"local"})", false, "local without digest" },
        ValidityCase { R"({"schema_version":1,"kind":"local","content_sha256":")" + sha64.toUtf8()
                           + R"(","revision":")" + revision40.toUtf8() + "\"}",
                       false, "local with revision" },
        ValidityCase { R"({"schema_version":1,"kind":"local","content_sha256":")"
                           + sha64.toUpper().toUtf8() + "\"}",
                       false, "local upper hex" },
        ValidityCase { R"({"schema_version":1,"kind":"local","content_sha256":")"
                           + sha64.left(63).toUtf8() + "\"}",
                       false, "local 63 digits" },
        ValidityCase { "{}", false, "empty object" }, ValidityCase { "null", false, "null" },
        ValidityCase { "[1]", false, "array" }));

TEST(ModelIdentity, BuiltHubIdentityIsValidWithItsRepositoryAsSelection)
{
    // The factory takes plain texts and fills in kind and schema_version itself, so a caller
    // supplies just the repository and the revision.
    const ModelIdentity built = ModelIdentity::huggingFace(QStringLiteral("owner/model"), revision40);
    EXPECT_TRUE(built.isValid());
    EXPECT_FALSE(built.isLocal());
    EXPECT_EQ(built.selectionID(), QStringLiteral("owner/model"));
    EXPECT_EQ(built.repository(), QStringLiteral("owner/model"));
    EXPECT_EQ(built.revision(), revision40);
    EXPECT_EQ(built.contentSHA256(), std::nullopt);
    // Compares exact bytes: members come out in alphabetical order without spaces, whatever order
    // they were set in. Code that relies on stable output would notice a change here.
    EXPECT_EQ(built.raw.toJsonBytes(),
              QByteArray(R"({"kind":"huggingface","repository":"owner/model","revision":")")
                  + revision40.toUtf8() + R"(","schema_version":1})");

    // Works on a copy so that the identity checked above stays as it was. The repository and
    // revision are still correct, yet the surplus member alone makes it invalid, and selectionID()
    // gives nothing for an invalid identity.
    ModelIdentity extra = built;
    extra.raw.insert(QStringLiteral("note"), JSONValue(QStringLiteral("x")));
    EXPECT_FALSE(extra.isValid());
    EXPECT_EQ(extra.selectionID(), std::nullopt);
    // Built unchecked: invalid texts still give an identity, just not a valid one.
    EXPECT_FALSE(ModelIdentity::huggingFace(QStringLiteral("bad"), QStringLiteral("x")).isValid());
}

TEST(ModelIdentity, LocalIdentitySelectionAndAccessors)
{
    const ModelIdentity local = identity(
        R"({"kind":"local","schema_version":1,"content_sha256":")" + sha64.toUtf8() + "\"}");
    EXPECT_TRUE(local.isLocal());
    // A local selection is the digest behind a fixed prefix, so it can't be taken for an
    // owner/name repository, which may not contain a colon.
    EXPECT_EQ(local.selectionID(), QStringLiteral("local:sha256:") + sha64);
    EXPECT_EQ(local.repository(), std::nullopt);
    EXPECT_EQ(local.contentSHA256(), sha64);

    // isLocal looks at the kind only.
    EXPECT_TRUE(identity(R"({"kind":"local"})").isLocal());
    // Knowing the kind is not enough for a selection: without a digest the identity is invalid and
    // there is nothing to select by.
    EXPECT_EQ(identity(R"({"kind":"local"})").selectionID(), std::nullopt);
    // The accessors don't convert. A revision of 5 is a number, so it reads as absent rather than
    // as the text "5".
    EXPECT_EQ(identity(R"({"revision":5})").revision(), std::nullopt);
}

TEST(ModelIdentity, EquivalentFormsAreEqualAndHashAlike)
{
    const ModelIdentity first = ModelIdentity::huggingFace(QStringLiteral("o/n"), revision40);
    const ModelIdentity reordered = identity(R"({"revision":")" + revision40.toUtf8()
                                             + R"(","repository":"o/n","kind":"huggingface","schema_version":1.0})");
    // Equality follows the JSON values, not their spelling: member order and 1 against 1.0 make no
    // difference.
    EXPECT_EQ(first, reordered);
    EXPECT_EQ(first.hash(), reordered.hash());
    // The seeded hash has to agree as well, since Qt's hash containers pass a seed of their own to
    // qHash.
    EXPECT_EQ(qHash(first, 7), qHash(reordered, 7));

    // Members the engine may add to invalid identities: normalisation and -0 must not split
    // equal identities into different hash buckets.
    const ModelIdentity composed = identity(R"({"name":"caf\u00e9","n":0})");
    // Here the accented letter is a plain e followed by the combining mark U+0301, where the other
    // text has the single character U+00E9. Both the equality and the hash must treat the two as
    // one.
    const ModelIdentity decomposed = identity(R"({"n":-0,"name":"cafe\u0301"})");
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(composed.hash(), decomposed.hash());

    // Lookup in the set first picks a bucket by hash and then compares, so it finds an equivalent
    // form only if both agree. The last check guards against an equality so loose that another
    // repository would match.
    std::unordered_set<ModelIdentity> set { first, composed };
    EXPECT_TRUE(set.contains(reordered));
    EXPECT_TRUE(set.contains(decomposed));
    EXPECT_FALSE(set.contains(ModelIdentity::huggingFace(QStringLiteral("o/m"), revision40)));
}

TEST(ModelIdentity, CodesAsTheBareObjectAndDecodesAnything)
{
    const ModelIdentity built = ModelIdentity::huggingFace(QStringLiteral("o/n"), revision40);
    EXPECT_EQ(built.toJson(), built.raw);
    // None of these is a usable identity, but decoding accepts them all and keeps the value.
    // Callers therefore have to ask isValid() and can't take a successful decode as proof.
    for (const char *text : { "null", "[1,2]", "\"text\"", "{}" }) {
        const auto decoded = ModelIdentity::fromJson(*JSONValue::fromJsonBytes(text));
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_FALSE(decoded->isValid()) << text;
    }
}

struct Holder {
    ModelIdentity identity;
    std::optional<ModelIdentity> other;

    static std::expected<Holder, CodingError> fromJson(const JSONValue &json)
    {
        // The reads hand back plain members, and a failure surfaces only through finish(), so its
        // result must be the one returned. Braces make the two reads run in the written order.
        codec::ObjectReader r(json);
        Holder holder { r.required<ModelIdentity>(QStringLiteral("identity")),
                        r.optional<ModelIdentity>(QStringLiteral("other")) };
        return r.finish(std::move(holder));
    }
};

TEST(ModelIdentity, InsideARecordARequiredIdentityTakesAnyValueButMustBePresent)
{
    // The same null means two things: the required member keeps it as its raw value, while the
    // optional one becomes absent.
    const auto withNull = codec::decodeBytes<Holder>(QByteArrayView(R"({"identity":null,"other":null})"));
    ASSERT_TRUE(withNull.has_value());
    EXPECT_TRUE(withNull->identity.raw.isNull());
    EXPECT_FALSE(withNull->other.has_value());

    const auto withArray = codec::decodeBytes<Holder>(QByteArrayView(R"({"identity":[1],"other":"x"})"));
    ASSERT_TRUE(withArray.has_value());
    EXPECT_FALSE(withArray->identity.isValid());
    EXPECT_EQ(withArray->other->raw, JSONValue("x"));

    // A required identity may hold any value, but its key has to be there, and an identity under
    // "other" does not stand in for it.
    EXPECT_FALSE(codec::decodeBytes<Holder>(QByteArrayView(R"({"other":{}})")).has_value());
}

} // namespace
