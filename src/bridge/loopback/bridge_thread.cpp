#include "bridge/loopback/bridge_thread.h"

#include <chrono>

namespace korvale::bridge {
namespace {

// How long the bridge gets to finish the calls it is answering once the window has closed.
constexpr auto kStopGrace = std::chrono::seconds(5);

}  // namespace

BridgeThread::BridgeThread(LoopbackServer& server)
    : server_(server), done_(ended_->get_future()), thread_([&server, ended = ended_] {
        server.run();
        ended->set_value();
      }) {}

void BridgeThread::stop() {
  if (!thread_.joinable())
    return;
  server_.stop();
  if (done_.wait_for(kStopGrace) == std::future_status::ready) {
    thread_.join();
  } else {
    thread_.detach();  // the process ends without it
  }
}

}  // namespace korvale::bridge
