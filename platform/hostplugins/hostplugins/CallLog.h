#pragma once
// The calls made into the host plug-in stand-ins, one line each ("Reprojector::TransferDetails
// <source ID> <target ID> false 27"), in call order, for the tests to read and clear.

#include <QStringList>

namespace hostplugins {

GL_EXPORT QStringList& CallLog();

}  // namespace hostplugins
