/*
 * Builds a synthetic iCalendar feed as text, along with the events a reader should get out of it.
 * generateIcsFeed() hands an empty IcsFeed to a Generator, whose run() draws repeating series
 * first, tops up with single events, shuffles the blocks and writes them between header and
 * footer. EventSpec and When carry the event data: writeBlock() turns them into folded, escaped
 * lines, while When::ms() turns the same values into the expected instants. One seeded Rng feeds
 * the random choices, so adding or moving a draw changes what follows. The Generator's constructor
 * must fill the shared g_zones before zoned times are converted.
 */
#include "IcsFeedGenerator.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace bk::bench {

namespace {

// Lengths in milliseconds, for arithmetic on instants. kDay is a flat 86,400,000 ms and does not
// fit a calendar day with a clock change; code that needs the same wall time on another day goes
// through QDate::addDays instead.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// splitmix64: the same numbers on every compiler and standard library, which std's distributions
// do not promise.
class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    // Steps the state by a fixed constant and scrambles a copy of it, so the sequence depends on
    // the seed alone. The arithmetic relies on unsigned 64-bit wrap-around.
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be above zero, since it is the divisor. The remainder favours low
    // values slightly, which is negligible for small ranges against 64 random bits.
    int below(int n) { return int(next() % quint64(n)); }
    // Both ends are included: between(7, 19) asks below() for 13 values and adds 7. hi must not be
    // less than lo.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the array. Callers also pass braced lists such as {30, 45, 60},
    // whose temporary array lasts only to the end of the full expression, so the result has to be
    // copied at once.
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

private:
    quint64 m_state;
};

// A zone as feeds name it: IANA names from most services, Windows names from Outlook and Exchange,
// each with the definition that service writes into the feed.
struct Zone {
    // Written after TZID= by paramsAndValue(), so it has to match the TZID line inside definition,
    // or the feed's times would refer to a zone it does not define.
    const char *tzid;
    // The name qt is built from. Expected instants come from Qt's data for this zone, so the rules
    // in definition have to describe the same offsets.
    const char *iana;
    const char *definition; // the VTIMEZONE's lines, LF-separated
    // Invalid in the table below until the Generator's constructor fills it in; When::ms() needs
    // it for zoned values.
    QTimeZone qt;
};

// Rows are addressed by index: kZoneWeights holds row numbers and kIanaZones splits the table, so
// adding or moving rows means checking both. The Windows rows reuse the zones of the first four:
// W. Europe Standard Time resolves to Europe/Berlin, like row 0.
Zone g_zones[] = {
    {"Europe/Berlin",
     "Europe/Berlin",
     "TZID:Europe/Berlin\nX-LIC-LOCATION:Europe/"
     "Berlin\nBEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
     "TZNAME:CEST\nDTSTART:19700329T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
     "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nTZNAME:CET\nDTSTART:19701025T030000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD",
     {}},
    {"America/New_York",
     "America/New_York",
     "TZID:America/New_York\nX-LIC-LOCATION:America/New_York\nBEGIN:DAYLIGHT\nTZOFFSETFROM:-0500\n"
     "TZOFFSETTO:-0400\nTZNAME:EDT\nDTSTART:19700308T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n"
     "END:DAYLIGHT\nBEGIN:STANDARD\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nTZNAME:EST\n"
     "DTSTART:19701101T020000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\nEND:STANDARD",
     {}},
    {"America/Los_Angeles",
     "America/Los_Angeles",
     "TZID:America/Los_Angeles\nX-LIC-LOCATION:America/Los_Angeles\nBEGIN:DAYLIGHT\nTZOFFSETFROM:-0800\n"
     "TZOFFSETTO:-0700\nTZNAME:PDT\nDTSTART:19700308T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n"
     "END:DAYLIGHT\nBEGIN:STANDARD\nTZOFFSETFROM:-0700\nTZOFFSETTO:-0800\nTZNAME:PST\n"
     "DTSTART:19701101T020000\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\nEND:STANDARD",
     {}},
    {"Europe/London",
     "Europe/London",
     "TZID:Europe/London\nX-LIC-LOCATION:Europe/"
     "London\nBEGIN:DAYLIGHT\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0100\n"
     "TZNAME:BST\nDTSTART:19700329T010000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
     "BEGIN:STANDARD\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0000\nTZNAME:GMT\nDTSTART:19701025T020000\n"
     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD",
     {}},
    {"Asia/Tokyo",
     "Asia/Tokyo",
     "TZID:Asia/Tokyo\nX-LIC-LOCATION:Asia/Tokyo\nBEGIN:STANDARD\nTZOFFSETFROM:+0900\nTZOFFSETTO:+0900\n"
     "TZNAME:JST\nDTSTART:19700101T000000\nEND:STANDARD",
     {}},
    {"Australia/Sydney",
     "Australia/Sydney",
     "TZID:Australia/Sydney\nX-LIC-LOCATION:Australia/Sydney\nBEGIN:STANDARD\nTZOFFSETFROM:+1100\n"
     "TZOFFSETTO:+1000\nTZNAME:AEST\nDTSTART:19700405T030000\nRRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU\n"
     "END:STANDARD\nBEGIN:DAYLIGHT\nTZOFFSETFROM:+1000\nTZOFFSETTO:+1100\nTZNAME:AEDT\n"
     "DTSTART:19701004T020000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU\nEND:DAYLIGHT",
     {}},
    {"Asia/Kolkata",
     "Asia/Kolkata",
     "TZID:Asia/Kolkata\nX-LIC-LOCATION:Asia/Kolkata\nBEGIN:STANDARD\nTZOFFSETFROM:+0530\nTZOFFSETTO:+0530\n"
     "TZNAME:IST\nDTSTART:19700101T000000\nEND:STANDARD",
     {}},
    {"W. Europe Standard Time",
     "Europe/Berlin",
     "TZID:W. Europe Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T030000\nTZOFFSETFROM:+0200\n"
     "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
     "DTSTART:16010101T020000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
     "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT",
     {}},
    {"Eastern Standard Time",
     "America/New_York",
     "TZID:Eastern Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T020000\nTZOFFSETFROM:-0400\n"
     "TZOFFSETTO:-0500\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
     "DTSTART:16010101T020000\nTZOFFSETFROM:-0500\nTZOFFSETTO:-0400\n"
     "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\nEND:DAYLIGHT",
     {}},
    {"Pacific Standard Time",
     "America/Los_Angeles",
     "TZID:Pacific Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T020000\nTZOFFSETFROM:-0700\n"
     "TZOFFSETTO:-0800\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
     "DTSTART:16010101T020000\nTZOFFSETFROM:-0800\nTZOFFSETTO:-0700\n"
     "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\nEND:DAYLIGHT",
     {}},
    {"GMT Standard Time",
     "Europe/London",
     "TZID:GMT Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\n"
     "TZOFFSETTO:+0000\nRRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\nBEGIN:DAYLIGHT\n"
     "DTSTART:16010101T010000\nTZOFFSETFROM:+0000\nTZOFFSETTO:+0100\n"
     "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT",
     {}},
};
constexpr int kIanaZones = 7; // the first seven; the rest are Outlook's Windows names

