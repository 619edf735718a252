// Stands in for the desktop's browser in the tests of links: registered for the web schemes, it
// receives what the desktop would open.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace norvel {

class BrowserStandIn : public QObject {
    Q_OBJECT
  public:
    BrowserStandIn() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
    }
    ~BrowserStandIn() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;

    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

}  // namespace norvel
