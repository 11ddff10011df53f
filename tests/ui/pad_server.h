// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny HTTP server on a loopback port for the update check: each request
// gets the one answer set in advance (a status and a body), or no answer at
// all. It runs on the test's event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace ui_testing {

class PadServer : public QObject {
    Q_OBJECT
public:
    PadServer();

    // Every request gets this answer from now on.
    void answer(int status, const QByteArray& body);
    // Requests are read but never answered; connections stay open.
    void neverAnswer();

    [[nodiscard]] QUrl url() const;
    [[nodiscard]] int requests() const { return m_requests; }

    // A PAD document that publishes version.
    [[nodiscard]] static QByteArray padFile(const QByteArray& version);

private:
    void accept();
    void read(QTcpSocket* socket);

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_silent = false;
    int m_requests = 0;
    QList<QPointer<QTcpSocket>> m_open;
};

// A loopback address on which nothing listens.
[[nodiscard]] QUrl deadUrl();

} // namespace ui_testing
