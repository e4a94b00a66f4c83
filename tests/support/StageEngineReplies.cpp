/*
 * Builds fixed replies in memory as nested JSON values, each with its single record inside a
 * `records` array; only the page offset varies with the caller.
 */
#include "support/StageEngineReplies.h"

#include <QString>

using namespace Qt::StringLiterals;

namespace parvel::pagetest {

JSONValue examplePageReply(qint64 offset)
{
    const auto answer = [](const QString &text) {
        return JSONValue(JSONValue::Object {
            { u"text"_s, JSONValue(text) }, { u"truncated"_s, JSONValue(false) } });
    };
    JSONValue::Object record { { u"reference"_s, answer(u"ticket"_s) },
        { u"expected"_s, answer(u"a"_s) }, { u"baseline"_s, answer(u"b"_s) },
        { u"candidate"_s, answer(u"a"_s) } };
    // The offset is echoed unchecked while the total stays 3, so offsets 0, 1 and 2 step through
    // three pages holding the same record.
    return JSONValue(JSONValue::Object {
        { u"records"_s, JSONValue(JSONValue::Array { JSONValue(record) }) },
        { u"offset"_s, JSONValue(double(offset)) }, { u"total"_s, JSONValue(3) } });
}

JSONValue previewReply()
{
    // The text is a string of two braces, not a nested JSON object.
    JSONValue::Object record { { u"split"_s, JSONValue(u"train"_s) }, { u"line"_s, JSONValue(1) },
        { u"text"_s, JSONValue(u"{}"_s) }, { u"truncated"_s, JSONValue(false) } };
    return JSONValue(
        JSONValue::Object { { u"records"_s, JSONValue(JSONValue::Array { JSONValue(record) }) } });
}

} // namespace parvel::pagetest
