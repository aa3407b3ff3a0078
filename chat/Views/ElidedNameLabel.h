#pragma once

// A one-line plain-text label of fixed words around a name, such as "%1 joined the chat".
// The name is shown on one line and set apart in a directional isolate, so that neither
// its line breaks nor its direction marks reach the fixed words. When the whole text is
// wider than the label, the name is cut short with "…" and the fixed words stay whole.
// Its size hint is that of the whole text, so a name that fits is shown exactly as a
// plain label would show it; a layout may still make it as narrow as the fixed words and
// the ellipsis.
//
// A name is measured only as far as the label could ever show it: no further than the
// narrowest maximum width among the label and its ancestors holds in the font's narrowest
// glyph. Beyond that it is cut short before it is measured at all.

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
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setParts(const QString& newBefore, const QString& newName, const QString& newAfter);
    // Forgets what was measured and shows the whole text, cut to what the label's font and
    // its ancestors' widths could show.
    void showAnew();
    // Cuts the name to what the label could show; true when that changed what it shows.
    bool cutName();
    void showWhole();
    // Cuts the name short while the whole text is wider than the label.
    void showFitting();
    void fitWhenShown();
    // `shown` (the name or a part of it) between the fixed words.
    QString composed(const QString& shown) const;
    // The narrowest maximum width among the label and its ancestors.
    int widestWidth() const;
    // Units of a name that `pixels` could show at most, with a margin.
    int unitsShownIn(int pixels) const;
    // The size hint of one line of `text`, from one measurement.
    QSize lineHint(const QString& text) const;
    int fixedWidth() const;
    // Pixels of the label's width that are not text.
    int marginWidth() const;

    QString before;
    QString name;                    // on one line, whole
    QString shownName;               // `name`, cut to what could be shown and then ending in "…"
    QString after;
    bool elided = false;
    int fittedRoom = -1;             // the text width that the shown text was fitted to
    mutable QSize wholeHint;         // of the whole text; invalid until measured
    mutable int fixedWords = -1;     // width of the fixed words; -1 until measured
};
