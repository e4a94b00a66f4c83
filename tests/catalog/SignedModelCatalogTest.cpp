/*
 * Checks that SignedModelCatalog::verify accepts a correctly signed model list and refuses
 * altered, malformed or oversized ones with the expected error. Each verification test generates
 * its own keys, wraps a payload and its signature as base64 text in a JSON envelope, and passes
 * the bytes to verify() with a public key, version and build. In the table-driven test outcomeOf()
 * reduces the result to one Outcome for comparison. The remaining tests cover key length, both
 * size limits and the sentences shown to the user.
 */
#include "CatalogTestSupport.h"
#include "catalog/ModelCatalog.h"

#include <functional>
#include <utility>
#include <gtest/gtest.h>

using namespace parvel;
using parvel::testing::envelopeJson;
using parvel::testing::kBuild;
using parvel::testing::kVersion;
using parvel::testing::sampleCatalog;
using parvel::testing::SigningKeys;

namespace {

// `other` stands for every failure verification must never give, so none of them can pass
// for an expected outcome.
enum class Outcome { verified, decodingError, tooLarge, signature, incompatible, invalid, other };

Outcome outcomeOf(const std::expected<ModelCatalog, ModelCatalogFailure> &result)
{
    if (result)
        return Outcome::verified;
    // Decoding errors are a separate alternative of the failure variant and are picked out first;
    // catalogError() then gives a value only for the list's own errors.
    if (std::holds_alternative<CodingError>(result.error()))
        return Outcome::decodingError;
    const std::optional<ModelCatalogError> own = catalogError(result.error());
    if (!own)
        return Outcome::other;
    switch (*own) {
    case ModelCatalogError::tooLarge:
        return Outcome::tooLarge;
    case ModelCatalogError::signature:
        return Outcome::signature;
    case ModelCatalogError::incompatible:
        return Outcome::incompatible;
    case ModelCatalogError::invalid:
        return Outcome::invalid;
    // Takes in rollback and unavailable, which concern fetching a list and not checking an
    // envelope. Either would fail the test as `other`.
    default:
        return Outcome::other;
    }
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

struct EnvelopeCase {
    const char *name;
    // Builds the envelope bytes from the test's keys and a good payload.
    std::function<QByteArray(const SigningKeys &, const QByteArray &)> envelope;
    Outcome expected;
    // Defaults to false so that a case may leave it out; only EmptyPublicKey sets it.
    bool useEmptyKey = false;
};

class EnvelopeVerification : public ::testing::TestWithParam<EnvelopeCase> { };

TEST_P(EnvelopeVerification, VerifiesOrRefusesWithItsError)
{
    const SigningKeys keys = SigningKeys::generate();
    const QByteArray payload = sampleCatalog().toJsonBytes();
    // The envelope is still signed with the real keys; only the key handed to verify() is emptied.
    const QByteArray key = GetParam().useEmptyKey ? QByteArray() : keys.publicKey;
    const auto result
        = SignedModelCatalog::verify(GetParam().envelope(keys, payload), key, kVersion, kBuild);
    EXPECT_EQ(outcomeOf(result), GetParam().expected);
    if (!result) {
        // The list's own errors read as their sentence; decoding errors as the download one.
        const std::optional<ModelCatalogError> own = catalogError(result.error());
        // A decoding error has no ModelCatalogError of its own, so value_or() falls back to the
        // one whose sentence speaks of the download.
        EXPECT_EQ(userSentence(result.error()),
            errorDescription(own.value_or(ModelCatalogError::unavailable)));
    } else {
        // A second call to sampleCatalog() serves as the expected value, so that function must
        // return an equal list every time.
        EXPECT_EQ(*result, sampleCatalog());
    }
}

QByteArray withSignature(const SigningKeys &k, const QByteArray &payload,
    const std::function<QByteArray(QByteArray)> &changeSignature)
{
    // The change is made to the raw signature before it is encoded. The base64 text therefore
    // stays well formed and the payload untouched, leaving the signature's own bytes as the only
    // thing wrong.
    return envelopeJson(base64(payload), base64(changeSignature(k.sign(payload))));
}

// Apart from the cases about signatures and keys, the payload is properly signed, so each refusal
// comes from the one thing its case changes.
const EnvelopeCase kEnvelopeCases[] = {
    { "Good", [](const SigningKeys &k, const QByteArray &p) { return k.envelope(p); },
        Outcome::verified },
    { "NotJson", [](const SigningKeys &, const QByteArray &) { return QByteArray("not json"); },
        Outcome::decodingError },
    { "MissingSignatureMember",
        [](const SigningKeys &, const QByteArray &p) {
            return QByteArray(QByteArray("{\"payload\":\"") + p.toBase64() + "\"}");
        },
        Outcome::decodingError },
    { "PayloadAsNumber",
        [](const SigningKeys &, const QByteArray &) {
            return QByteArray("{\"payload\":1,\"signature\":\"\"}");
        },
        Outcome::decodingError },
    { "SignedPayloadThatIsNoList",
        [](const SigningKeys &k, const QByteArray &) { return k.envelope("{\"schema\":1}"); },
        Outcome::decodingError },
    { "PayloadWithLineBreak",
        [](const SigningKeys &k, const QByteArray &p) {
            QString text = base64(p);
            // Position 8 lies between two groups of four base64 characters. The signature still
            // matches the decoded bytes, so a decoder that skips line breaks would wrongly let
            // this verify.
            text.insert(8, u'\n');
            return envelopeJson(text, base64(k.sign(p)));
        },
        Outcome::signature },
    { "PayloadWithSpace",
        [](const SigningKeys &k, const QByteArray &p) {
            return envelopeJson(base64(p) + u' ', base64(k.sign(p)));
        },
        Outcome::signature },
    { "PayloadWithoutPadding",
        [](const SigningKeys &k, const QByteArray &) {
            // Base64 ends in "=" only when the byte count is not a multiple of three. The length
            // of the list plus these two spaces must meet that condition, or the loop below strips
            // nothing and the envelope is a good one. The spaces leave the JSON valid.
            const QByteArray payload = sampleCatalog().toJsonBytes() + "  ";
            QString text = base64(payload);
            while (text.endsWith(u'='))
                text.chop(1);
            return envelopeJson(text, base64(k.sign(payload)));
        },
        Outcome::signature },
    { "UrlSafeAlphabet",
        [](const SigningKeys &k, const QByteArray &p) {
            // These leading bytes encode as "++++", so the text really holds "-" in place of "+".
            const QByteArray payload = QByteArray("\xfb\xef\xbe") + p;
            QString text = base64(payload);
            // The three leading bytes fill exactly one group of four characters, so the swap is
            // sure to alter the text, whatever the list itself encodes to.
            text.replace(u'+', u'-').replace(u'/', u'_');
            // The signature covers the bytes with their prefix. A decoder that took this alphabet
            // would get past the signature and fail on the JSON instead, giving decodingError, so
            // the expected outcome tells the two apart.
            return envelopeJson(text, base64(k.sign(payload)));
        },
        Outcome::signature },
    { "PayloadWithHighBytes",
        [](const SigningKeys &k, const QByteArray &p) {
            // These leading bytes encode as "////"; "é" is two bytes above 0x7F in UTF-8, which
            // a lax decoder would take for "//" and still verify.
            const QByteArray payload = QByteArray("\xff\xff\xff") + p;
            QString text = base64(payload);
            // Two characters make way for one that takes two bytes in UTF-8, so the byte length is
            // unchanged and cannot be the reason for the refusal.
            text.replace(0, 2, QStringLiteral("\u00e9"));
            return envelopeJson(text, base64(k.sign(payload)));
        },
        Outcome::signature },
    { "SignatureOf63",
        [](const SigningKeys &k, const QByteArray &p) {
            return withSignature(k, p, [](QByteArray s) { return s.left(63); });
        },
        Outcome::signature },
    { "SignatureOf65",
        [](const SigningKeys &k, const QByteArray &p) {
            // The good signature is still there in front of the extra byte, so a check that read
            // only the first 64 bytes would accept it.
            return withSignature(k, p, [](QByteArray s) { return QByteArray(s + 'x'); });
        },
        Outcome::signature },
    { "SignatureWithLineBreak",
        [](const SigningKeys &k, const QByteArray &p) {
            QString text = base64(k.sign(p));
            // The line break sits after the first group of four. The signature text has to be
            // decoded as strictly as the payload text.
            text.insert(4, u'\n');
            return envelopeJson(base64(p), text);
        },
        Outcome::signature },
    { "FlippedSignatureBit",
        [](const SigningKeys &k, const QByteArray &p) {
            return withSignature(k, p, [](QByteArray s) {
                // Flips the lowest bit of one byte and keeps the length, so the signature check
                // itself must notice. The cast is there because ^ works on int.
                s[10] = static_cast<char>(s[10] ^ 0x01);
                return s;
            });
        },
        Outcome::signature },
    { "PayloadChangedAfterSigning",
        [](const SigningKeys &k, const QByteArray &p) {
            // Same list, other bytes: the signature covers the exact bytes, not the meaning.
            return envelopeJson(base64(p + ' '), base64(k.sign(p)));
        },
        Outcome::signature },
    { "SignedByAnotherKey",
        [](const SigningKeys &, const QByteArray &p) {
            // This envelope is consistent in itself, but verify() receives the public key of the
            // pair generated in the test body.
            return SigningKeys::generate().envelope(p);
        },
        Outcome::signature },
    { "EmptyPublicKey", [](const SigningKeys &k, const QByteArray &p) { return k.envelope(p); },
        Outcome::signature, true },
    { "SignedListForAnotherBuild",
        [](const SigningKeys &k, const QByteArray &) {
            // The list is changed before it is signed, so the signature holds and the refusal
            // comes from the build. This relies on kBuild not being "2".
            ModelCatalog other = sampleCatalog();
            other.appBuild = QStringLiteral("2");
            return k.envelope(other.toJsonBytes());
        },
        Outcome::incompatible },
    { "SignedListWithBadEntry",
        [](const SigningKeys &k, const QByteArray &) {
            ModelCatalog other = sampleCatalog();
            // Signed after the change as well: a valid signature does not excuse a malformed
            // entry. The sample list must hold at least one model for front() to be valid.
            other.models.front().revision = QStringLiteral("ABC");
            return k.envelope(other.toJsonBytes());
        },
        Outcome::invalid },
};

INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeVerification, ::testing::ValuesIn(kEnvelopeCases),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(EnvelopeVerification, KeyOfWrongLengthFailsWithSignature)
{
    const SigningKeys keys = SigningKeys::generate();
    const QByteArray envelope = keys.envelope(sampleCatalog().toJsonBytes());
    // One byte too short and one too long; the longer key still begins with the whole good key.
    // Both must give the signature error and no error of their own.
    for (const QByteArray &key : { keys.publicKey.left(31), QByteArray(keys.publicKey + 'x') }) {
        const auto result = SignedModelCatalog::verify(envelope, key, kVersion, kBuild);
        // Has to stop the test, because reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(catalogError(result.error()), ModelCatalogError::signature);
    }
}

// Pads the envelope with white space after its JSON object to exactly `size` bytes.
QByteArray paddedTo(QByteArray envelope, qsizetype size)
{
    // White space after the object is legal JSON, so the envelope stays good. The size must not be
    // below the envelope's own length, or nothing is added.
    envelope.append(QByteArray(size - envelope.size(), ' '));
    return envelope;
}

TEST(EnvelopeLimits, EnvelopeOfTheLimitIsReadAndOneByteMoreIsTooLarge)
{
    const SigningKeys keys = SigningKeys::generate();
    const QByteArray envelope = keys.envelope(sampleCatalog().toJsonBytes());

    const auto atLimit
        = SignedModelCatalog::verify(paddedTo(envelope, SignedModelCatalog::maximumEnvelopeBytes),
            keys.publicKey, kVersion, kBuild);
    EXPECT_TRUE(atLimit.has_value());

    // Still a correctly signed envelope, so one byte of length is all that separates it from the
    // accepted one.
    const auto overLimit = SignedModelCatalog::verify(
        paddedTo(envelope, SignedModelCatalog::maximumEnvelopeBytes + 1), keys.publicKey, kVersion,
        kBuild);
    ASSERT_FALSE(overLimit.has_value());
    EXPECT_EQ(catalogError(overLimit.error()), ModelCatalogError::tooLarge);

    // Too large is decided before anything is decoded.
    const auto garbage
        = SignedModelCatalog::verify(QByteArray(SignedModelCatalog::maximumEnvelopeBytes + 1, 'x'),
            keys.publicKey, kVersion, kBuild);
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(catalogError(garbage.error()), ModelCatalogError::tooLarge);
}

TEST(EnvelopeLimits, PayloadOfTheLimitVerifiesAndOneByteMoreFailsTheSignature)
{
    const SigningKeys keys = SigningKeys::generate();
    const QByteArray list = sampleCatalog().toJsonBytes();
    // The padding becomes part of the payload and is signed with it, unlike paddedTo(), which adds
    // white space outside the signed part.
    const auto padded
        = [&](qsizetype size) { return QByteArray(list + QByteArray(size - list.size(), ' ')); };

    const auto atLimit
        = SignedModelCatalog::verify(keys.envelope(padded(SignedModelCatalog::maximumPayloadBytes)),
            keys.publicKey, kVersion, kBuild);
    EXPECT_TRUE(atLimit.has_value());

    // An oversized payload is reported as a signature failure, not as tooLarge. Base64 turns three
    // bytes into four characters, so the envelope limit must leave room for this payload, or the
    // envelope check would answer first.
    const auto overLimit = SignedModelCatalog::verify(
        keys.envelope(padded(SignedModelCatalog::maximumPayloadBytes + 1)), keys.publicKey,
        kVersion, kBuild);
    ASSERT_FALSE(overLimit.has_value());
    EXPECT_EQ(catalogError(overLimit.error()), ModelCatalogError::signature);
}

TEST(CatalogErrors, EachCaseCarriesItsSentence)
{
    // Written out as the user must read them.
    const std::pair<ModelCatalogError, QString> sentences[] = {
        { ModelCatalogError::invalid,
            QStringLiteral("The model list is invalid. Your current list is unchanged.") },
        { ModelCatalogError::incompatible,
            QStringLiteral("This model list is not for this Parvel version. Your current list "
                           "is unchanged.") },
        { ModelCatalogError::signature,
            QStringLiteral("The model list's signature could not be verified. Your current "
                           "list is unchanged.") },
        { ModelCatalogError::rollback,
            QStringLiteral("The server returned an older or conflicting model list. Your "
                           "current list is unchanged.") },
        { ModelCatalogError::unavailable,
            QStringLiteral("The model list could not be downloaded. You can keep using your "
                           "current list or add a model manually.") },
        { ModelCatalogError::tooLarge,
            QStringLiteral("The model list exceeded its size limit. Your current list is "
                           "unchanged.") },
    };
    // The order of the table matters below: the download sentence is taken by position, so the
    // entry for `unavailable` must stay at index 4.
    for (const auto &[error, sentence] : sentences)
        EXPECT_EQ(errorDescription(error), sentence);
    // Anything that is not the list's own error reads as the download sentence.
    const QString download = sentences[4].second;
    // A decoding error and a transport error stand for the failures outside ModelCatalogError.
    // Their own details must not reach the user's sentence.
    EXPECT_EQ(userSentence(CodingError { QStringLiteral("x"), {} }), download);
    EXPECT_EQ(userSentence(ModelCatalogTransportError { QNetworkReply::TimeoutError, {} }),
        download);
}

} // namespace
