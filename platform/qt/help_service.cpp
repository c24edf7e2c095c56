#include "platform/qt/help_service.h"

namespace platform {
namespace {

class IgnoredHelp : public HelpService {
public:
    void ShowContext(int) override {}
    void ShowContents() override {}
    void CloseAll() override {}
};

IgnoredHelp ignoredHelp;
HelpService* installedHelp = nullptr;

}  // namespace

HelpService& CurrentHelpService() { return installedHelp ? *installedHelp : ignoredHelp; }

void SetHelpService(HelpService* service) { installedHelp = service; }

}  // namespace platform
