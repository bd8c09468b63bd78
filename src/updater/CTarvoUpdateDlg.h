#pragma once

#include <QDialog>
#include <QHash>
#include <functional>

#include "updater/UpdateView.h"

class QLabel;
class QProgressBar;

namespace nuv {

class Prompt;

// NuvUpdate's progress window: the overall bar 1000 with its count 1003, the file bar 1004
// with its byte text 1001, and the outcome 1002. It only shows what the update logic reports;
// those calls may come from any thread and are carried out, in order, on the window's own.
class CTarvoUpdateDlg final : public QDialog, public UpdateView {
    Q_OBJECT

public:
    // `updating` tells whether a run is under way; the window refuses to close meanwhile.
    CTarvoUpdateDlg(Prompt& prompt, std::function<bool()> updating, QWidget* parent = nullptr);

    void SetText(int id, const QString& text) override;
    void SetPosition(int id, int position) override;

    // The close box, Escape and the update thread's final close request all come here.
    void OnCancel();

    QString Text(int id) const;
    int Position(int id) const;

protected:
    void reject() override { OnCancel(); }

private:
    Prompt& prompt_;
    std::function<bool()> updating_;
    QHash<int, QLabel*> texts_;
    QHash<int, QProgressBar*> bars_;
};

}  // namespace nuv
