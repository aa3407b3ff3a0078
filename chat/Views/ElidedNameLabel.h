#pragma once

// A one-line plain-text label of fixed words around a name, such as "%1 joined the chat".
// The name is shown on one line and set apart in a directional isolate, so that neither
// its line breaks nor its direction marks reach the fixed words. When the whole text is
// wider than the label, the name is cut short with "…" and the fixed words stay whole.
// It never wraps. Its size hint is that of the whole text, no wider than the label can be
// drawn, so a name that fits is shown exactly as a plain label would show it; a layout may
// still make it as narrow as the fixed words and the ellipsis.
//
// A name is measured only as far as the label could ever show it: no further than the
// narrowest maximum width among the label and its ancestors holds of characters as wide as
// the font's narrowest glyph (marks and joiners, which take no width, not counted). Beyond
// that it is cut short, with "…", before it is measured at all; the whole text and its size
// hint are then those of the cut name.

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
    // The name or a part of it, shown where the text has `room` pixels.
    struct Fit
    {
        int room = -1;
        QString part;
        int width = 0;          // laid out between the fixed words
        bool cutShort = false;  // for the room
    };

    void setParts(const QString& newBefore, const QString& newName, const QString& newAfter);
    // Shows the whole text, cut to what the label could show, and fits it anew.
    void showAnew();
    // Cuts the name again for the widths of the label's ancestors now.
    void cutAnew();
    // Cuts the name to what the label could show; true when that changed what it shows.
    bool cutName();
    // Shows the whole text of the name as cut, forgetting what was measured.
    void showCut();
    void fitWhenShown();
    // Cuts the name short while the whole text is wider than the label.
    void showFitting();
    Fit cutToFit(int room) const;
    void showFit(Fit fit);
    // `shown` (the name or a part of it) between the fixed words.
    QString composed(const QString& shown) const;
    // The narrowest maximum width among the label and its ancestors.
    int widestDrawnWidth() const;
    // Characters that take width of which `pixels` could show at most, with a margin.
    int charactersShownIn(int pixels) const;
    // The box of the whole text on one line, measured once.
    QSize wholeTextSize() const;
    int textFlags() const;
    // What the label puts around its text: margins and indent.
    QSize spaceAround() const;
    int fixedWidth() const;

    QString before;
    QString name;                  // on one line, whole
    QString shownName;             // `name`, cut to what could be shown and then ending in "…"
    QString after;
    Fit fitted;                    // what the label shows; no room until fitted
    Fit earlier;                   // what it showed before
    mutable qreal narrowest = 0;   // advance of the font's narrowest glyph; 0 until measured
    mutable QSize wholeSize;       // of the whole text; invalid until measured
    mutable int fixedWords = -1;   // width of the fixed words; -1 until measured
    mutable int shortest = -1;     // laid-out width of the fixed words around "…"; -1 until measured
};
