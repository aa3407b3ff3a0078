#pragma once

// The window's heading: one label with the title.

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

class Header : public QWidget
{
    Q_OBJECT

public:
    // `subtitle` is not shown, and the heading is always made without a parent: the
    // header row's layout adopts it.
    Header(const QString& title, const QString& subtitle, const QFont& font, QWidget* parent = nullptr);

private:
    QLabel* titleLabel;
};
