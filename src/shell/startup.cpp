#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/command_handler.h"
#include "app/logging.h"
#include "install/install_state.h"
#include "install/recovery.h"
#include "platform/platform.h"
#include "shell/gtk.logging.h"
#include "shell/shell_builder.h"
#include "updater/updater_facility.h"

namespace korvale::shell {
namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
  std::span<const assets::EmbeddedAsset> page;
  std::optional<AppContext> context;
};

[[noreturn]] void internal_fault(const std::string& what) {
  std::fprintf(stderr, "internal fault: %s\n", what.c_str());
  std::abort();
}

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  auto config = facilities::parse_app_config(facilities::embedded_app_json());
  if (!config)
    internal_fault(config.error().text());
  auto permissions = facilities::PermissionSet::parse(facilities::embedded_capabilities_json());
  if (!permissions)
    internal_fault(permissions.error().text());
  job->context.emplace(
      AppContext{std::move(*config), std::move(*permissions), job->page, assets::icon_assets()});
  return nullptr;
}

// Assembles the context on a thread with a large stack and waits for it.
AppContext build_context_on_large_stack(std::span<const assets::EmbeddedAsset> page) {
  ContextJob job{page, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread{};
  if (error == 0)
    error = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 platform::system_error_text(error).c_str());
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

}  // namespace

void run_launcher(const LaunchSettings& settings) {
  logging::init();
  route_glib_logs_to_logger();
  // Before the page can list or install anything, installs that an earlier run left unfinished
  // are finished or rolled back.
  recover_interrupted_installs();

  ShellBuilder builder;
  for (const char* name : {"opener", "shell", "dialog", "updater", "process"})
    builder.facility(name);
  builder.manage(std::make_shared<InstallState>());
  builder.manage(std::make_shared<updater::UpdaterFacility>(updater::default_updater_settings(),
                                                            builder.events()));
  builder.setup([] { logging::write_start_line(); });

  // These live as long as the process: the event loop below never returns.
  CommandContext commands_context{*builder.state().get<InstallState>(), builder.events(),
                                  default_command_settings()};
  CommandHandler commands(commands_context);
  builder.route([&commands](std::string_view name, const Json& args, Responder& responder) {
    return commands.handle(name, args, responder);
  });
  if (settings.extra_routes) {
    for (CallRoute& route : settings.extra_routes(builder.events()))
      builder.route(std::move(route));
  }

  builder.run(build_context_on_large_stack(settings.page));
}

}  // namespace korvale::shell
