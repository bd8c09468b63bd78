#pragma once

#include <QString>

namespace nuv::tunneld {

// Runs nft for the guard's table: a whole script in one transaction, then the table read back,
// so a table the kernel did not take is a failure and not a guard that only seems to hold.
class LeakGuardLoader {
public:
    explicit LeakGuardLoader(QString nftProgram);

    bool Load(const QString& script, QString* why);
    // Removes the table; no table is no error.
    bool Remove(QString* why);
    bool IsLoaded() const;

    static constexpr int kNftWaitMs = 5000;

private:
    QString nft_;
};

}  // namespace nuv::tunneld
