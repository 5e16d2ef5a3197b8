/*
 * Runs the updater's check and installation as tasks and turns their results into JSON for the
 * page. check() answers through its responder alone, while download_and_install() also emits an
 * event for each step the updater reports, then answers. Both capture the facility itself in their
 * tasks, so its members must stay alive until those tasks end.
 */
#include "bridge/updater_facility.h"

#include <memory>

#include "common/warnings.h"

namespace korvale::bridge {

Json update_json(const updater::Release& release, std::string_view current_version,
                 bool installable) {
  Json json = Json::object();
  json["version"] = release.version_text;
  json["currentVersion"] = current_version;
  json["notes"] = release.notes ? Json(*release.notes) : Json(nullptr);
  json["date"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
  json["installable"] = installable;
  return json;
}

Json download_event_json(const updater::DownloadEvent& event) {
  using Kind = updater::DownloadEvent::Kind;
  switch (event.kind) {
    case Kind::kStarted:
      return {{"event", "Started"},
              {"data",
               {{"contentLength",
                 event.content_length ? Json(*event.content_length) : Json(nullptr)}}}};
    case Kind::kProgress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case Kind::kFinished:
      // Leaves the switch for the return below it, so the function has a value on every path.
      break;
  }
  return {{"event", "Finished"}, {"data", nullptr}};
}

UpdaterFacility::UpdaterFacility(updater::UpdaterSettings settings, EventSink& events)
    : updater_(std::move(settings)), events_(events) {}

void UpdaterFacility::check(Responder responder) {
  // std::function needs a copyable callable, so the one-shot responder travels behind a pointer.
  auto pending = std::make_shared<Responder>(std::move(responder));
  tasks_.spawn([this, pending] {
    auto offer = updater_.check();
    // Three outcomes: a failed check answers its error, a successful one without an offer answers
    // null, and one with an offer answers the release.
    if (!offer) {
      pending->respond(std::move(offer).error());
      return;
    }
    pending->respond(offer->has_value() ? update_json(**offer, updater_.settings().current_version,
                                                      updater_.installable())
                                        : Json(nullptr));
  });
}

void UpdaterFacility::download_and_install(Responder responder) {
  auto pending = std::make_shared<Responder>(std::move(responder));
  tasks_.spawn([this, pending] {
    auto installed = updater_.download_and_install([this](const updater::DownloadEvent& event) {
      events_.emit(kDownloadEvent, download_event_json(event));
    });
    if (!installed) {
      // Journalled before the answer, because the next line moves the error out of the result.
      journal("self-update failed: " + installed.error().text());
      pending->respond(std::move(installed).error());
      return;
    }
    journal("self-update installed; the launcher restarts");
    pending->respond(Json(nullptr));
  });
}

}  // namespace korvale::bridge
