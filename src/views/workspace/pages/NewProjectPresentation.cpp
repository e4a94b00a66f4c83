#include "views/workspace/pages/NewProjectPresentation.h"

#include "workspace/WorkspaceStore.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace parvel::NewProjectPresentation {

QString initialName() { return u"My Model"_s; }

bool canChooseLocation(const QString &name)
{
    // The folder name does not depend on the parent; "/" only stands in for it.
    return WorkspaceStore::projectDirectory(QUrl::fromLocalFile(u"/"_s), name).has_value();
}

} // namespace parvel::NewProjectPresentation
