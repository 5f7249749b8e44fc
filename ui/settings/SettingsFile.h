#pragma once

#include <QByteArray>
#include <QString>

namespace bk {

// The settings file on disk, as bytes: read without trusting what the path holds, replaced whole,
// and tidied after saves that were cut short. A file that cannot be read is never lost to the save
// that replaces it: it is first moved aside to "settings.json.unreadable", where the user can
// recover it by hand. What the bytes mean is the store's business; it says when they make no sense.
class SettingsFile {
public:
    enum class State { Missing, Unreadable, Read };
    struct Contents {
        State state = State::Missing;
        QByteArray bytes;
    };

    // A settings file is a few hundred bytes; anything far larger is not ours to parse.
    static constexpr qint64 maxSize = 8 * 1024 * 1024;

    explicit SettingsFile(QString path);

    QString path() const { return m_path; }
    // Where an unreadable file is kept.
    QString asidePath() const;

    // Removes the temporary files of saves that were cut short, then reads the file. Only a regular
    // file of at most maxSize bytes is read; anything else at the path (a pipe, a folder, a device)
    // is unreadable and is never opened.
    Contents read();
    // The bytes read make no sense to the store; the next write keeps the file aside first.
    void markUnreadable() { m_keepAside = true; }
    // Replaces the file with `bytes` in one step; returns why it could not, or an empty string.
    QString write(const QByteArray &bytes);

private:
    void removeLeftoverSaves() const;
    QString keepAside();

    QString m_path;
    bool m_keepAside = false;
};

} // namespace bk
