#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace parvel {

// A small status word: a 5 px dot and the text, both in the tag's colour, in semibold callout.
// No capsule, background or border.
class ParvelTag : public QWidget {
    Q_OBJECT
public:
    ParvelTag(QString text, QColor color, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    void setText(const QString &text);
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

} // namespace parvel
