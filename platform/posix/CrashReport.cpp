#include "platform/CrashReport.h"

namespace mp::platform {

// The plug-in's crash reports are a Windows matter: outside it a fault ends the process with the
// system's own report.
bool armCrashReports(const std::filesystem::path&, const void*, const char*, CrashDescriber) { return false; }

}  // namespace mp::platform
