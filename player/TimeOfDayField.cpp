/*
 * Reads, shows and steps a clock time typed as free text. Parse does the reading from left to
 * right: an optional date, hour and minute, optional seconds, then the half of the day, with held_
 * filling in what the text leaves open. Read applies it to the current text, and both Step and
 * leaving the field pass a good result to SetDateTime, which replaces held_ and rewrites the text.
 * Bad text changes neither.
 */
#include "player/TimeOfDayField.h"

#include <QKeyEvent>
#include <cctype>

namespace {

constexpr const char* kTimeExample = "type a time of day such as 9:25:20 AM or 21:25:20";

// Reads up to maxDigits digits at text[*at]; false when there is none.
bool Number(const std::string& text, size_t* at, size_t maxDigits, int* value) {
    size_t n = 0;
    int v = 0;
    // The cast matters because isdigit is undefined for a negative char. The digit limit also
    // keeps v small: with a limit of 2, "925" yields 92 and leaves *at on the 5, where the
    // caller's separator test then fails.
    while (*at + n < text.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(text[*at + n]))) {
        v = v * 10 + (text[*at + n] - '0');
        ++n;
    }
    // On failure *at and *value stay as they were.
    if (n == 0) return false;
    *at += n;
    *value = v;
    return true;
}

void SkipSpaces(const std::string& text, size_t* at) {
    while (*at < text.size() && std::isspace(static_cast<unsigned char>(text[*at]))) ++*at;
}

// "AM", "PM", "A", "P", "a.m.", "p.m.": 0 for AM, 12 for PM, -1 for none;
// false when something else follows the time.
bool HalfOfDay(const std::string& text, size_t at, int* half) {
    std::string rest;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // Dropping dots and spaces wherever they stand makes "P. M." compare as "pm".
        if (c != '.' && !std::isspace(static_cast<unsigned char>(c))) rest += c;
    }
    if (rest.empty()) {
        *half = -1;
    } else if (rest == "am" || rest == "a") {
        *half = 0;
    } else if (rest == "pm" || rest == "p") {
        *half = 12;
    } else {
        return false;
    }
    return true;
}

}  // namespace

TimeOfDayField::TimeOfDayField(QWidget* parent, Shows shows) : QLineEdit(parent), shows_(shows) {
    setAlignment(Qt::AlignRight);
    // Midnight of the first accepted year serves as the held value until SetDateTime is called;
    // the text stays empty meanwhile.
    held_ = QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
}

QString TimeOfDayField::Format(const QDateTime& local, Shows shows) {
    return local.toString(shows == Shows::TimeOnly ? "h:mm:ss AP" : "M/d/yyyy  hh:mm:ss AP");
}

void TimeOfDayField::SetDateTime(const QDateTime& local) {
    held_ = local;
    // Relabels the same clock figures as UTC without converting them, so adding seconds in Step
    // meets no daylight saving jump.
    held_.setTimeSpec(Qt::UTC);
    setText(Format(held_, shows_));
}

