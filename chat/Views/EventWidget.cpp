/*
 * Builds one event line as a horizontal row of a sunken rule, an ElidedNameLabel and a second
 * rule. Both public constructors first delegate to the private one, which makes and styles the
 * label, and only then fill it with whole text or with a pattern and a name.
 */
#include "chat/Views/EventWidget.h"

#include "chat/Utils.h"
#include "chat/Views/ElidedNameLabel.h"
#include "chat/Views/NameLabelStyle.h"
#include "logging/kt_logger.h"

#include <QFrame>
#include <QHBoxLayout>

namespace {

QFrame* newRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    // The style sheet's colour is what the sunken line is drawn in.
    rule->setStyleSheet(QStringLiteral("color: #ccc;"));
    return rule;
}

}  // namespace

EventWidget::EventWidget(const QString& text, const QFont& font, QWidget* parent)
    : EventWidget(font, parent)
{
    label->setFixedText(text);
}

EventWidget::EventWidget(const QString& pattern, const QString& name, const QFont& font, QWidget* parent)
    : EventWidget(font, parent)
{
    label->setNameText(pattern, name);
}

EventWidget::EventWidget(const QFont& font, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(10);
    layout->addWidget(newRule(this));

    // The label is styled for the primary screen's scale before it gets the caller's font.
    label = new ElidedNameLabel(this);
    const double s = primaryScreenScale();
    KT_LOG_DEBUG("Checking scale");
    eventLineStyle(s).applyTo(*label);
    label->setFont(font);
    layout->addWidget(label);

    layout->addWidget(newRule(this));
}
