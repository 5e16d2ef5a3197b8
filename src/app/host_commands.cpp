/*
 * Lists the detected host applications as JSON and launches the one that the page names in the
 * required "host" argument.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "hosts/host_detection.h"
#include "hosts/host_launch.h"

namespace korvale {

Result<Json> detect_adobe_hosts_command(const Json&, CommandContext&) {
  // Created as an array so that finding no hosts answers [] and not null.
  Json hosts = Json::array();
  for (const HostInfo& info : detect_adobe_hosts())
    hosts.push_back(to_json(info));
  return hosts;
}

Result<Json> launch_host_app_command(const Json& args, CommandContext&) {
  auto host = ArgReader("launch_host_app", args).required<HostApp>("host");
  if (!host)
    return std::move(host).error();
  if (auto launched = launch_host_app(*host); !launched)
    return std::move(launched).error();
  return Json(nullptr);
}

}  // namespace korvale