// Where the zones of a feed's events come from, weighted roughly as a European company's calendar.
constexpr int kZoneWeights[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 7, 8, 8, 9, 10};

enum class Flavour { Google, Outlook, Apple };

// A DTSTART-like value: in a named zone, in UTC, floating (the reader's own zone) or a whole day.
struct When {
    // zone is read only for Zoned and must then point to a row of g_zones. time is ignored for
    // Date.
    enum Kind { Zoned, Utc, Floating, Date } kind = Utc;
    const Zone *zone = nullptr;
    bool quoted = false; // TZID="..." as some exporters write a name with spaces
    QDate date;
    QTime time;

    // Same kind, zone and wall-clock time on another day. Because the time is kept and not a
    // distance in milliseconds, 09:00 in Berlin stays 09:00 across the autumn clock change,
    // although the instant moves from 07:00 to 08:00 UTC.
    When on(QDate d) const
    {
        When w = *this;
        w.date = d;
        return w;
    }
    // Converts to the instant a reader should arrive at. Floating times and whole days are taken
    // in the machine's local zone, a whole day starting at midnight there, so these values depend
    // on where the program runs.
    qint64 ms() const
    {
        switch (kind) {
        case Zoned:
            return QDateTime(date, time, zone->qt).toMSecsSinceEpoch();
        case Utc:
            return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
        case Floating:
            return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
        case Date:
            return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
        }
        return 0;
    }
};

// Pads with zeros on the left: digits(7, 2) gives 07. A value longer than width is not cut to it.
std::string digits(int value, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

std::string basicDate(QDate d)
{
    return digits(d.year(), 4) + digits(d.month(), 2) + digits(d.day(), 2);
}

std::string basicTime(QTime t)
{
    // The leading T is part of the result, so a date and a time can be joined without a separator.
    return "T" + digits(t.hour(), 2) + digits(t.minute(), 2) + digits(t.second(), 2);
}

std::string utcStamp(qint64 ms)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return basicDate(t.date()) + basicTime(t.time()) + "Z";
}

// The parameters and the value of a date property: ";TZID=Europe/Berlin:20251014T090000".
std::string paramsAndValue(const When &w)
{
    // The result starts with its own separator, a semicolon before parameters or a colon before a
    // bare value, so callers just put a property name in front. The Z suffix alone tells a UTC
    // time from a floating one.
    switch (w.kind) {
    case When::Zoned:
        return std::string(";TZID=") + (w.quoted ? "\"" : "") + w.zone->tzid + (w.quoted ? "\"" : "") + ":" +
               basicDate(w.date) + basicTime(w.time);
    case When::Utc:
        return ":" + basicDate(w.date) + basicTime(w.time) + "Z";
    case When::Floating:
        return ":" + basicDate(w.date) + basicTime(w.time);
    case When::Date:
        return ";VALUE=DATE:" + basicDate(w.date);
    }
    return {};
}

