/*
 * Runs a callable and turns whatever it throws into a message box and a false result, so that the
 * exception stops here.
 */
#include "app/guarded_call.h"

#include <exception>

#include "core/message_box.h"
#include "platform/registry.h"

bool GuardedCall(const std::string& caption, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        ShowExceptionMessage(caption, e);
    } catch (const platform::TRegistryError& e) {
        ShowMessageBox(caption, e.Message());
    } catch (...) {
        ShowUnknownError(caption);
    }
    return false;
}
