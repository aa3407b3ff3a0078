#pragma once

// A one-line plain-text label of fixed words around a name, such as "%1 joined the chat".
// When the whole text is wider than the label, the name is cut short with "…" and the
// fixed words stay whole. Its size hint is that of the whole text, so a name that fits
// is shown exactly as a plain label would show it; a layout may still make it as narrow
// as the fixed words and the ellipsis.

#include <QLabel>
#include <QString>

class ElidedNameLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedNameLabel(QWidget* parent = nullptr);

    // `pattern` holds "%1" where `name` goes; neither is ever read as markup.
    void setNameText(const QString& pattern, const QString& name);
    // A text without a name: shown whole.
    void setFixedText(const QString& text);
    void clearText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setParts(const QString& newBefore, const QString& newName, const QString& newAfter);
    void showWhole();
    // Cuts the name short while the whole text is wider than the label.
    void showFitting();
    void fitWhenPolished();
    // Pixels of the label's width that are not text.
    int marginWidth() const;

    QString before;
    QString name;
    QString after;
    bool elided = false;
    int wholeWidth = 0;              // of the whole text, measured when it was cut short
    mutable int shortestWidth = -1;  // of the fixed words and "…"; -1 until measured
};
