#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A local proxy that takes "CONNECT host:port" and then passes bytes both ways, as the proxies
// of operators' networks do for https. It records what it was asked to reach.
class TunnelProxy : public QObject
{
    Q_OBJECT
public:
    explicit TunnelProxy(QObject* parent = nullptr);
    ~TunnelProxy() override;

    bool listen();
    quint16 port() const;

    QList<QByteArray> targets; // "host:port" of each CONNECT

private:
    void accept();
    void onRequest(QTcpSocket* client, QByteArray* buffer);

    std::unique_ptr<QTcpServer> m_server;
};
