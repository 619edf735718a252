/*
 * Opens an address by way of the parsed QUrl that passed the check, never the raw text.
 */
#include "ui/WebLink.h"

#include <QDesktopServices>

namespace norvel {

std::optional<QUrl> WebLinkUrl(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A bare "page.html" can parse as valid but has an empty scheme, so it is refused here.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

LinkOpen OpenWebLink(const QString& address) {
    const std::optional<QUrl> url = WebLinkUrl(address);
    if (!url) {
        return LinkOpen::kRefused;
    }
    return QDesktopServices::openUrl(*url) ? LinkOpen::kOpened : LinkOpen::kNoBrowser;
}

}  // namespace norvel
