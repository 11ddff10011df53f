// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/pad_server.h"

#include <QHostAddress>

namespace ui_testing {

PadServer::PadServer()
{
    // Listening without a port lets the system pick a free loopback port, which url() later reads
    // back through serverPort().
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &PadServer::accept);
}

void PadServer::answer(int status, const QByteArray& body)
{
    m_status = status;
    m_body = body;
    // Clearing m_silent here means a later answer() undoes an earlier neverAnswer().
    m_silent = false;
}

void PadServer::neverAnswer()
{
    m_silent = true;
}

QUrl PadServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/pad/kastello.xml").arg(m_server.serverPort()));
}

QByteArray PadServer::padFile(const QByteArray& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<XML_DIZ_INFO>\n"
           "  <MASTER_PAD_VERSION_INFO><MASTER_PAD_VERSION>4.0</MASTER_PAD_VERSION></MASTER_PAD_VERSION_INFO>\n"
           "  <Program_Info>\n"
           "    <Program_Name>Kastello</Program_Name>\n"
           "    <Program_Version>" +
           version +
           "</Program_Version>\n"
           "  </Program_Info>\n"
           "</XML_DIZ_INFO>\n";
}

void PadServer::accept()
{
    // A single newConnection signal can stand for several queued connections, so the loop takes
    // them until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_open.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // The QPointer entries in m_open turn null once deleteLater destroys a socket after its
        // peer disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PadServer::read(QTcpSocket* socket)
{
    // The request's head is all there is to a GET; answer once it is complete.
    const QByteArray seen = socket->property("head").toByteArray() + socket->readAll();
    // The head can arrive over several readyRead signals, so the bytes are kept in a dynamic
    // property of the socket until the blank line "\r\n\r\n" shows up.
    socket->setProperty("head", seen);
    // The "answered" flag keeps bytes that arrive after a complete head from counting or answering
    // a second time.
    if (!seen.contains("\r\n\r\n") || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    // The count also grows while the server is silent, so requests() still shows that the check
    // reached it.
    ++m_requests;
    if (m_silent) {
        return;
    }
    // Only 200 gets "OK"; any other status, such as 500, goes out with the reason "Not Found".
    const QByteArray reason = m_status == 200 ? "OK" : "Not Found";
    socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " " + reason +
                  "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
    socket->disconnectFromHost();
}

QUrl deadUrl()
{
    // Binding and then closing a probe server yields a port that was free a moment ago and now has
    // no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/pad/kastello.xml").arg(port));
}

} // namespace ui_testing