// Writes *local only on success and *why only on failure, so a caller's value survives bad text.
bool TimeOfDayField::Parse(const std::string& text, const QDateTime& held, bool takesDate, QDateTime* local,
                           std::string* why) {
    const std::string quoted = "\"" + text + "\"";
    size_t at = 0;
    SkipSpaces(text, &at);
    QDate date = held.date();
    // A date comes first where one is taken: M/D/YYYY.
    if (takesDate && text.find('/') != std::string::npos) {
        int month = 0, day = 0, year = 0;
        // The order inside the condition matters: the length is tested before text[at++] reads the
        // separator and steps past it.
        if (!Number(text, &at, 2, &month) || at >= text.size() || text[at++] != '/' || !Number(text, &at, 2, &day) ||
            at >= text.size() || text[at++] != '/' || !Number(text, &at, 4, &year)) {
            *why = quoted + " is not a date and time: type the date as M/D/YYYY before the time, or the time alone";
            return false;
        }
        date = QDate(year, month, day);
        // QDate rejects days such as 2/30. A year typed as 24 is taken literally as the year 24,
        // and so falls below 1970.
        if (!date.isValid() || year < 1970) {
            *why = quoted + " names no day of the calendar";
            return false;
        }
        SkipSpaces(text, &at);
    }
    int hour = 0, minute = 0, second = 0;
    if (!Number(text, &at, 2, &hour) || at >= text.size() || text[at++] != ':' || !Number(text, &at, 2, &minute)) {
        *why = quoted + " is not a time: " + kTimeExample;
        return false;
    }
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!Number(text, &at, 2, &second)) {
            *why = quoted + " is not a time: " + kTimeExample;
            return false;
        }
    }
    int half = -1;
    if (!HalfOfDay(text, at, &half)) {
        *why = quoted + " is not a time: " + kTimeExample;
        return false;
    }
    if (minute > 59 || second > 59) {
        *why = quoted + " is not a time: minutes and seconds run from 00 to 59";
        return false;
    }
    // Taking the hour modulo 12 turns 12 into 0 before the half is added: 12 AM gives 0, 12 PM
    // gives 12 and 9 PM gives 21. Without a marker the held half is added instead, so "9:25" over
    // a held 14:00 becomes 21:25.
    if (half >= 0) {
        // "00:10 AM" is taken as 12:10 AM, as some clocks write it.
        if (hour > 12 || (hour == 0 && half == 12)) {
            *why = quoted + " is not a time: with AM or PM the hour runs from 1 to 12";
            return false;
        }
        hour = hour % 12 + half;
    } else if (hour > 23) {
        *why = quoted + " is not a time: the hour runs from 0 to 23, or from 1 to 12 with AM or PM";
        return false;
    } else if (hour >= 1 && hour <= 12) {
        // The 12-hour clock's hour, in the half of the day the field held.
        hour = hour % 12 + (held.time().hour() >= 12 ? 12 : 0);
    }
    *local = QDateTime(date, QTime(hour, minute, second), Qt::UTC);
    return true;
}

bool TimeOfDayField::Read(QDateTime* local, std::string* why) const {
    return Parse(text().toStdString(), held_, shows_ == Shows::DateAndTime, local, why);
}

void TimeOfDayField::Step(int direction) {
    QDateTime now;
    std::string why;
    // Text that can't be read is not stepped and stays as typed.
    if (!Read(&now, &why)) return;
    const std::string shown = text().toStdString();
    const size_t cursor = static_cast<size_t>(cursorPosition());
    // The part under the cursor: the date (before the first space of a
    // dated text), then the hour, minute and second between the colons,
    // then AM/PM.
    const size_t timeStart = shows_ == Shows::DateAndTime && shown.find('/') != std::string::npos
                                 ? shown.find_first_of(" \t")
                                 : 0;
    qint64 seconds = 1;
    if (timeStart != std::string::npos && timeStart > 0 && cursor <= timeStart) {
        seconds = 24 * 3600;
    } else {
        // In "9:25:20 AM" the colons are at 1 and 4 and the A at 8, so cursor positions 0 to 1
        // step the hour, 2 to 4 the minute, 5 to 7 the second and 8 onward the half.
        const size_t firstColon = shown.find(':', timeStart == std::string::npos ? 0 : timeStart);
        const size_t secondColon = firstColon == std::string::npos ? firstColon : shown.find(':', firstColon + 1);
        const size_t half = shown.find_first_of("AaPp", secondColon == std::string::npos ? 0 : secondColon);
        if (cursor <= firstColon) {
            seconds = 3600;
        } else if (secondColon == std::string::npos || cursor <= secondColon) {
            seconds = 60;
        } else if (half != std::string::npos && cursor >= half) {
            seconds = 12 * 3600;
        }
    }
    // Carries run through the whole date and time: one second up from 23:59:59 lands on the next
    // day, also in a field that shows only the time.
    SetDateTime(now.addSecs(direction * seconds));
    // Rewriting the text moves the cursor to its end, so it is put back to keep repeated steps on
    // the same part. The limit covers a text that got shorter, as from 10:00:00 to 9:00:00.
    setCursorPosition(static_cast<int>(std::min(cursor, static_cast<size_t>(text().size()))));
}

void TimeOfDayField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Step(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TimeOfDayField::focusOutEvent(QFocusEvent* event) {
    QDateTime read;
    std::string why;
    if (Read(&read, &why)) SetDateTime(read);
    QLineEdit::focusOutEvent(event);
}
