/*
 * Builds the window's heading as a margin-free vertical layout holding one plain-text title label,
 * sized for the primary screen's scale. The subtitle and parent arguments are ignored.
 */
#include "chat/Views/HeaderWidget.h"

#include "chat/Utils.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QLabel>
#include <QVBoxLayout>

Header::Header(const QString& title, const QString&, const QFont& font, QWidget*)
    : QWidget(nullptr)
    , titleLabel(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const double s = primaryScreenScale();
    KT_LOG_DEBUG("Checking scale");

    titleLabel = new QLabel(this);
    titleLabel->setStyleSheet(
        QStringLiteral("color: #151617; line-height:19px; font-size: %1px;").arg(scaledPixels(16, s)));
    // Plain text, so a title is shown as it stands and never read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    titleLabel->setFont(font);
    layout->addWidget(titleLabel);
}
