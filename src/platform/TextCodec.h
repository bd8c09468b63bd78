#pragma once

#include <QByteArray>
#include <QString>

// Text is UTF-16 (QString) inside the programs. The settings file, the log, the session
// protocol's texts and console pipes use the Korean ANSI code page 949; web bodies use UTF-8.
namespace nuv {

// Code page 949 bytes to text; bytes that are not valid code page 949 become U+FFFD.
QString AnsiToWide(const QByteArray& ansi);
// Text to code page 949; characters the code page cannot represent become "?".
QByteArray WideToAnsi(const QString& text);

QString Utf8ToWide(const QByteArray& utf8);
QByteArray WideToUtf8(const QString& text);

}  // namespace nuv
