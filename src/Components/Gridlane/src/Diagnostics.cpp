/*
 * Hands out one shared record of problem places, whose constructor runs reset so it starts with
 * nothing noted.
 */
#include "Diagnostics.h"

DiagnosticRecord::DiagnosticRecord() { reset(); }

DiagnosticRecord* DiagnosticRecord::instance() {
    static DiagnosticRecord* const record = new DiagnosticRecord();
    return record;
}

void DiagnosticRecord::reset() {
    problemPoint = vxLinear::Point(kUnset, kUnset, kUnset);
    endPoint = vxLinear::Point(kUnset, kUnset, kUnset);
    regionPoints.clear();
}
