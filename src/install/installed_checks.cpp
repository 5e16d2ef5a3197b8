/*
 * Gathers the signature report and the host-fit warnings of one installed folder into a single set
 * of verdicts, and writes such a set into an extension's JSON record.
 */
#include "install/installed_checks.h"

#include "install/host_fit.h"

namespace korvale {

InstalledVerdicts check_installed(const std::filesystem::path& folder,
                                  const std::vector<HostInfo>& hosts) {
  InstalledVerdicts verdicts;
  if (auto report = check_package_signature(folder)) {
    verdicts.signature = report->status;
    verdicts.signer = report->signer;
    verdicts.signer_confirmed = report->trusted;
    verdicts.self_signed = report->self_signed;
    verdicts.warnings = report->warnings;
    // A broken signature still comes with a report; its problem text follows the report's own
    // warnings.
    if (report->status == SignatureStatus::kBroken)
      verdicts.warnings.push_back(report->problem);
  } else {
    // A check that fails outright counts as broken too, while signer and both flags keep their
    // defaults.
    verdicts.signature = SignatureStatus::kBroken;
    verdicts.warnings.push_back(report.error().text());
  }
  for (std::string& warning : host_fit_warnings(folder, hosts))
    verdicts.warnings.push_back(std::move(warning));
  return verdicts;
}

void add_verdicts(Json& record, const InstalledVerdicts& verdicts) {
  record["signature"] = signature_status_name(verdicts.signature);
  record["signer"] = verdicts.signer ? Json(*verdicts.signer) : Json(nullptr);
  record["signerConfirmed"] = verdicts.signer_confirmed;
  record["selfSigned"] = verdicts.self_signed;
  record["warnings"] = verdicts.warnings;
}

}  // namespace korvale
