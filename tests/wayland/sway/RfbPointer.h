#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QtEndian>
#include <cstdint>

namespace bk::test {

// The input half of a VNC client: it opens an RFB 3.8 session without authentication and sends
// pointer and key events, which wayvnc turns into a virtual pointer and keyboard on the sway seat.
// That is the only injection path that reaches Wayland clients on a headless sway. Coordinates are
// in the pixels of the one output that wayvnc serves. Framebuffer updates are never asked for, so
// the server sends nothing after the handshake.
class RfbPointer {
public:
    // Connects and runs the handshake; false (with `error()` telling why) if the server is not
    // there or asks for a security type we do not speak.
    bool open(quint16 port, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(timeoutMs))
            return fail("cannot connect: " + m_socket.errorString());
        const QByteArray version = read(12, deadline);
        if (!version.startsWith("RFB 003."))
            return fail("not an RFB server: " + QString::fromLatin1(version));
        m_socket.write("RFB 003.008\n");
        const QByteArray count = read(1, deadline);
        if (count.size() != 1 || count[0] == 0)
            return fail("the server offers no security type");
        if (!read(quint8(count[0]), deadline).contains(char(1)))
            return fail("the server wants authentication");
        m_socket.write(QByteArray(1, char(1)));
        const QByteArray result = read(4, deadline);
        if (result.size() != 4 || qFromBigEndian<quint32>(result.constData()) != 0)
            return fail("security handshake refused");
        m_socket.write(QByteArray(1, char(1))); // shared session: other clients may stay
        const QByteArray init = read(24, deadline);
        if (init.size() != 24)
            return fail("no ServerInit");
        m_width = qFromBigEndian<quint16>(init.constData());
        m_height = qFromBigEndian<quint16>(init.constData() + 2);
        read(qFromBigEndian<quint32>(init.constData() + 20), deadline); // the desktop's name
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // `buttons` is the RFB button mask: bit 0 the left button.
    void pointer(int x, int y, quint8 buttons)
    {
        QByteArray message(6, Qt::Uninitialized);
        message[0] = 5;
        message[1] = char(buttons);
        qToBigEndian<quint16>(quint16(x), message.data() + 2);
        qToBigEndian<quint16>(quint16(y), message.data() + 4);
        send(message);
    }

    void key(quint32 keysym, bool down)
    {
        QByteArray message(8, '\0');
        message[0] = 4;
        message[1] = down ? 1 : 0;
        qToBigEndian<quint32>(keysym, message.data() + 4);
        send(message);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    QString error() const { return m_error; }

private:
    QByteArray read(qint64 size, const QDeadlineTimer &deadline)
    {
        QByteArray data;
        while (data.size() < size && !deadline.hasExpired()) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
            data += m_socket.read(size - data.size());
        }
        return data;
    }

    void send(const QByteArray &message)
    {
        m_socket.write(message);
        m_socket.waitForBytesWritten(1000);
    }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTcpSocket m_socket;
    QString m_error;
    int m_width = 0;
    int m_height = 0;
};

} // namespace bk::test
