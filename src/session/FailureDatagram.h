#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace nuv {

class Prompt;
struct DeployConfig;

inline constexpr int kFailureDatagramSize = 380;

// The report of a failure to the service: the code, the product word "NUV", the subscriber ID
// and the failure's name or message, each text zero-terminated in code page 949 and cut to
// its field.
QByteArray BuildFailureDatagram(qint32 code, const QString& userId, const QString& text);

// Sends one failure datagram over UDP to `ReportHost`:`ReportPort`, resolving the host name at
// each send. A name that does not resolve drops the report silently; a socket that cannot be
// created is told in the message box "socket create error".
void ReportFailureDatagram(const DeployConfig& deploy, Prompt& prompt, qint32 code,
                           const QString& userId, const QString& text);

}  // namespace nuv
