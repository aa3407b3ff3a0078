/*
 * Small helpers for the chat window. Primary-screen scale, font loading, timestamps in local
 * display form and in UTC wire form, grapheme-safe cutting of text, and turning plain text with
 * http(s) addresses into HTML links. The time helpers share the private toDisplayTime, which
 * converts to local time and uses a 12-hour format. Every function works on its arguments and the
 * system clock or screen only, and keeps no state between calls.
 */
#include "chat/Utils.h"

#include "logging/kt_logger.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <chrono>

namespace {

// A 12-hour clock with AM/PM, e.g. "03:07 PM".
const QString kDisplayTimeFormat = QStringLiteral("hh:mm AP");
const QString kWireDateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QString toDisplayTime(const QDateTime& dateTime)
{
    return dateTime.toLocalTime().toString(kDisplayTimeFormat);
}

// The address inside an href="...": the plain-text converter leaves '"' alone.
QString attributeEscaped(QString address)
{
    return address.replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

}  // namespace

double primaryScreenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        KT_LOG_DEBUG("Prmary screen not detected!");
        return 1.0;
    }
    // Dividing by kReferenceDpi gives 1.0 on a screen at exactly that logical DPI, and 2.0 at
    // twice it.
    const float dpi = static_cast<float>(screen->logicalDotsPerInch());
    const double scale = static_cast<double>(dpi) / kReferenceDpi;
    KT_LOG_DEBUG("Prmary screen scale: X{}", scale);
    return scale;
}

QFont loadApplicationFont(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font that fails to load gives id -1 and no families, so the default QFont is returned.
    if (families.isEmpty())
        return QFont();
    return QFont(families.first());
}

QString currentDisplayTime()
{
    return toDisplayTime(QDateTime::currentDateTimeUtc());
}

QString currentIsoTimestamp()
{
    using namespace std::chrono;
    // Nanoseconds since the epoch fit in a qint64; the seconds go through QDateTime, and the
    // microseconds are added by hand because the format shows only whole seconds.
    const qint64 now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    const qint64 seconds = now / 1'000'000'000;
    // For example, now = 1'700'000'000'123'456'789 ns gives seconds 1'700'000'000 and micro
    // 123456, so the text ends in ":20.123456Z".
    const qint64 micro = (now / 1'000) % 1'000'000;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(kWireDateTimeFormat)
           + QStringLiteral(".%1Z").arg(micro, 6, 10, QLatin1Char('0'));
}

QString isoToDisplayTime(const QString& iso)
{
    QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // The time as written is taken as UTC, whatever zone the text names.
    dateTime.setTimeSpec(Qt::UTC);
    return toDisplayTime(dateTime);
}

int lastCharacterBoundary(const QString& text, int at)
{
    // Positions at or past the end are clamped to the length, which is always a boundary.
    if (at >= text.size())
        return text.size();
    // Whether a character ends at `at` depends on the text up to the code point there, which
    // may be a surrogate pair.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.constData(), qMin(at + 2, text.size()));
    characters.setPosition(at);
    // When `at` falls inside a cluster (for example between a base letter and its combining
    // accent) the start of that cluster is returned, so cutting there never splits a character.
    return characters.isAtBoundary() ? at : characters.toPreviousBoundary();
}

QString linkifyUrls(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("(https?://[^\\s]+)"));
    // The regular expression runs on the escaped HTML, so a match already has &, < and > escaped;
    // the link text and href both carry that escaped form, e.g. &amp;.
    const QString html = Qt::convertFromPlainText(text, Qt::WhiteSpacePre);

    QString linked;
    int copiedUpTo = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(html);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString url = match.captured(1);
        // The HTML between the previous match and this one is copied unchanged before the anchor
        // is added.
        linked += html.midRef(copiedUpTo, match.capturedStart() - copiedUpTo);
        linked += QStringLiteral("<a href=\"%1\">%2</a>").arg(attributeEscaped(url), url);
        copiedUpTo = match.capturedEnd();
    }
    // The tail after the last match, or the whole HTML when nothing matched.
    linked += html.midRef(copiedUpTo);
    return linked;
}
