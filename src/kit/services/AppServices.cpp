/*
 * Holds a process-wide flag: configure sets it and records the call in the shared service log, and
 * isConfigured reads it.
 */
#include "kit/services/AppServices.h"

#include "kit/services/ServiceLog.h"

namespace kit {

namespace {
bool g_appServices = false;
}  // namespace

void AppServices::configure() {
    g_appServices = true;
    ServiceLog::shared().record("appServices.configure");
}

bool AppServices::isConfigured() {
    return g_appServices;
}

}  // namespace kit
