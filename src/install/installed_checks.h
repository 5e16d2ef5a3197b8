// What an installed extension is found to be each time the extensions are listed: whether a host
// of this computer fits it and what its package's signature says, read from its folder afresh,
// so that the warnings an install gave stay on its card while they hold.
// Thread-safety: stateless; checks of different folders may run at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "hosts/host_detection.h"
#include "trust/package_signature.h"

namespace korvale {

struct InstalledVerdicts {
  SignatureStatus signature = SignatureStatus::kUnsigned;
  // The signing certificate's subject, when the package is signed.
  std::optional<std::string> signer{};
  // Whether an authority this computer trusts confirms that name for signing code, and whether
  // the signer vouched for itself (a name anyone could have chosen).
  bool signer_confirmed = false;
  bool self_signed = false;
  // Plain sentences, each in full: the signature's warnings (or the mismatch of a broken one),
  // then the host fit's (host_fit_warnings()).
  std::vector<std::string> warnings{};
};

// The verdicts for the extension installed in `folder`, against the detected `hosts`. A folder
// whose files cannot be read is reported with that as its one warning; this never fails.
InstalledVerdicts check_installed(const std::filesystem::path& folder,
                                  const std::vector<HostInfo>& hosts);

// Adds "signature" ("signed", "unsigned" or "broken"), "signer" (text or null),
// "signerConfirmed" and "selfSigned" (booleans) and "warnings" (an array of texts) to an
// installed extension's record.
void add_verdicts(Json& record, const InstalledVerdicts& verdicts);

}  // namespace korvale
