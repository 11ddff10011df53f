// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/version.h"

#include <curl/curl.h>
#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

#include <QtGlobal>

#ifndef KASTELLO_VERSION
#error "KASTELLO_VERSION must be set by the build"
#endif

namespace app {

QString ProductName()
{
    return QStringLiteral("Kastello");
}

QString ProductVersion()
{
    // KASTELLO_VERSION must be a string literal defined by the build; the #error above stops
    // compilation when it is missing.
    return QStringLiteral(KASTELLO_VERSION);
}

QString VersionText()
{
    // Every line ends in a newline. Qt, zlib, OpenSSL and libcurl report the version of the
    // library found at run time. LIBDEFLATE_VERSION_STRING is the version of the header compiled
    // against.
    return QStringLiteral("kastello (%1) %2\n").arg(ProductName(), ProductVersion()) +
           QStringLiteral("Qt %1\n").arg(QString::fromLatin1(qVersion())) +
           QStringLiteral("zlib %1\n").arg(QString::fromLatin1(zlibVersion())) +
           QStringLiteral("libdeflate %1\n").arg(QStringLiteral(LIBDEFLATE_VERSION_STRING)) +
           QStringLiteral("OpenSSL %1\n").arg(QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING))) +
           QStringLiteral("libcurl %1\n").arg(QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version));
}

} // namespace app
