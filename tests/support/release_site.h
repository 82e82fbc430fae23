#pragma once

// The release site as the install tests serve it from a test::HttpsHost: the latest release's
// address redirects to its tag's page, and its asset to a signed storage address, as the real
// site does.
#include "https_host.h"

#include <QJsonObject>
#include <QString>

namespace lumo::test {

using namespace Qt::StringLiterals;

namespace release {
inline const QString Tag = u"/paroLumo/paroLumo/releases/tag/1.4.0"_s;
inline const QString Latest = u"/paroLumo/paroLumo/releases/latest"_s;
inline const QString Asset = u"/paroLumo/paroLumo/releases/download/1.4.0/paroLumo_windows.zip"_s;
inline const QString Storage = u"/storage/asset?sig=1"_s;
} // namespace release

inline QJsonObject redirectTo(const QString &location, int status = 302)
{
    return {{u"status"_s, status}, {u"headers"_s, QJsonObject{{u"Location"_s, location}}}};
}

// The routes of a site whose latest release is the archive at `zipPath`.
inline QJsonObject releaseRoutes(const HttpsHost &host, const QString &zipPath)
{
    return {{release::Latest, redirectTo(host.url(release::Tag).toString())},
            {release::Tag, QJsonObject{{u"body"_s, u"release page"_s}}},
            {release::Asset, redirectTo(release::Storage)},
            {release::Storage, QJsonObject{{u"body_file"_s, zipPath}}}};
}

} // namespace lumo::test
