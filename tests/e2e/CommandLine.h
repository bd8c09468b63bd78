#pragma once

// `NuvClient VERB ...` as the subscriber's shell runs it beside a running ClientWorld: same
// install folder, same runtime folder, no display.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include "support/world/ClientWorld.h"

namespace nuv::test {

struct Command {
    int exitCode = -1;
    QJsonObject json;
    QString err;
};

inline QProcessEnvironment CommandEnvironment(const ClientWorld& world) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NUV_HOME", world.installFolder());
    env.insert("XDG_RUNTIME_DIR", world.userHome() + "/run");
    env.insert("HOME", world.userHome());
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");  // a command needs no display at all
    return env;
}

inline Command RunCommand(const ClientWorld& world, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(CommandEnvironment(world));
    process.start(NUV_CLIENT_BINARY, arguments);
    Command command;
    if (!process.waitForFinished(120000)) return command;
    command.exitCode = process.exitCode();
    command.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    command.err = QString::fromUtf8(process.readAllStandardError());
    return command;
}

}  // namespace nuv::test
