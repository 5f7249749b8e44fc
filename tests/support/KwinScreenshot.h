#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QVariantMap>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace bk::test {

// The whole desktop of a KWin session through its ScreenShot2 interface, which writes the raw
// pixels into a pipe while the call's answer carries their layout. Null when KWin did not answer
// (it answers only once its compositing has started, a moment after it is on the bus).
inline QImage captureKwinWorkspace(const QDBusConnection &bus, int timeoutMs)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    QByteArray data;
    std::thread reader([&] {
        char buffer[1 << 16];
        ssize_t got;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
            data.append(buffer, got);
    });
    QDBusMessage reply;
    {
        // The message holds a copy of the pipe's writing end: it must be gone before the reader
        // can see the end of the data.
        QDBusMessage call = QDBusMessage::createMethodCall("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                                           "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
        call << QVariantMap{{"native-resolution", true}}
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]);
        reply = bus.call(call, QDBus::Block, timeoutMs);
    }
    reader.join();
    ::close(fds[0]);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qWarning("no screenshot: %s", qPrintable(reply.errorMessage()));
        return {};
    }
    const QVariantMap layout = qdbus_cast<QVariantMap>(reply.arguments().first());
    const int width = layout.value("width").toInt(), height = layout.value("height").toInt();
    const int stride = layout.value("stride").toInt();
    const auto format = QImage::Format(layout.value("format").toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height)
        return {};
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace bk::test
