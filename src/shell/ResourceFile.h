#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace parvel {

// The whole content of a bundle resource found at `path`; nothing when there is no path or
// the file cannot be read to its end. Callers fall back silently.
std::optional<QByteArray> readResourceFile(const std::optional<QString> &path);

} // namespace parvel
