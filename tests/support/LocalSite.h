#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

// A small web site on 127.0.0.1 for the browser tests: each path answers with a fixed page.
class LocalSite : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        bool neverEnds = false; // sends the head and part of the body, then nothing
    };

    explicit LocalSite(QObject* parent = nullptr);
    ~LocalSite() override;

    bool listen();
    QString url(const QString& path) const;
    void add(const QString& path, const Page& page) { m_pages.insert(path, page); }
    void addHtml(const QString& path, const QByteArray& body)
    {
        add(path, Page{200, "text/html; charset=utf-8", body, false});
    }

    QStringList requested; // paths, in order

private:
    void serve(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, Page> m_pages;
};
