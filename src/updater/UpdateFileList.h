#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

// The update_file_list answer: download addresses separated by ",", nothing trimmed. An empty
// piece is a placeholder that counts but fetches nothing, so "a,b," has three entries.
QStringList SplitUpdateFileList(const QString& answer);

// The name a download lands under: the part after the last "/", or the whole entry.
QString UpdateFileName(const QString& entry);

// A name that stays a plain file inside the install folder. "", "." and ".." would name the
// folder itself or its parent.
bool IsSafeUpdateFileName(const QString& name);

}  // namespace nuv
