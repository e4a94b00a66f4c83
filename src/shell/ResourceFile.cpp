/*
 * Reads a file whole, reporting a missing path, a failed open and a failed read alike as nothing.
 */
#include "shell/ResourceFile.h"

#include <QFile>

namespace parvel {

std::optional<QByteArray> readResourceFile(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() cannot signal failure itself; an empty file is still a valid result.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace parvel
