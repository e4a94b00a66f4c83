#pragma once

#include <QString>

namespace parvel {

// A path below a folder with exactly one separator between them, as a file URL with an
// appended component gives; below an empty folder the name alone.
[[nodiscard]] QString appendingPathComponent(QString folder, const QString &name);

// The project manifest inside a project folder.
[[nodiscard]] QString projectManifestPath(const QString &projectFolder);

} // namespace parvel
