#pragma once

#include <QString>
#include <QTemporaryDir>

#include "support/WebStandIn.h"

namespace nuv::test {

// Three unrelated certificate authorities, made once per test program: the web stand-ins
// serve with `server`'s certificate; `other` and `third` sign nothing the server shows.
struct Authorities {
    QString serverPki;  // folder for WebStandIn
    QString server;     // its authority's certificate
    QString other;
    QString third;

    static const Authorities& Get() {
        static QTemporaryDir dir;
        static const Authorities made = [] {
            Authorities a;
            a.serverPki = dir.filePath(QStringLiteral("server"));
            a.server = WebStandIn::MakeAuthority(a.serverPki);
            a.other = WebStandIn::MakeAuthority(dir.filePath(QStringLiteral("other")));
            a.third = WebStandIn::MakeAuthority(dir.filePath(QStringLiteral("third")));
            return a;
        }();
        return made;
    }
};

}  // namespace nuv::test
