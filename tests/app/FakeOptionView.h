/*
 * Replaces the options window by tables keyed by control ID, which the logic fills and a test can
 * preset or read, while closing the window goes to the shared trace.
 */
#pragma once

#include "ClientFixture.h"
#include "app/OptionView.h"

namespace nuv::test {

// The options window as its logic drives it: every call recorded, the subscriber's input set
// directly.
class FakeOptionView final : public OptionView {
public:
    explicit FakeOptionView(Trace& trace) : trace_(trace) {}
    void SetText(int id, const QString& text) override { texts[id] = text; }
    // An ID that was never set reads as empty text, not as an error.
    QString Text(int id) const override { return texts.value(id); }
    void SetChecked(int id, bool on) override { checked[id] = on; }
    bool IsChecked(int id) const override { return checked.value(id); }
    void Enable(int id, bool on) override { enabled[id] = on; }
    void Show(int id, bool on) override { shown[id] = on; }
    void AddString(int id, const QString& text) override { items[id] << text; }
    // An index outside the list clears the selection: with two strings, 2 gives -1. Strings must
    // therefore be added before one is selected.
    void SetCurSel(int id, int index) override {
        selection[id] = index >= 0 && index < items[id].size() ? index : -1;
    }
    int GetCurSel(int id) const override { return selection.value(id, -1); }
    QString ItemText(int id, int index) const override { return items.value(id).value(index); }
    void EndDialog(bool confirmed) override {
        trace_ << (confirmed ? "options.end confirmed" : "options.end cancelled");
    }

    QHash<int, QString> texts;
    QHash<int, bool> checked;
    QHash<int, bool> enabled;
    QHash<int, bool> shown;
    QHash<int, QStringList> items;
    QHash<int, int> selection;

private:
    // Held by reference, so the trace must outlive this view.
    Trace& trace_;
};

}  // namespace nuv::test
