#include "shell/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/logging.h"
#include "bridge/page_core.h"
#include "bridge/startup_trace.h"
#include "platform/platform.h"
#include "shell/gtk.desktop.h"
#include "shell/gtk.logging.h"
#include "shell/gtk.system.h"
#include "shell/launcher_window.h"
#include "shell/wkg.page_events.h"

namespace korvale::shell {
namespace {

constexpr size_t kCoreStackSize = 8 * 1024 * 1024;

struct CoreJob {
  EventSink& events;
  bridge::Desktop& desktop;
  std::unique_ptr<bridge::PageCore> core;
};

void* build_core(void* data) {
  auto* job = static_cast<CoreJob*>(data);
  auto core = bridge::PageCore::create({}, job->events, job->desktop);
  if (!core) {
    std::fprintf(stderr, "internal fault: %s\n", core.error().text().c_str());
    std::abort();
  }
  job->core = std::move(*core);
  return nullptr;
}

// Assembles the core on a thread with a large stack and waits for it.
std::unique_ptr<bridge::PageCore> build_core_on_large_stack(EventSink& events,
                                                            bridge::Desktop& desktop) {
  CoreJob job{events, desktop, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kCoreStackSize);
  pthread_t thread{};
  if (error == 0)
    error = pthread_create(&thread, &attributes, &build_core, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 platform::system_error_text(error).c_str());
    std::exit(1);
  }
  pthread_join(thread, nullptr);
  return std::move(job.core);
}

// The window's class (both parts of WM_CLASS) and, on Wayland, its application id: the name of
// the desktop entry, whose StartupWMClass says the same, so that a dock groups the window with
// the launcher's entry whatever the program file is called.
constexpr const char* kWindowClass = "korvale-launcher";

// GTK, or the process ends with "running the application failed: <reason>".
void init_gtk(const bridge::AppIdentity& identity) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "running the application failed: cannot open display %s\n",
                 display != nullptr ? display : "(DISPLAY is not set)");
    std::exit(1);
  }
  // After GTK's start, which sets the class from the program file's name.
  g_set_prgname(kWindowClass);
  gdk_set_program_class(kWindowClass);
  g_set_application_name(identity.product_name.c_str());
}

}  // namespace

void run_launcher(const LaunchSettings& settings) {
  startup_trace::mark("main entered");
  logging::init();
  route_glib_logs_to_logger();

  // These live as long as the process: the event loop below never returns.
  static PageEvents events;
  static GtkDesktop desktop;
  static std::unique_ptr<bridge::PageCore> core = build_core_on_large_stack(events, desktop);
  if (settings.extra_routes) {
    for (CallRoute& route : settings.extra_routes(core->page_events()))
      core->add_route(std::move(route));
  }
  startup_trace::mark("core ready");

  init_gtk(core->config().identity);
  startup_trace::mark("GTK ready");
  static LauncherWindow window(*core, settings.page, desktop, events);
  startup_trace::mark("web view created");
  window.show();
  logging::write_start_line();
  gtk_main();
  end_process(0);
}

}  // namespace korvale::shell
