#include "platform/qt/help_service.h"

namespace platform {
namespace {

class TIgnoredHelp : public THelpService {
public:
    void ShowContext(int) override {}
    void ShowContents() override {}
    void CloseAll() override {}
};

TIgnoredHelp ignoredHelp;
THelpService* installedHelp = nullptr;

} // namespace

THelpService& CurrentHelpService() {
    return installedHelp ? *installedHelp : ignoredHelp;
}

void SetHelpService(THelpService* service) {
    installedHelp = service;
}

} // namespace platform
