/*
 * Holds the one shared call log, created on first use.
 */
#include "hostplugins/CallLog.h"

namespace hostplugins {

QStringList& CallLog() {
    static QStringList log;
    return log;
}

}  // namespace hostplugins
