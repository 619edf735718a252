// The one rule for the links the program hands to the desktop's browser: the notice board's tiles
// and text lines and the manual's product page. Their addresses come from the vendor's server, so
// only web pages are opened, never files, programs or other schemes.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace norvel {

enum class LinkOpen { kOpened, kRefused, kNoBrowser };

// The address as a web link: without the blanks and line ends around it (the notice file keeps
// them), parsed strictly (nothing repaired), scheme http or https and a host. None otherwise.
std::optional<QUrl> WebLinkUrl(const QString& address);

// Hands the address to the desktop's browser when it is a web link: kRefused when it is not,
// kNoBrowser when the desktop had no program for it.
LinkOpen OpenWebLink(const QString& address);

}  // namespace norvel