// Escapes a text value as RFC 5545 asks: backslash, comma, semicolon and line breaks.
std::string escapeText(std::string_view text)
{
    // Works byte by byte, which is correct for UTF-8 because the bytes of a multi-byte character
    // are 0x80 or above and cannot equal these ASCII characters. It has to run before folding,
    // whose real line breaks must stay unescaped.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ',':
            out += "\\,";
            break;
        case ';':
            out += "\\;";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Writes content lines folded at 75 octets, never inside a UTF-8 sequence.
class FeedWriter {
public:
    // Keeps a reference to out and buffers nothing itself. out must therefore outlive the writer,
    // and text may be appended to it directly between two calls, as Generator::run() does.
    FeedWriter(std::string &out, bool crlf) : m_out(out), m_eol(crlf ? "\r\n" : "\n") {}

    // Takes one unfolded line without its line break, in valid UTF-8. 200 ASCII bytes come out as
    // pieces of 75, 74 and 51 bytes, the last two behind a space. An empty text still writes the
    // line end.
    void line(std::string_view text)
    {
        size_t pos = 0;
        size_t limit = 75;
        while (text.size() - pos > limit) {
            // cut is below text.size() here, so the byte can be read. Bytes of the form 10xxxxxx
            // continue a character; stepping back to the first byte that is not one moves the
            // whole character to the next piece. Valid UTF-8 needs at most three steps, so pos
            // keeps moving forward.
            size_t cut = pos + limit;
            while (cut > pos && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            m_out.append(text.substr(pos, cut - pos));
            m_out.append(m_eol);
            m_out.push_back(' ');
            pos = cut;
            limit = 74; // the leading space counts
        }
        m_out.append(text.substr(pos));
        m_out.append(m_eol);
    }
    // Splits at LF and gives each line the feed's own line end through line(), so zone definitions
    // follow the crlf option. The last line needs no LF, and a final LF adds no empty line.
    void lines(std::string_view block)
    {
        while (!block.empty()) {
            const size_t nl = block.find('\n');
            line(block.substr(0, nl));
            block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
        }
    }

private:
    std::string &m_out;
    const char *m_eol;
};

// The letters outside ASCII take two bytes in UTF-8, so a name can put a character right across a
// folding point in FeedWriter.
const char *const kFirstNames[] = {"Anna",  "Ben",    "Chloé", "David", "Emma",   "Felix",  "Grace",  "Hiro",
                                   "Ines",  "Jonas",  "Kavya", "Lukas", "María",  "Noah",   "Olivia", "Paul",
                                   "Quinn", "Rosa",   "Sven",  "Tomás", "Uma",    "Victor", "Wen",    "Yusuf",
                                   "Zoë",   "Łukasz", "Søren", "Ayşe",  "Mehmet", "Priya"};
const char *const kLastNames[] = {"Müller",    "Smith", "García",   "Nguyen", "Tanaka", "Okafor",
                                  "Johansson", "Rossi", "Kowalski", "Dubois", "Patel",  "O'Brien",
                                  "Schmidt",   "Silva", "Kim",      "Novák",  "Yılmaz", "Fischer"};
const char *const kDomains[] = {"example.com", "example.org", "corp.example.net", "mail.example.de"};
const char *const kTopics[] = {"checkout flow",  "onboarding",         "search ranking", "billing migration",
                               "data retention", "mobile release 4.2", "pricing page",   "the Q3 roadmap"};
const char *const kCompanies[] = {"Acme GmbH",     "Globex Corp.", "Initech",
                                  "Umbrella Ltd.", "Hooli",        "Vandelay Industries"};
const char *const kCities[] = {"Berlin", "New York", "Tōkyō", "São Paulo", "Zürich", "Sydney", "Kraków"};
// The commas, semicolons and backslash have to come back unescaped in a reader's result: the
// hall's name has one backslash in the expected event and two in the feed.
const char *const kLocations[] = {
    "Room 4.12, Building B, Torstraße 1, 10119 Berlin",
    "https://meet.google.com/kqz-xwpv-rta",
    "Microsoft Teams Meeting",
    "Conf Room Oak (12); 3rd floor",
    "Café Zimt, Oranienstraße 5",
    "Zoom",
    "HQ \\ Main hall",
    "東京オフィス 会議室A",
    "1600 Amphitheatre Pkwy, Mountain View, CA 94043, USA",
};
const char *const kSentences[] = {
    "Please review the attached notes before the meeting, and bring your questions.",
    "Agenda: status of open items; risks, blockers and next steps; any other business.",
    "We will walk through the numbers for last quarter, then agree on targets for the next one.",
    "If you cannot attend, reply with a delegate; the recording will be shared afterwards.",
    "Dial-in: +49 30 1234 5678, PIN 246 813 579#; or join from the browser.",
    "Bitte die Unterlagen vorab lesen, danke!",
    "Reminder: cameras on, if you can; the whiteboard is at https://miro.example.com/app/board/uXjVKq=/",
    "Notes from last time are in the shared folder (Team > Meetings > 2025).",
    "Outcome we want: a decision on scope, owners for each workstream, and a date for the review.",
    "Lunch will be provided; let Rosa know about dietary needs by Tuesday.",
};

std::string personName(Rng &rng)
{
    return std::string(rng.pick(kFirstNames)) + " " + rng.pick(kLastNames);
}

// Builds an ASCII address: the space turns into a dot, letters are lowered, and the apostrophe and
// bytes of 0x80 or more are left out. Łukasz becomes ukasz and O'Brien becomes obrien.
std::string mailOf(const std::string &name, Rng &rng)
{
    std::string mail;
    for (char c : name) {
        if (c == ' ')
            mail += '.';
        else if (static_cast<unsigned char>(c) < 0x80 && c != '\'')
            mail += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return mail + "@" + rng.pick(kDomains);
}

// Returns unescaped text, some of it with commas, semicolons, a backslash or a dash outside ASCII.
// The same string goes to the expected events as it is and to the feed through escapeText().
std::string summaryText(Rng &rng)
{
    switch (rng.below(14)) {
    case 0:
        return "Weekly team sync";
    case 1:
        return "1:1 " + std::string(rng.pick(kFirstNames)) + " / " + rng.pick(kFirstNames);
    case 2:
        return "Sprint planning";
    case 3:
        return "Sprint review, retro";
    case 4:
        return std::string("Design review: ") + rng.pick(kTopics);
    case 5:
        return std::string("Customer call – ") + rng.pick(kCompanies);
    case 6:
        return "Interview: Senior Engineer (" + personName(rng) + ")";
    case 7:
        return std::string("Lunch with ") + rng.pick(kFirstNames);
    case 8:
        return "Budget Q" + std::to_string(rng.between(1, 4)) + ", forecast; headcount";
    case 9:
        return "All hands";
    case 10:
        return std::string("Flight to ") + rng.pick(kCities);
    case 11:
        return "Office hours \\ open Q&A";
    case 12:
        return std::string("Workshop: ") + rng.pick(kTopics) + " – day " + std::to_string(rng.between(1, 3));
    default:
        return std::string("Standup ") + rng.pick(kFirstNames) + "'s team";
    }
}

// What services put in DESCRIPTION: conference details, then the organiser's own text.
std::string descriptionText(Rng &rng)
{
    // Two draws in seven start with conference details, the rest with nothing. The number of
    // sentences may be zero too, so the whole text can be empty, and writeBlock() then writes a
    // DESCRIPTION with no value. Line breaks are real ones here; escapeText() encodes them later.
    std::string text;
    switch (rng.below(7)) {
    case 0:
        text = "Join Zoom Meeting\nhttps://us02web.zoom.us/j/8" + std::to_string(rng.next() % 1000000000) +
               "?pwd=dXJrbGk0eWZBa0tSN2t3\n\nMeeting ID: 8" + std::to_string(rng.between(10, 99)) + " " +
               std::to_string(rng.between(1000, 9999)) + " " + std::to_string(rng.between(1000, 9999)) +
               "\nPasscode: " + std::to_string(rng.between(100000, 999999)) + "\n\n";
        break;
    case 1:
        text = "-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-\n"
               "Join with Google Meet: https://meet.google.com/kqz-xwpv-rta\nOr dial: (DE) +49 40 8081 6" +
               std::to_string(rng.between(100, 999)) +
               " PIN: " + std::to_string(rng.between(100000000, 999999999)) +
               "#\n\nLearn more about Meet at: https://support.google.com/a/users/answer/9282720\n"
               "-::~:~::~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~:~::~:~::-\n";
        break;
    default:
        break;
    }
    const int sentences = rng.between(0, 2);
    for (int i = 0; i < sentences; ++i)
        text += std::string(rng.pick(kSentences)) + (rng.chance(30) ? "\n" : " ");
    return text;
}

std::string hex(Rng &rng, int length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i)
        out += kHex[rng.below(16)];
    return out;
}

// The digits are independent draws, so UIDs are distinct by chance and not by a check. A series
// draws one UID and its overrides reuse it.
std::string uidFor(Flavour flavour, Rng &rng)
{
    switch (flavour) {
    case Flavour::Google:
        return hex(rng, 26) + "@google.com";
    case Flavour::Outlook:
        return "040000008200E00074C5B7101A82E00800000000" + hex(rng, 32);
    case Flavour::Apple: {
        // 32 digits cut into groups of 8, 4, 4, 4 and 12; the last group is what remains from
        // position 20.
        std::string u = hex(rng, 32);
        for (char &c : u)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return u.substr(0, 8) + "-" + u.substr(8, 4) + "-" + u.substr(12, 4) + "-" + u.substr(16, 4) + "-" +
               u.substr(20);
    }
    }
    return {};
}

// Everything one VEVENT block says; the rest (attendees, stamps, alarms) is filler drawn per block.
struct EventSpec {
    Flavour flavour = Flavour::Google;
    std::string uid;
    When start;
    // At most one of end and durationMinutes is set. With neither, plainBlock() expects the event
    // to last an hour. A series has to set end, because seriesBlocks() reads it without checking.
    std::optional<When> end;               // DTEND
    std::optional<qint64> durationMinutes; // DURATION instead of DTEND
    // Filled for the master of a series, empty for single events and overrides.
    std::vector<std::string> recurrence;   // RRULE and EXDATE lines
    // The start the instance had in the series, in the same form as the master's DTSTART; start
    // holds the place it was moved to.
    std::optional<When> recurrenceId;
    std::string summary;  // unescaped
    std::string location; // unescaped; empty for none
    bool cancelled = false;
};

class Generator {
public:
    // The initialisers depend on the order in which the members are declared: m_nowDate and the
    // window limits read m_now. The feed has to outlive the Generator, which keeps references to
    // it and to its text.
    Generator(const IcsFeedOptions &options, IcsFeed &feed)
        : m_rng(options.seed), m_now(options.nowMs), m_nowDate(QDateTime::fromMSecsSinceEpoch(m_now).date()),
          m_windowLo(m_now - kDay), m_yearEndsFrom(m_now + 365 * kDay - 2 * kHour),
          m_yearEndsBy(m_now + 366 * kDay + 2 * kHour), m_feed(feed), m_crlf(options.crlf),
          m_writer(feed.text, options.crlf)
    {
        // g_zones is shared between Generators, so zones that an earlier one made valid are kept
        // and not looked up again.
        for (Zone &zone : g_zones) {
            if (!zone.qt.isValid())
                zone.qt = QTimeZone(zone.iana);
        }
    }

    void run(int events)
    {
        // A tenth of the events are series, and at least one if any events are wanted: 250 gives
        // 25, 5 gives 1, 0 gives none.
        const int masters = std::max(events / 10, events > 0 ? 1 : 0);
        // One entry per series or single event. A series is one entry together with its overrides,
        // so the shuffle below moves them as a whole and keeps the order chosen in seriesBlocks().
        std::vector<std::string> blocks;
        for (int i = 0; i < masters; ++i)
            blocks.push_back(seriesBlocks());
        // m_blocks counts VEVENT blocks, and a series takes one to three of them, so single events
        // fill up what is left. With one or two events wanted a series can overshoot, which is why
        // vevents takes the counted number and not the argument.
        while (m_blocks < events)
            blocks.push_back(plainBlock());
        m_feed.repeating = masters;
        m_feed.vevents = m_blocks;

        // Services write events in no particular order; mix the series among the single events.
        for (size_t i = blocks.size(); i > 1; --i)
            std::swap(blocks[i - 1], blocks[size_t(m_rng.below(int(i)))]);

        m_writer.line("BEGIN:VCALENDAR");
        m_writer.line("PRODID:-//Burrowkin//Benchmark feed//EN");
        m_writer.line("VERSION:2.0");
        m_writer.line("CALSCALE:GREGORIAN");
        m_writer.line("METHOD:PUBLISH");
        m_writer.line("X-WR-CALNAME:Work");
        m_writer.line("X-WR-TIMEZONE:Europe/Berlin");
        m_writer.line("X-WR-CALDESC:Meetings\\, travel and birthdays");
        // Every zone is defined, whether an event uses it or not. The table holds just the inner
        // lines, so BEGIN and END are added here.
        for (const Zone &zone : g_zones) {
            m_writer.line("BEGIN:VTIMEZONE");
            m_writer.lines(zone.definition);
            m_writer.line("END:VTIMEZONE");
        }
        // The blocks are already folded and carry their line ends, so they are appended as they
        // are; line() would fold them a second time.
        for (const std::string &block : blocks)
            m_feed.text += block;
        m_writer.line("END:VCALENDAR");
    }

private:
    // Of the 24 weights, 8 name Berlin and 6 name Windows rows. With ianaOnly the Windows rows are
    // thrown back and drawn again, so one call may use several random numbers.
    const Zone *pickZone(bool ianaOnly)
    {
        for (;;) {
            const int index = m_rng.pick(kZoneWeights);
            if (!ianaOnly || index < kIanaZones)
                return &g_zones[index];
        }
    }
    Flavour pickFlavour()
    {
        // Of 100 values, 0 to 59 give Google, 60 to 84 Outlook and 85 to 99 Apple.
        const int r = m_rng.below(100);
        return r < 60 ? Flavour::Google : r < 85 ? Flavour::Outlook : Flavour::Apple;
    }
    // A zoned time for this flavour: Outlook names its zones the Windows way, the others by IANA.
    When zonedWhen(Flavour flavour, QDate date, QTime time)
    {
        When w;
        w.date = date;
        w.time = time;
        // For Outlook the first test stops the expression, so no number is drawn. The other
        // flavours get UTC about 12 times in 100.
        if (flavour != Flavour::Outlook && m_rng.chance(12)) {
            w.kind = When::Utc;
            return w;
        }
        w.kind = When::Zoned;
        w.zone = pickZone(flavour != Flavour::Outlook);
        // Pushes Outlook towards Windows names: a quarter of the first picks are one already, and
        // half of the others are redrawn until they are, about 62 in 100 together. Quoting is
        // decided inside this branch, so a quoted name is a Windows name.
        if (flavour == Flavour::Outlook && m_rng.chance(50)) {
            while (w.zone - g_zones < kIanaZones)
                w.zone = pickZone(false);
            w.quoted = m_rng.chance(20);
        }
        return w;
    }
    // 07:00 to 19:30, on the full or half hour. Events last 120 minutes at most, so a timed event
    // starts and ends on the same date in its own zone and stays away from clock changes at night.
    QTime workTime() { return QTime(m_rng.between(7, 19), m_rng.chance(70) ? 0 : 30); }

    // --- one block of text ---------------------------------------------------------------------------

    std::string writeBlock(const EventSpec &e)
    {
        ++m_blocks;
        std::string out;
        FeedWriter w(out, m_crlf);
        const std::string organizer = personName(m_rng);
        // One to 90 days before the start, so the event is created before it takes place. A
        // birthday that began decades ago gets a stamp just as old.
        const qint64 created = e.start.ms() - qint64(m_rng.between(1, 90)) * kDay;
        auto attendees = [&] {
            const int n = m_rng.chance(45) ? 0 : m_rng.between(1, 3);
            for (int i = 0; i < n; ++i) {
                const std::string name = personName(m_rng);
                static const char *const kStates[] = {"ACCEPTED", "NEEDS-ACTION", "DECLINED", "TENTATIVE"};
                w.line("ATTENDEE;CUTYPE=INDIVIDUAL;ROLE=REQ-PARTICIPANT;PARTSTAT=" +
                       std::string(m_rng.pick(kStates)) + ";CN=" + name +
                       ";X-NUM-GUESTS=0:mailto:" + mailOf(name, m_rng));
            }
        };
        auto dates = [&] {
            w.line("DTSTART" + paramsAndValue(e.start));
            if (e.end)
                w.line("DTEND" + paramsAndValue(*e.end));
            // 90 minutes gives PT1H30M and 30 gives PT0H30M; the Apple layout writes plain minutes
            // instead, such as PT90M.
            if (e.durationMinutes)
                w.line("DURATION:PT" + std::to_string(*e.durationMinutes / 60) + "H" +
                       std::to_string(*e.durationMinutes % 60) + "M");
        };
        auto recurrence = [&] {
            for (const std::string &l : e.recurrence)
                w.line(l);
            if (e.recurrenceId)
                w.line("RECURRENCE-ID" + paramsAndValue(*e.recurrenceId));
        };
        const std::string summary = "SUMMARY:" + escapeText(e.summary);
        const std::string description = "DESCRIPTION:" + escapeText(descriptionText(m_rng));
        const std::string status = e.cancelled ? "STATUS:CANCELLED" : "STATUS:CONFIRMED";

        w.line("BEGIN:VEVENT");
        // The layouts order the properties differently: the rule comes before DTSTART for Outlook
        // and Apple, and Apple writes DTEND before DTSTART. A reader has to collect the whole
        // block before it works out dates.
        switch (e.flavour) {
        case Flavour::Google:
            dates();
            recurrence();
            w.line("DTSTAMP:" + utcStamp(m_now - kHour));
            w.line("ORGANIZER;CN=" + organizer + ":mailto:" + mailOf(organizer, m_rng));
            w.line("UID:" + e.uid);
            attendees();
            w.line("CREATED:" + utcStamp(created));
            w.line(description);
            w.line("LAST-MODIFIED:" + utcStamp(created + kDay));
            if (!e.location.empty())
                w.line("LOCATION:" + escapeText(e.location));
            w.line("SEQUENCE:" + std::to_string(m_rng.below(3)));
            w.line(status);
            w.line(summary);
            w.line("TRANSP:OPAQUE");
            if (m_rng.chance(20)) {
                // Google's e-mail reminder carries a SUMMARY of its own.
                w.line("BEGIN:VALARM");
                w.line("ACTION:EMAIL");
                w.line("DESCRIPTION:This is an event reminder");
                w.line("SUMMARY:Alarm notification");
                w.line("ATTENDEE:mailto:" + mailOf(organizer, m_rng));
                w.line("TRIGGER:-P0DT0H30M0S");
                w.line("END:VALARM");
            }
            w.line("BEGIN:VALARM");
            w.line("ACTION:DISPLAY");
            w.line("DESCRIPTION:This is an event reminder");
            w.line("TRIGGER:-P0DT0H10M0S");
            w.line("END:VALARM");
            break;
        case Flavour::Outlook:
            w.line(description);
            recurrence();
            w.line("UID:" + e.uid);
            w.line(summary);
            dates();
            w.line("CLASS:PUBLIC");
            w.line("PRIORITY:5");
            w.line("DTSTAMP:" + utcStamp(m_now - 2 * kHour));
            w.line("TRANSP:OPAQUE");
            w.line(status);
            w.line("SEQUENCE:0");
            if (!e.location.empty())
                w.line("LOCATION;LANGUAGE=en-US:" + escapeText(e.location));
            w.line("ORGANIZER;CN=\"" + organizer + "\":mailto:" + mailOf(organizer, m_rng));
            attendees();
            w.line("X-MICROSOFT-CDO-APPT-SEQUENCE:0");
            w.line("X-MICROSOFT-CDO-BUSYSTATUS:BUSY");
            w.line("X-MICROSOFT-CDO-INTENDEDSTATUS:BUSY");
            w.line(std::string("X-MICROSOFT-CDO-ALLDAYEVENT:") +
                   (e.start.kind == When::Date ? "TRUE" : "FALSE"));
            w.line("X-MICROSOFT-CDO-IMPORTANCE:1");
            // 0 for single events and overrides, whose recurrence list is empty; 1 for the master
            // of a series.
            w.line("X-MICROSOFT-CDO-INSTTYPE:" + std::string(e.recurrence.empty() ? "0" : "1"));
            w.line("X-MICROSOFT-DONOTFORWARDMEETING:FALSE");
            w.line("X-MICROSOFT-DISALLOW-COUNTER:FALSE");
            w.line("BEGIN:VALARM");
            w.line("DESCRIPTION:REMINDER");
            w.line("TRIGGER;RELATED=START:-PT15M");
            w.line("ACTION:DISPLAY");
            w.line("END:VALARM");
            break;
        case Flavour::Apple:
            w.line("CREATED:" + utcStamp(created));
            w.line("UID:" + e.uid);
            recurrence();
            if (e.end)
                w.line("DTEND" + paramsAndValue(*e.end));
            w.line("TRANSP:OPAQUE");
            w.line("X-APPLE-TRAVEL-ADVISORY-BEHAVIOR:AUTOMATIC");
            w.line(summary);
            if (!e.location.empty())
                w.line("LOCATION:" + escapeText(e.location));
            w.line("LAST-MODIFIED:" + utcStamp(created + kHour));
            w.line("DTSTAMP:" + utcStamp(created + kHour));
            w.line("DTSTART" + paramsAndValue(e.start));
            if (e.durationMinutes)
                w.line("DURATION:PT" + std::to_string(*e.durationMinutes) + "M");
            // This layout states the status for cancelled events alone; the other two write
            // STATUS:CONFIRMED as well.
            if (e.cancelled)
                w.line(status);
            w.line("SEQUENCE:1");
            w.line(description);
            w.line("BEGIN:VALARM");
            w.line("X-WR-ALARMUID:" + uidFor(Flavour::Apple, m_rng));
            // The alarm has a UID of its own, later in the block than the event's. A reader that
            // ignores the nesting would take this one and lose the link between a series and its
            // overrides.
            w.line("UID:" + uidFor(Flavour::Apple, m_rng));
            w.line("TRIGGER:-PT15M");
            w.line("ATTACH;VALUE=URI:Chord");
            w.line("ACTION:AUDIO");
            w.line("X-APPLE-DEFAULT-ALARM:TRUE");
            w.line("END:VALARM");
            break;
        }
        w.line("END:VEVENT");
        return out;
    }
    // Records the text unescaped, as a reader should hand it out after undoing the folding and
    // escapeText().
    void expect(qint64 start, qint64 end, const EventSpec &e)
    {
        m_feed.expected.push_back({start, end, e.summary, e.location});
    }

    // --- single events --------------------------------------------------------------------------------

    std::string plainBlock()
    {
        EventSpec e;
        e.flavour = pickFlavour();
        e.uid = uidFor(e.flavour, m_rng);
        e.summary = summaryText(m_rng);
        if (m_rng.chance(60))
            e.location = m_rng.pick(kLocations);
        // From two years back to a year ahead. Single events are expected whatever their date; the
        // window limits apply to the occurrences of series.
        const QDate day = m_nowDate.addDays(m_rng.between(-730, 365));
        // 12 in 100 are whole days, 4 are floating, and the remaining 84 go through zonedWhen().
        const int kind = m_rng.below(100);
        qint64 start = 0;
        qint64 end = 0;
        if (kind < 12) { // all-day, over one to three days
            e.start.kind = When::Date;
            e.start.date = day;
            // DTEND of a whole-day event names the day after its last one, so day + 1 is a one-day
            // event and day + 3 covers three days.
            e.end = e.start.on(day.addDays(m_rng.between(1, 3)));
            start = e.start.ms();
            end = e.end->ms();
        } else {
            const QTime time = workTime();
            e.start =
                kind < 16 ? When{When::Floating, nullptr, false, day, time} : zonedWhen(e.flavour, day, time);
            start = e.start.ms();
            const int minutes = m_rng.pick({30, 45, 60, 90, 120, 25});
            const int endForm = m_rng.below(100);
            // Outlook does not take the duration form, so its values 0 to 4 fall through to the
            // next test: 7 in 100 of its timed events have no end, against 2 in 100 for the
            // others.
            if (endForm < 5 && e.flavour != Flavour::Outlook) {
                e.durationMinutes = minutes;
                end = start + minutes * kMinute;
            } else if (endForm < 7) {
                end = start + kHour; // no end given: an hour
            } else {
                // The copy carries over the kind, zone and quoting, so DTEND is written in the
                // same form as DTSTART. The end is worked out as an instant and then read back in
                // that form: 09:30 in Berlin in winter is 08:30 UTC, 90 minutes later is 10:00
                // UTC, and DTEND says 11:00.
                e.end = e.start;
                const QDateTime endTime =
                    QDateTime::fromMSecsSinceEpoch(start + minutes * kMinute, QTimeZone::utc());
                if (e.start.kind == When::Utc) {
                    e.end->date = endTime.date();
                    e.end->time = endTime.time();
                } else {
                    const QDateTime local = e.start.kind == When::Zoned ? endTime.toTimeZone(e.start.zone->qt)
                                                                        : endTime.toLocalTime();
                    e.end->date = local.date();
                    e.end->time = local.time();
                }
                // Taken from the wall time written to the feed and not from start + minutes, so
                // the expectation follows what a reader gets to see.
                end = e.end->ms();
            }
        }
        // A cancelled event still goes into the feed and the block count, but a reader should
        // leave it out.
        e.cancelled = m_rng.chance(1);
        if (!e.cancelled)
            expect(start, end, e);
        return writeBlock(e);
    }

    // --- series ---------------------------------------------------------------------------------------
    // A rule in the few shapes the services write, and the dates it falls on, worked out day by day.

    struct Rule {
        // ruleText() uses the value as an index into kFreq, so the two have to stay in the same
        // order.
        enum Freq { Daily, Weekly, Monthly, Yearly } freq = Weekly;
        int interval = 1;
        std::vector<int> days; // ISO weekdays, 1 = Monday
        int monthDay = 0;      // MONTHLY;BYMONTHDAY
        int ordinal = 0;       // MONTHLY;BYDAY=<ordinal><days[0]>
        // 0 for no limit. Counting starts at the first occurrence and includes past and excluded
        // ones.
        int count = 0;
        QDate until; // the last date an occurrence may fall on
    };

    // Tells whether the pattern falls on d, leaving COUNT and UNTIL to occurrenceDates(). first
    // anchors the interval, and callers pass no d before it.
    static bool falls(const Rule &r, QDate first, QDate d)
    {
        switch (r.freq) {
        case Rule::Daily:
            return first.daysTo(d) % r.interval == 0;
        case Rule::Weekly: {
            if (std::find(r.days.begin(), r.days.end(), d.dayOfWeek()) == r.days.end())
                return false;
            // Compares the Mondays of both weeks, so several weekdays of one week share its
            // number. With interval 2 and a first date on Tuesday the 14th, Thursday the 23rd is 7
            // / 7 = 1 week on and is skipped, while Tuesday the 28th is 14 / 7 = 2 and counts.
            const QDate week = d.addDays(1 - d.dayOfWeek());
            const QDate firstWeek = first.addDays(1 - first.dayOfWeek());
            return (firstWeek.daysTo(week) / 7) % r.interval == 0;
        }
        case Rule::Monthly: {
            // Counts calendar months whatever the day: November to the next February is 12 + 2 -
            // 11 = 3.
            const int months = (d.year() - first.year()) * 12 + d.month() - first.month();
            if (months % r.interval != 0)
                return false;
            if (r.monthDay)
                return d.day() == r.monthDay;
            // Numbers the weekday within its month: the 15th gives 14 / 7 + 1 = 3, the third one.
            // days must not be empty here.
            return d.dayOfWeek() == r.days[0] && (d.day() - 1) / 7 + 1 == r.ordinal;
        }
        case Rule::Yearly:
            return d.month() == first.month() && d.day() == first.day();
        }
        return false;
    }

    // Walks day by day from first to last, both included, and returns the dates in ascending
    // order, which later steps rely on for nothing but COUNT. It starts at first even when that
    // lies years before the window, because COUNT includes the past occurrences.
    static std::vector<QDate> occurrenceDates(const Rule &r, QDate first, QDate last)
    {
        std::vector<QDate> out;
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            if (r.until.isValid() && d > r.until)
                break;
            if (!falls(r, first, d))
                continue;
            out.push_back(d);
            if (r.count && int(out.size()) == r.count)
                break;
        }
        return out;
    }

    std::string ruleText(const Rule &r, const When &start, Flavour flavour)
    {
        // Index 0 is a filler, since ISO weekdays start at 1.
        static const char *const kDays[] = {"", "MO", "TU", "WE", "TH", "FR", "SA", "SU"};
        static const char *const kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        std::string out = std::string("RRULE:FREQ=") + kFreq[r.freq];
        if (flavour == Flavour::Google && r.freq == Rule::Weekly)
            out += ";WKST=MO";
        // For a timed start UNTIL names the last second of the final date, so an occurrence on
        // that date still counts. A zoned start needs it in UTC: 23:59:59 in New York on June 30
        // is written as 0701T035959Z after the year.
        if (r.until.isValid()) {
            out += ";UNTIL=";
            if (start.kind == When::Date)
                out += basicDate(r.until);
            else if (start.kind == When::Utc)
                out += basicDate(r.until) + "T235959Z";
            else if (start.kind == When::Floating)
                out += basicDate(r.until) + "T235959";
            else
                out += utcStamp(QDateTime(r.until, QTime(23, 59, 59), start.zone->qt).toMSecsSinceEpoch());
        }
        if (r.count)
            out += ";COUNT=" + std::to_string(r.count);
        // Outlook spells out INTERVAL=1, which the others leave to the default.
        if (r.interval > 1 || flavour == Flavour::Outlook)
            out += ";INTERVAL=" + std::to_string(r.interval);
        if (r.monthDay)
            out += ";BYMONTHDAY=" + std::to_string(r.monthDay);
        // An ordinal goes in front of the day, so the second Tuesday is 2TU; without one the
        // result is a list such as MO,WE,FR.
        if (!r.days.empty()) {
            out += ";BYDAY=";
            for (size_t i = 0; i < r.days.size(); ++i)
                out += (i ? "," : "") + (r.ordinal ? std::to_string(r.ordinal) : std::string()) +
                       kDays[r.days[i]];
        }
        // Weeks from Sunday give the same dates as the Monday weeks in falls(), because
        // drawSeriesOnce() draws days from Monday to Friday. A Sunday with an interval above 1
        // would break that.
        if (flavour == Flavour::Outlook && r.freq == Rule::Weekly)
            out += ";WKST=SU";
        return out;
    }

    // Whether an event from `start` to `end` keeps two hours clear of the window's start. (Its end is a
    // band, the year's last day, and what starts in that band is optional.)
    bool clearOfWindowStart(qint64 start, qint64 end) const
    {
        // With m_now at 10:30 the limit is 10:30 the day before. An event from 08:30 to 09:00 on
        // that day reaches from 06:30 to 11:00 with the margin, which contains the limit, so its
        // series is refused. This gives the same answer to readers that test an occurrence's start
        // and those that test its end.
        return !(start - 2 * kHour <= m_windowLo && m_windowLo <= end + 2 * kHour);
    }

    // Whether local midnight to midnight is a plain 24 hours on each of these days.
    static bool noClockChange(const std::vector<QDate> &dates, int span)
    {
        for (QDate d : dates) {
            const qint64 a = QDateTime(d, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
            const qint64 b = QDateTime(d.addDays(span), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
            // A day that loses an hour gives 82,800,000 ms instead of 86,400,000. It has to be
            // refused because seriesBlocks() adds one fixed durationMs to the start of an
            // occurrence.
            if (b - a != span * kDay)
                return false;
        }
        return true;
    }

    struct Series {
        EventSpec master;
        Rule rule;
        // Length of the first occurrence, applied to the later ones unless an override replaces
        // them.
        qint64 durationMs = 0;
        std::vector<QDate> dates; // every occurrence, EXDATEs included
    };

    // Draws a series until one keeps clear of the window's start.
    Series drawSeries()
    {
        // A refused series is dropped whole and its draws are spent, so the next attempt works
        // with new random numbers. After 200 failures the program stops, as there is no series to
        // return.
        for (int attempt = 0; attempt < 200; ++attempt) {
            Series s = drawSeriesOnce();
            bool clear = true;
            for (QDate d : s.dates) {
                const qint64 start = s.master.start.on(d).ms();
                if (!clearOfWindowStart(start, start + s.durationMs)) {
                    clear = false;
                    break;
                }
            }
            if (clear && s.master.start.kind == When::Date && !noClockChange(s.dates, 1))
                clear = false;
            if (clear)
                return s;
        }
        std::fprintf(stderr, "IcsFeedGenerator: no series clear of the window's start\n");
        std::abort();
    }

    Series drawSeriesOnce()
    {
        Series s;
        EventSpec &e = s.master;
        Rule &r = s.rule;
        e.flavour = pickFlavour();
        e.uid = uidFor(e.flavour, m_rng);
        e.summary = summaryText(m_rng);
        if (m_rng.chance(50))
            e.location = m_rng.pick(kLocations);
        // Open-ended rules start at longAgo and so reach back before the window. Rules with an end
        // start at anyDay and may be over already or begin in the future. Both dates are drawn
        // whichever is used.
        const QDate longAgo = m_nowDate.addDays(m_rng.between(-730, -7));
        const QDate anyDay = m_nowDate.addDays(m_rng.between(-730, 300));
        int minutes = m_rng.pick({30, 30, 45, 60, 60, 90});
        QDate first = longAgo;
        bool allDay = false;
        // Weekly rules take 66 of the 100 values, daily ones 14, monthly ones 14 and birthdays 6.
        // Rule starts out as Weekly, so the weekly branches do not set freq.
        const int kind = m_rng.below(100);
        if (kind < 30) { // weekly, open-ended
            r.days = {m_rng.between(1, 5)};
        } else if (kind < 42) { // every weekday, or three days a week
            r.days = m_rng.chance(50) ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1, 3, 5};
            minutes = 15;
        } else if (kind < 50) { // every other week
            r.interval = 2;
            r.days = m_rng.chance(70) ? std::vector<int>{m_rng.between(1, 5)} : std::vector<int>{2, 4};
        } else if (kind < 58) { // weekly, a fixed number of times
            r.days = {m_rng.between(1, 5)};
            r.count = m_rng.between(4, 40);
            first = anyDay;
        } else if (kind < 66) { // weekly until a date
            r.days = {m_rng.between(1, 5)};
            first = anyDay;
            // Set before first is moved to the rule's weekday below. That move is six days at
            // most, so at least 24 days and four occurrences remain.
            r.until = first.addDays(m_rng.between(30, 600));
        } else if (kind < 70) { // daily, open-ended
            r.freq = Rule::Daily;
            minutes = 15;
        } else if (kind < 76) { // daily for a few days
            r.freq = Rule::Daily;
            r.count = m_rng.between(3, 20);
            first = anyDay;
        } else if (kind < 80) { // a conference: all-day, a few days running
            r.freq = Rule::Daily;
            r.count = m_rng.between(2, 5);
            first = anyDay;
            allDay = true;
        } else if (kind < 88) { // monthly on a day of the month
            r.freq = Rule::Monthly;
            // 28 at most, so that each month has the day and none is left out.
            r.monthDay = m_rng.between(1, 28);
        } else if (kind < 94) { // monthly on the nth weekday
            r.freq = Rule::Monthly;
            r.days = {m_rng.between(1, 5)};
            // Some months have no fifth Monday, for instance, but a fourth is found in each.
            r.ordinal = m_rng.between(1, 4);
        } else { // a birthday
            r.freq = Rule::Yearly;
            allDay = true;
            static const int kMonths[] = {1, 2, 5, 6, 7, 8, 9, 12}; // clear of the clock changes
            first = QDate(m_rng.between(1960, 2005), m_rng.pick(kMonths), m_rng.between(1, 28));
            e.summary = personName(m_rng) + "'s birthday";
            e.location.clear();
        }
        // Start on a day the rule falls on, as every service does.
        while (!falls(r, first, first))
            first = first.addDays(1);
        // From here on first is a date the rule falls on, so DTSTART is the first occurrence and
        // COUNT includes it. A conference becomes a daily rule over one-day events, not one long
        // event.
        if (allDay) {
            e.start.kind = When::Date;
            e.start.date = first;
            e.end = e.start.on(first.addDays(1));
        } else {
            e.start = zonedWhen(e.flavour, first, workTime());
            e.end = e.start;
            const QDateTime endAt =
                QDateTime::fromMSecsSinceEpoch(e.start.ms() + minutes * kMinute, QTimeZone::utc());
            // zonedWhen() returns zoned or UTC times, so an end that needs no zone can stay in
            // UTC.
            const QDateTime local = e.start.kind == When::Zoned ? endAt.toTimeZone(e.start.zone->qt) : endAt;
            e.end->date = local.date();
            e.end->time = local.time();
        }
        s.durationMs = e.end->ms() - e.start.ms();
        // Reaches beyond m_yearEndsBy, which is 366 days and two hours ahead, so the optional band
        // is fully covered.
        s.dates = occurrenceDates(r, first, m_nowDate.addDays(370));
        return s;
    }

    std::string seriesBlocks()
    {
        Series s = drawSeries();
        EventSpec &e = s.master;
        e.recurrence.push_back(ruleText(s.rule, e.start, e.flavour));

        // Instances inside the window, where exceptions show.
        std::vector<QDate> upcoming;
        for (QDate d : s.dates) {
            const qint64 start = e.start.on(d).ms();
            // An override moves an instance by two days at most, so from 7 to 300 days ahead it
            // stays inside the window and clear of the band at the year's end.
            if (start >= m_now + 7 * kDay && start <= m_now + 300 * kDay)
                upcoming.push_back(d);
        }

        std::vector<QDate> excluded;
        if (m_rng.chance(20) && !s.dates.empty()) {
            const int n = m_rng.between(1, 3);
            for (int i = 0; i < n; ++i) {
                const bool inWindow = !upcoming.empty() && m_rng.chance(75);
                excluded.push_back(inWindow ? upcoming[size_t(m_rng.below(int(upcoming.size())))]
                                            : s.dates[size_t(m_rng.below(int(s.dates.size())))]);
            }
            // Random picks can repeat, so duplicates are removed. The order matters as well,
            // because isExcluded() does a binary search.
            std::sort(excluded.begin(), excluded.end());
            excluded.erase(std::unique(excluded.begin(), excluded.end()), excluded.end());
            // Google writes one EXDATE line per date, others a list on one line.
            if (e.flavour == Flavour::Google) {
                for (QDate d : excluded)
                    e.recurrence.push_back("EXDATE" + paramsAndValue(e.start.on(d)));
            } else {
                // excluded holds at least one date here, since n is 1 or more. The first date
                // brings the parameters and the others add what follows the last colon, which
                // works because no tzid in g_zones contains one:
                // EXDATE;TZID=Asia/Tokyo:20251020T090000,20251027T090000.
                std::string list = "EXDATE" + paramsAndValue(e.start.on(excluded[0]));
                for (size_t i = 1; i < excluded.size(); ++i) {
                    const std::string v = paramsAndValue(e.start.on(excluded[i]));
                    list += "," + v.substr(v.rfind(':') + 1);
                }
                e.recurrence.push_back(list);
            }
        }
        auto isExcluded = [&](QDate d) { return std::binary_search(excluded.begin(), excluded.end(), d); };

        // Moved or cancelled instances: their own blocks with the series' UID and RECURRENCE-ID.
        std::map<QDate, EventSpec> overrides;
        if (m_rng.chance(15) && !upcoming.empty()) {
            const int n = m_rng.between(1, 2);
            for (int i = 0; i < n; ++i) {
                const QDate d = upcoming[size_t(m_rng.below(int(upcoming.size())))];
                // An excluded or already overridden date is skipped without another try, so there
                // may be fewer than n overrides.
                if (isExcluded(d) || overrides.count(d))
                    continue;
                // The copy keeps the UID, which ties the override to its series. The rule lines
                // must go, or the block would read as a second series.
                EventSpec o = e;
                o.recurrence.clear();
                o.recurrenceId = e.start.on(d);
                o.cancelled = m_rng.chance(15);
                const int shift = m_rng.pick({-1, 1, 2});
                o.start = e.start.on(d.addDays(shift));
                o.end = e.end->on(d.addDays(shift));
                if (m_rng.chance(40))
                    o.summary = e.summary + " (moved)";
                if (m_rng.chance(30))
                    o.location = m_rng.pick(kLocations);
                overrides.emplace(d, o);
            }
        }

        // Turns the dates into expectations. An excluded date gives nothing, an overridden one
        // gives the override's time and text in place of the original, and the rest are judged by
        // their start.
        for (QDate d : s.dates) {
            if (isExcluded(d))
                continue;
            const auto moved = overrides.find(d);
            if (moved != overrides.end()) {
                const EventSpec &o = moved->second;
                if (!o.cancelled)
                    expect(o.start.ms(), o.end->ms(), o);
                continue;
            }
            const qint64 start = e.start.on(d).ms();
            // An occurrence inside the window must be found. From two hours before m_now + 365
            // days to two hours after m_now + 366 days it is optional, since a reader's year may
            // end on either side of it. Earlier and later ones go into neither list.
            if (start >= m_windowLo && start < m_yearEndsFrom)
                expect(start, start + s.durationMs, e);
            else if (start >= m_yearEndsFrom && start <= m_yearEndsBy)
                m_feed.optional.push_back({start, start + s.durationMs, e.summary, e.location});
        }

        // Services put the moved instances after the series, but not always.
        std::string text;
        // Drawn even for a series without overrides, where it has no effect. With the overrides
        // first, a reader meets a RECURRENCE-ID before the series it belongs to.
        const bool overridesFirst = m_rng.chance(25);
        if (!overridesFirst)
            text += writeBlock(e);
        for (auto &[d, o] : overrides)
            text += writeBlock(o);
        if (overridesFirst)
            text += writeBlock(e);
        return text;
    }

    Rng m_rng;
    qint64 m_now;
    // The date in the machine's local zone; the day offsets of drawn events count from it.
    QDate m_nowDate;
    qint64 m_windowLo;
    qint64 m_yearEndsFrom;
    qint64 m_yearEndsBy;
    IcsFeed &m_feed;
    bool m_crlf;
    // Writes straight into m_feed.text; event blocks use writers of their own and are appended by
    // run().
    FeedWriter m_writer;
    int m_blocks = 0;
};

} // namespace

qint64 icsBenchNowMs()
{
    // A fixed instant given in UTC, so it moves neither with the clock nor with the machine's
    // zone.
    return QDateTime(QDate(2025, 10, 15), QTime(10, 30), QTimeZone::utc()).toMSecsSinceEpoch();
}

IcsFeed generateIcsFeed(const IcsFeedOptions &options)
{
    IcsFeed feed;
    // The Generator is a temporary that is gone after this statement, so its references into feed
    // do not outlast the call.
    Generator(options, feed).run(options.events);
    return feed;
}

} // namespace bk::bench
