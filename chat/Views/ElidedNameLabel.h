#pragma once

// A one-line plain-text label of fixed words around a name, such as "%1 joined the chat".
// The name is shown on one line and set apart in a directional isolate, so that neither
// its line breaks nor its direction marks reach the fixed words. When the whole text is
// wider than the label, the label shows the most of the name that fits, cut short with
// "…", and the fixed words whole: what it shows follows from the name, the font and its
// width alone. It never wraps. Its size hint is that of the whole text, no wider than the
// label can be drawn, so a name that fits is shown exactly as a plain label would show it;
// a layout may still make it as narrow as the fixed words and the ellipsis.
//
// A name is kept and measured only as far as the label could ever show it: its start as
// wide as the narrowest maximum width among the label, its ancestors and the screens, by
// the advances of its own characters, with a few characters more, and more again while all
// that is kept, laid out, still fits that width, but never more characters than that width
// has pixels; no more than a few marks on one character; and no more than a few code units
// for each character that could be shown, or for each of the font's narrowest letters that
// could. Beyond that it is cut short, with "…".

#include <QLabel>
#include <QString>

struct NameLayoutKey;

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
    // After the text or the font changed: keeps the name anew and shows it fitted.
    void showAnew();
    // Keeps the name as far as the label's ancestors now let it be shown.
    void keepAnew();
    // Keeps the name as far as it could be shown; true when that changed what is kept.
    bool keepName();
    // Keeps `start` of the name, and the text that shows it whole.
    void keep(const QString& start);
    // Shows the whole text of the name as kept, forgetting what was measured.
    void showKept();
    void fitWhenShown();
    void fit();
    // The part of the name that fits `room`, measured once for labels alike.
    QString partFor(int room) const;
    // The kept name when its whole text fits `room`, else its longest start that fits with "…".
    QString mostThatFits(int room) const;
    // What the label's measures follow from.
    NameLayoutKey measured() const;
    // `shown` (the name or a part of it) between the fixed words.
    QString composed(const QString& shown) const;
    // The widest the label could ever be shown: no wider than any ancestor, nor the screens.
    int widestShownWidth() const;
    // Characters of the font's narrowest glyph that `pixels` could show, with a margin.
    int charactersOfTheNarrowestIn(int pixels) const;
    // The box of the whole text on one line, measured once for labels alike.
    QSize wholeTextSize() const;
    int textFlags() const;
    // What the label puts around its text: margins and indent.
    QSize spaceAround() const;
    int fixedWidth() const;

    QString before;
    QString name;                  // on one line, whole
    QString kept;                  // the start of `name` that could be shown
    QString keptText;              // `kept`, cut short with "…" when it is not the whole name
    QString after;
    // What the name was last kept for: the room of the label at its widest, and whether it
    // was polished then.
    struct KeptFor
    {
        int room = -1;
        bool polished = false;
        bool operator==(const KeptFor& other) const { return room == other.room && polished == other.polished; }
    };
    KeptFor keptFor;
    mutable qreal narrowest = 0;   // advance of the font's narrowest glyph; 0 until measured
    mutable int fixedWords = -1;   // width of the fixed words; -1 until measured
    mutable int shortest = -1;     // laid-out width of the fixed words around "…"; -1 until measured
};
