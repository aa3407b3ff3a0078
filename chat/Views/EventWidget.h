#pragma once

// One line of the message list that reports a session event: grey centred text
// between two thin rules.

#include <QFont>
#include <QString>
#include <QWidget>

class EventWidget : public QWidget
{
    Q_OBJECT

public:
    EventWidget(const QString& text, const QFont& font, QWidget* parent = nullptr);
};
