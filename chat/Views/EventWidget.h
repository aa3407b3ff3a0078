#pragma once

// One line of the message list that reports a session event: grey centred text
// between two thin rules. A name that does not fit is cut short; the rest stays whole.

#include <QFont>
#include <QString>
#include <QWidget>

class ElidedNameLabel;

class EventWidget : public QWidget
{
    Q_OBJECT

public:
    // A line without a name.
    EventWidget(const QString& text, const QFont& font, QWidget* parent = nullptr);
    // `pattern` holds "%1" where `name` goes.
    EventWidget(const QString& pattern, const QString& name, const QFont& font, QWidget* parent = nullptr);

private:
    explicit EventWidget(const QFont& font, QWidget* parent);

    ElidedNameLabel* label = nullptr;
};
