#include "catalog/SavedModel.h"

#include "model/JsonCodec.h"

namespace parvel {

QString modelKey(const ModelIdentity &identity)
{
    const QString unknown = QStringLiteral("unknown");
    const QString pin = identity.revision().value_or(identity.contentSHA256().value_or(unknown));
    return identity.selectionID().value_or(unknown) % u'@' % pin;
}

JSONValue SavedModel::toJson() const
{
    codec::ObjectWriter writer;
    writer.write(QStringLiteral("identity"), identity);
    writer.write(QStringLiteral("folder"), folder);
    writer.write(QStringLiteral("license"), license);
    // An identity is a JSON value already and texts always encode.
    return std::move(writer).finish().value_or(JSONValue());
}

std::expected<SavedModel, CodingError> SavedModel::fromJson(const JSONValue &json)
{
    codec::ObjectReader reader(json);
    SavedModel model {
        // Any JSON value is an identity, null included; its validity is the library's concern.
        .identity = reader.required<ModelIdentity>(QStringLiteral("identity")),
        .folder = reader.required<QString>(QStringLiteral("folder")),
        .license = reader.required<QString>(QStringLiteral("license")),
    };
    return reader.finish(std::move(model));
}

} // namespace parvel
