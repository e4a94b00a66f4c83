#pragma once

#include <QWidget>

#include <array>
#include <memory>

class QLabel;

namespace parvel {

class ElidedLabel;
class RefreshScheduler;
class WorkspaceStore;

// The dark evidence column beside the stage pages: what the shown project has recorded so far
// (up to five rows) and, at its foot, the package status with the next thing to do. No
// controls. Built once; `setStore` points it at another project; refreshed in place once per
// event-loop turn when the store changes. Accessibility identifier "evidence-rail".
class ParvelEvidenceRail : public QWidget {
    Q_OBJECT
public:
    explicit ParvelEvidenceRail(std::shared_ptr<WorkspaceStore> store, QWidget *parent = nullptr);
    ~ParvelEvidenceRail() override;

    void setStore(std::shared_ptr<WorkspaceStore> store);
    const std::shared_ptr<WorkspaceStore> &store() const { return m_store; }
    void flush();

    QSize sizeHint() const override { return { 244, 600 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    struct Row {
        QWidget *box = nullptr;
        QLabel *title = nullptr;
        ElidedLabel *value = nullptr;
    };

    std::shared_ptr<WorkspaceStore> m_store;
    QMetaObject::Connection m_connection;
    RefreshScheduler *m_scheduler = nullptr;
    std::array<Row, 5> m_rows;
    QWidget *m_package = nullptr;
    QLabel *m_packageHeading = nullptr;
    QLabel *m_packageTitle = nullptr;
    QLabel *m_packageDetail = nullptr;
};

} // namespace parvel
