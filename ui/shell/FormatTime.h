#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace bk {

// Minutes and seconds as the timers show them: "MM:SS", each part zero-filled to at least two
// digits, minutes above 99 written in full. Negative input counts as zero.
QString formatTime(qint64 seconds);

// The formatting helpers for QML, where a free function cannot be called.
class Format : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Format(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString formatTime(qint64 seconds) const { return bk::formatTime(seconds); }
};

} // namespace bk
