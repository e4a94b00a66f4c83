#pragma once

#include <QLabel>

namespace parvel {

// A plain-text label that wraps at words and shows at most `maxLines` lines, the last one cut
// with an ellipsis; the whole text stays its tooltip and its accessible description.
class LineClampedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit LineClampedLabel(int maxLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    // `text` wrapped at words into lines of `width` pixels, at most `maxLines` of them.
    static QString clamped(const QString &text, const QFont &font, int width, int maxLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();

    QString m_fullText;
    int m_maxLines;
};

} // namespace parvel
