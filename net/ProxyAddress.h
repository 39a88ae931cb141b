#pragma once

#include <QString>

namespace selvanix::net {

// The "host:port" of the proxy that carries url: the one named (an address such as
// "http://user:secret@host:3128" or "host:3128"), or with fromEnvironment the one the usual
// variables name for the url's scheme. Empty when the url goes direct. Credentials never show.
QString proxyAddress(const QString& url, const QString& named, bool fromEnvironment);

// The port of a "host:port" address; 0 without one.
int proxyPort(const QString& address);

}  // namespace selvanix::net
