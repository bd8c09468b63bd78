/*
 * Stands in for the three outside parties of an update run: the web that names the files, the
 * downloader that brings them and the window that shows progress. Tests script the first two
 * through public fields and read back what was asked and shown, in order. Nothing here is locked,
 * so a run and the test reading its results should share one thread.
 */
#pragma once

#include <QFile>
#include <QHash>
#include <QStringList>
#include <functional>

#include "support/TestSupport.h"
#include "updater/UpdateView.h"
#include "webapi/FileDownloader.h"
#include "webapi/FormPoster.h"

namespace nuv::test {

class ScriptedWeb final : public FormPoster {
public:
    QString HttpFormPost(const QString& path, const QString& body) override {
        requests << path + u' ' + body;
        return answer;
    }
    // These two variants answer with nothing and leave no trace in `requests`.
    QString HttpFormPostDirect(const QString&, const QString&) override { return {}; }
    QString HttpFormPostPlain(const QString&, const QString&) override { return {}; }

    QString answer;
    QStringList requests;
};

// Serves files by address. An address it does not know fails, after writing a partial file
// as an interrupted transfer might.
class FakeDownloader final : public FileDownloader {
public:
    bool Download(const QString& url, const QString& target, const Progress& progress) override {
        // Noted before the lookup, so failed addresses are listed too, and the hook may still
        // change `files` for this very request.
        requested << url;
        if (onDownload) onDownload(url);
        if (!files.contains(url)) {
            WriteBytes(target, "partial");
            return false;
        }
        const QByteArray body = files.value(url);
        // A total of 0 stands for a size the server did not tell.
        const quint64 total = unknownSize.contains(url) ? 0 : quint64(body.size());
        // The half is rounded down: a body of 7 bytes reports 3 first, then 7.
        progress(quint64(body.size() / 2), total);
        WriteBytes(target, body);
        progress(quint64(body.size()), total);
        return true;
    }

    QHash<QString, QByteArray> files;
    QStringList unknownSize;
    QStringList requested;
    std::function<void(const QString& url)> onDownload;
};

// Records the calls in order ("text 1002 ..." / "pos 1000 66") and the last value of each.
class RecordingUpdateView final : public UpdateView {
public:
    void SetText(int id, const QString& text) override {
        calls << QStringLiteral("text %1 %2").arg(id).arg(text);
        texts[id] = text;
    }
    void SetPosition(int id, int position) override {
        calls << QStringLiteral("pos %1 %2").arg(id).arg(position);
        positions[id] = position;
    }

    QStringList calls;
    QHash<int, QString> texts;
    QHash<int, int> positions;
};

}  // namespace nuv::test
