// SPDX-License-Identifier: MIT
#include "model/LocaleFormat.h"

#include <QDateTime>

namespace zizarer::LocaleFormat {

QLocale displayLocale() {
    QLocale locale;
    // The "C" locale writes numbers without grouping separators, so it is replaced before any text
    // is made.
    if (locale.language() == QLocale::C) {
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return locale;
}

namespace {

QDateTime localDateTime(diskcore::Date date) {
    // The result is in the local time zone, and fractions of a millisecond are cut off. The input
    // must be finite and fit in 64-bit milliseconds.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0));
}

}  // namespace

std::string grouped(int64_t value) { return displayLocale().toString(static_cast<qlonglong>(value)).toStdString(); }

std::string counted(int64_t value, const std::string& singular, const std::string& plural) {
    // Only exactly 1 takes the singular; 0 and negative values take the plural.
    return grouped(value) + " " + (value == 1 ? singular : plural);
}

std::string abbreviatedDateTime(diskcore::Date date) {
    QLocale locale = displayLocale();
    QDateTime when = localDateTime(date);
    // The pattern fixes the order of month, day and year; the locale supplies just the month's
    // name, and decides the time's form below.
    QString day = locale.toString(when.date(), QStringLiteral("MMM d, yyyy"));
    QString time = locale.toString(when.time(), QLocale::ShortFormat);
    return (day + QStringLiteral(" at ") + time).toStdString();
}

std::string abbreviatedDate(diskcore::Date date) {
    return displayLocale().toString(localDateTime(date).date(), QStringLiteral("MMM d, yyyy")).toStdString();
}

std::string numericDateTime(diskcore::Date date) {
    return displayLocale().toString(localDateTime(date), QLocale::ShortFormat).toStdString();
}

}  // namespace zizarer::LocaleFormat
