// DesktopShell: the running shell: the main window with its web view, the dispatch of page
// calls (routes first, then the facilities behind the permission gate), and the FacilityHost
// that the facility operations use.
// Thread-safety: main thread only, except deliver_event(), which may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facilities/facility_host.h"
#include "facilities/facility_router.h"
#include "runtime/call_route.h"
#include "shell/gtk.window.h"
#include "shell/shell_builder.h"
#include "shell/wkg.webview.h"

namespace korvale::shell {

class DesktopShell final : public facilities::FacilityHost {
 public:
  DesktopShell(AppContext context, std::vector<std::string> facilities,
               facilities::ManagedState& state, facilities::EventListeners& listeners,
               std::vector<CallRoute> routes);

  // Shows the window, starts loading the page and runs `setup` once.
  void start(const std::function<void()>& setup);

  const facilities::AppIdentity& identity() const override { return context_.config.identity; }
  facilities::ManagedState& state() override { return state_; }
  facilities::EventListeners& listeners() override { return listeners_; }
  void deliver_event(std::optional<std::string_view> target, std::string_view event,
                     const Json& payload) override;
  Result<Json> window_query(std::string_view operation) override;
  Result<Json> webview_query(std::string_view operation) override;
  void show_dialog(facilities::DialogRequest request, Responder responder) override;
  Result<void> open_with_system(std::string_view uri) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  Result<void> exit_process(int code) override;
  Result<void> restart_process() override;

 private:
  void dispatch(std::string_view name, const Json& args, bool own_page, Responder responder);
  void open_external(std::string_view url);

  AppContext context_;
  facilities::ManagedState& state_;
  facilities::EventListeners& listeners_;
  std::vector<CallRoute> routes_;
  MainWindow window_;
  facilities::FacilityRouter facilities_;
  std::unique_ptr<PageView> page_;
};

}  // namespace korvale::shell
