/*
 * Checks the ranges of a training recipe and converts it to and from JSON. Decoding does not call
 * the range check, so a record that decodes may still be out of range until isValid() is asked.
 */
#include "model/ModelTrainingSettings.h"

#include "model/JsonCodec.h"

using namespace Qt::Literals::StringLiterals;

namespace parvel {

bool ModelTrainingSettings::isValid() const
{
    // Written so that a NaN learning rate fails the first comparison.
    if (!(learningRate > 0 && learningRate <= 0.01))
        return false;
    // Both ends count: 10 and 2000 pass, 9 and 2001 do not.
    if (iterations < 10 || iterations > 2000)
        return false;
    // An unset limit passes, here and in the two checks below. Only a value that is set has a
    // lower bound, and none of the three has an upper one.
    if (trainingSequenceLength && *trainingSequenceLength < 2)
        return false;
    if (generationTokenLimit && *generationTokenLimit < 1)
        return false;
    if (inputTokenLimit && *inputTokenLimit < 1)
        return false;
    return true;
}

std::expected<JSONValue, CodingError> ModelTrainingSettings::toJson() const
{
    codec::ObjectWriter w;
    w.write(u"learningRate"_s, learningRate);
    w.write(u"iterations"_s, iterations);
    w.write(u"trainingSequenceLength"_s, trainingSequenceLength);
    w.write(u"generationTokenLimit"_s, generationTokenLimit);
    w.write(u"inputTokenLimit"_s, inputTokenLimit);
    return std::move(w).finish();
}

std::expected<ModelTrainingSettings, CodingError> ModelTrainingSettings::fromJson(
    const JSONValue &json)
{
    codec::ObjectReader r(json);
    ModelTrainingSettings record {
        .learningRate = r.required<double>(u"learningRate"_s),
        .iterations = r.required<qint64>(u"iterations"_s),
        .trainingSequenceLength = r.optional<qint64>(u"trainingSequenceLength"_s),
        .generationTokenLimit = r.optional<qint64>(u"generationTokenLimit"_s),
        .inputTokenLimit = r.optional<qint64>(u"inputTokenLimit"_s),
    };
    // The reads above yield plain values; whether they all succeeded is told only by the result of
    // this call.
    return r.finish(std::move(record));
}

} // namespace parvel
