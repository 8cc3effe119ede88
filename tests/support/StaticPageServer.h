#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A tiny HTTP server for pages a test loads in a web view: fixed answers per path, answers held
// back until the client gives up, and a record of every path asked for. Listens on a random port
// of the given loopback address; every answer closes its connection.
class StaticPageServer : public QObject
{
    Q_OBJECT
public:
    explicit StaticPageServer(const QHostAddress &address = QHostAddress::LocalHost, QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // "http://<address>:<port>" + path.
    QUrl url(const QString &path) const;
    QString address(const QString &path) const { return url(path).toString(); }

    void setPage(const QString &path, const QByteArray &body,
        const QByteArray &contentType = "text/html; charset=utf-8",
        const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    void setRedirect(const QString &path, const QString &location);
    // Reads the request and never answers it.
    void hold(const QString &path);

    QStringList requests() const { return m_requests; }
    int heldOpen() const;

Q_SIGNALS:
    void requested(const QString &path);
    void heldClosed(const QString &path);

private:
    struct Answer {
        QByteArray status;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool held = false;
    };

    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHostAddress m_address;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};
