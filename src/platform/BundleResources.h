#pragma once

#include <QString>

#include <optional>

namespace parvel {

// The application's bundle: `<share>` is `<exe dir>/../share/quorvane-parvel`, holding
// `resources/` and `Engine/qv-engine`. The info-dictionary values come from the build.
class BundleResources {
public:
    // The bundle beside the running executable.
    static BundleResources forApplication();
    // A bundle rooted at the given share folder (tests, installed copies).
    explicit BundleResources(QString shareDirectory);

    QString shareDirectory() const { return m_share; }
    QString resourcesDirectory() const;

    // The resource `name`.`extension` (no extension when empty) in the resources folder, or
    // in its `subdirectory`; nothing when it is not there. Names are plain file names: one
    // holding a path separator or "..", or naming a folder, gives nothing.
    std::optional<QString> resourcePath(const QString &name, const QString &extension,
                                        const QString &subdirectory = {}) const;

    // Where the engine executable belongs, whether or not it is there.
    QString enginePath() const;
    // The engine when it exists as an executable file.
    std::optional<QString> engineExecutable() const;

    // "CFBundleShortVersionString" and "CFBundleVersion"; nothing for any other key.
    static std::optional<QString> infoValue(const QString &key);
    static QString shortVersion();
    static QString buildVersion();

private:
    QString m_share;
};

} // namespace parvel
