/*
 * Assembles the core behind a page in two stages. create() does the steps that can fail,
 * recovering installs and parsing the two embedded documents, and returns their error before any
 * PageCore exists. The private constructor then only wires up parts that are already valid, ending
 * with the router that passes calls to the command handler and the facilities.
 */
#include "bridge/page_core.h"

#include "install/recovery.h"

namespace korvale::bridge {
namespace {

// The facilities registered besides the built-in ones.
std::vector<std::string> registered_facilities() {
  return {"opener", "shell", "dialog", "updater", "process"};
}

}  // namespace

Result<std::unique_ptr<PageCore>> PageCore::create(CoreSettings settings,
                                                   EventSink& transport_events, Desktop& desktop) {
  // Before the page can list or install anything, installs that an earlier run left unfinished
  // are finished or rolled back.
  recover_interrupted_installs();
  auto config = parse_app_config(embedded_app_json());
  if (!config)
    return std::move(config).error();
  auto permissions = PermissionSet::parse(embedded_capabilities_json());
  if (!permissions)
    return std::move(permissions).error();
  return std::unique_ptr<PageCore>(new PageCore(std::move(*config), std::move(*permissions),
                                                std::move(settings), transport_events, desktop));
}

// Members are built in the header's declaration order, not the order written here: page_ reads
// config_, and later members take page_, command_context_ and updater_, so moving a declaration
// can hand out an unbuilt object.
PageCore::PageCore(AppConfig config, PermissionSet permissions, CoreSettings settings,
                   EventSink& transport_events, Desktop& desktop)
    : config_(std::move(config)),
      permissions_(std::move(permissions)),
      page_(config_.identity, config_.window.label, transport_events),
      command_context_{install_state_, page_, std::move(settings.commands)},
      commands_(command_context_),
      updater_(std::move(settings.updater), page_),
      facilities_(permissions_, FacilityDeps{page_, desktop, updater_}, registered_facilities()),
      router_({[this](std::string_view name, const Json& args, Responder& responder) {
                // Capturing this is sound because PageCore can be neither copied nor moved.
                return commands_.handle(name, args, responder);
              }},
              facilities_) {}

PageCore::~PageCore() = default;

}  // namespace korvale::bridge
