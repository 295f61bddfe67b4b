// The rows of a parameter set the device does not hold after a read of it (the reader's result(),
// each row compared by its own rule, ParameterSetReader::holds), as
// "object<TAB>caption<TAB>set<TAB>device"; a row the device did not answer differs.
#pragma once

#include "parameterset.h"

#include <QJsonObject>
#include <QStringList>

namespace bms {

QStringList rowsDifferingFrom(const ParameterSet& set, const ParameterSetReader& read);

} // namespace bms
