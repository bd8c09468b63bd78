#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

// Finds installed programs by name, the way a shell finds a command.
class ProgramFinder {
public:
    virtual ~ProgramFinder() = default;
    // The full path of the executable file `name`; empty when none is installed.
    virtual QString Find(const QString& name) const = 0;
};

// Searches the folders of PATH, or the given folders.
class PathProgramFinder final : public ProgramFinder {
public:
    PathProgramFinder() = default;
    explicit PathProgramFinder(QStringList folders) : folders_(std::move(folders)) {}
    QString Find(const QString& name) const override;

private:
    QStringList folders_;  // empty: the folders of PATH
};

}  // namespace nuv
