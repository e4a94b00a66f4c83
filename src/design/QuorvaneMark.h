#pragma once

#include <QPixmap>
#include <QWidget>

namespace parvel {

// The product mark, drawn in its own colours (never tinted) in a square of `size` px.
class QuorvaneMark : public QWidget {
    Q_OBJECT
public:
    explicit QuorvaneMark(int size, QWidget *parent = nullptr);

    int markSize() const { return m_size; }
    // The mark as a square pixmap (About panel, window icon).
    static QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);
    // The application's icon, drawn from the same artwork.
    static QIcon applicationIcon();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

} // namespace parvel
