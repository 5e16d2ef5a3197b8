/*
 * Collects facilities, routes, shared state and a setup hook through chained calls, then hands
 * them to a DesktopShell and enters the GTK loop. Events the core emits pass through a small sink
 * that finds the shell by an atomic pointer.
 */
#include "shell/shell_builder.h"

#include <gtk/gtk.h>

#include <atomic>

#include "shell/desktop_shell.h"
#include "shell/gtk.system.h"

namespace korvale::shell {

// Sends the core's events to the page once the shell runs.
class ShellBuilder::PageEvents final : public EventSink {
 public:
  void attach(DesktopShell* shell) { shell_.store(shell); }
  void emit(std::string_view event, const Json& payload) override {
    // The pointer is null until run() attaches the shell; events emitted earlier are dropped.
    if (DesktopShell* shell = shell_.load())
      shell->deliver_event(std::nullopt, event, payload);
  }

 private:
  std::atomic<DesktopShell*> shell_{nullptr};
};

ShellBuilder::ShellBuilder() : events_(std::make_unique<PageEvents>()) {}

// Defined here because the unique_ptr members need the complete PageEvents and DesktopShell types
// to delete them.
ShellBuilder::~ShellBuilder() = default;

ShellBuilder& ShellBuilder::facility(std::string name) {
  facilities_.push_back(std::move(name));
  return *this;
}

ShellBuilder& ShellBuilder::setup(std::function<void()> hook) {
  setup_ = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::route(CallRoute route) {
  routes_.push_back(std::move(route));
  return *this;
}

EventSink& ShellBuilder::events() {
  return *events_;
}

void ShellBuilder::run(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    std::fprintf(stderr, "running the application failed: cannot open display %s\n",
                 display != nullptr ? display : "(DISPLAY is not set)");
    std::exit(1);
  }
  // Both names are read before the context is moved into the shell below.
  g_set_prgname(context.config.identity.identifier.c_str());
  g_set_application_name(context.config.identity.product_name.c_str());
  shell_ =
      std::make_unique<DesktopShell>(std::move(context), facilities_, state_, listeners_, routes_);
  // Attached before start(), so events emitted while the shell starts already reach it.
  events_->attach(shell_.get());
  shell_->start(setup_);
  gtk_main();
  end_process(0);
}

}  // namespace korvale::shell
