#pragma once

#include <QHash>

#include "app/ClientView.h"

namespace nuv {

// Hot keys where no key grab is available: every registration fails.
class UnavailableHotKeys final : public HotKeyService {
public:
    int AddAtom(const QString& name) override {
        // Identifiers start where Windows' string atoms do, so they never collide with 0.
        auto it = atoms_.find(name);
        if (it == atoms_.end()) it = atoms_.insert(name, 0xC000 + static_cast<int>(atoms_.size()));
        return *it;
    }
    bool Register(int, int) override { return false; }
    void Unregister(int) override {}

private:
    QHash<QString, int> atoms_;
};

}  // namespace nuv
