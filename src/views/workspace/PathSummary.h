#pragma once

#include <QWidget>

namespace parvel {

class ElidedLabel;

// A file path as its last component above the full path on one selectable, middle-cut line.
class PathSummary final : public QWidget {
    Q_OBJECT
public:
    explicit PathSummary(const QString &path = {}, QWidget *parent = nullptr);

    void setPath(const QString &path);
    const QString &path() const { return m_path; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    ElidedLabel *m_name;
    ElidedLabel *m_fullPath;
};

} // namespace parvel
