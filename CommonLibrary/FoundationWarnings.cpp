/*
 * Forwards warnings and the installing and removing of a sink to plat::diag, where the context
 * pointer identifies the sink to remove.
 */
#include "CommonLibrary/FoundationWarnings.h"

#include "platform/diag/diagnostics.h"

void ReportFoundationWarning(const std::string& text) { plat::diag::Report("WARNING: " + text); }

bool InstallFoundationWarningSink(FoundationWarningSink sink, void* context) {
    return plat::diag::InstallSink(sink, context);
}

void RemoveFoundationWarningSink(void* context) { plat::diag::RemoveSink(context); }
