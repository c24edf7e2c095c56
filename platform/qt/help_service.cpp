#include "platform/qt/help_service.h"

namespace platform {
namespace {

class IgnoredHelp : public HelpService {
public:
    void showContext(int) override {}
    void showContents() override {}
    void closeAll() override {}
};

IgnoredHelp ignoredHelp;
HelpService* installedHelp = nullptr;

}  // namespace

HelpService& currentHelpService() { return installedHelp ? *installedHelp : ignoredHelp; }

void setHelpService(HelpService* service) { installedHelp = service; }

}  // namespace platform
