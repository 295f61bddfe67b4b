// The rows of a parameter set the device does not hold after a read (ParameterSetReader::result()),
// as "object<TAB>caption<TAB>set<TAB>device"; a row the device did not answer differs.
#pragma once

#include "parameterset.h"

#include <QJsonObject>
#include <QStringList>

namespace bms {

QStringList rowsDifferingFrom(const ParameterSet& set, const QJsonObject& deviceRead);

} // namespace bms
