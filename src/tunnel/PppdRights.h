#pragma once

#include <QString>

#include "tunnel/RasMissingRight.h"

namespace nuv {

struct PppdPrograms;

// Whether the file at `path` (a link is followed) carries `capability` in its permitted set
// with the effective flag, as "setcap cap_...+ep" gives it: a program that does not know
// about capabilities uses them only then.
bool FileCarriesCapability(const QString& path, int capability);

// What a dial lacks before it starts, for a caller without root; Kind::None when it may start.
// A program that is not installed at all is no missing right: its start fails as for root.
RasMissingRight CheckPptpRights(const PppdPrograms& programs);
RasMissingRight CheckL2tpRights(const PppdPrograms& programs, bool usesIpsec);

// The right that a line of pppd's or pptp's output says is missing, if any.
RasMissingRight MissingRightInLine(const QString& line, const PppdPrograms& programs);

}  // namespace nuv
