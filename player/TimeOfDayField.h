#pragma once
#include <QDateTime>
#include <QLineEdit>
#include <string>

// A local time of day that the user types or steps, in place of a date and
// time picker whose sections take typing only one section at a time.
//
// The field holds a local date and time (a QDateTime whose UTC fields are
// the local clock's) and shows it as "h:mm:ss AP" (TimeOnly) or
// "M/d/yyyy  hh:mm:ss AP" (DateAndTime). Whatever is typed stays in the
// field as typed until it is read: Read takes "9:25:20", "9:25:20 PM",
// "21:25:20", "9:25" (second 0), with "AM"/"PM", "A"/"P" in either case, and,
// in a DateAndTime field, a leading "M/D/YYYY". A time without AM or PM
// whose hour is 1 to 12 keeps the half of the day the field held; 0 and 13
// to 23 are the 24-hour clock. A date not typed is the date held. Up and
// Down step the hour, minute or second under the cursor (the day in the
// date part; AM/PM by twelve hours). Leaving the field shows a good text
// in the field's own form, so the user sees how it was read.
class TimeOfDayField : public QLineEdit {
public:
    enum class Shows { TimeOnly, DateAndTime };
    TimeOfDayField(QWidget* parent, Shows shows);

    void SetDateTime(const QDateTime& local);
    // What the field held last: set, stepped, or read from good text.
    const QDateTime& Held() const { return held_; }
    // The text as a local date and time; false with *why saying what is
    // wrong (the text stays as typed).
    bool Read(QDateTime* local, std::string* why) const;

    // The reading of one text against the date and time held.
    static bool Parse(const std::string& text, const QDateTime& held, bool takesDate, QDateTime* local,
                      std::string* why);
    static QString Format(const QDateTime& local, Shows shows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Step(int direction);

    const Shows shows_;
    QDateTime held_;
};
