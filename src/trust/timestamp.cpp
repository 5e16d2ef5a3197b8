/*
 * Opens a time stamp token and ties it to the bytes it is meant to cover. read_timestamp verifies
 * the token's own signature, compares its imprint with a fresh digest of `stamped`, and then takes
 * the time, at which authority_trusted judges the signer's chain. A token that fails a check is an
 * error, while an authority that is not trusted still gives a result, with `trusted` false.
 */
#include "trust/timestamp.h"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "trust/asn1_time.h"
#include "trust/certificate.h"

namespace korvale::trust {
namespace {

struct Pkcs7Free {
  void operator()(PKCS7* token) const { PKCS7_free(token); }
};
struct InfoFree {
  void operator()(TS_TST_INFO* info) const { TS_TST_INFO_free(info); }
};

// Frees the list alone: the certificates in it still belong to the PKCS7 object, which releases
// them itself.
struct SignersFree {
  void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};

// Whether the certificate that signed the token reaches a trusted root, through the certificates
// the token carries, as a time-stamping authority's valid at `time`.
bool authority_trusted(PKCS7* signed_data, std::time_t time) {
  std::unique_ptr<STACK_OF(X509), SignersFree> signers(PKCS7_get0_signers(signed_data, nullptr, 0));
  // Exactly one signer is asked for, since only the first is judged below.
  if (!signers || sk_X509_num(signers.get()) != 1)
    return false;
  STACK_OF(X509)* carried = signed_data->d.sign->cert;
  return reaches_trusted_root(sk_X509_value(signers.get(), 0), carried,
                              {.purpose = X509_PURPOSE_TIMESTAMP_SIGN, .at = time});
}

}  // namespace

Result<TimeStamp> read_timestamp(std::string_view token, std::string_view stamped) {
  // d2i_PKCS7 moves the pointer it is given, so it gets a separate one.
  const auto* start = reinterpret_cast<const unsigned char*>(token.data());
  std::unique_ptr<PKCS7, Pkcs7Free> signed_data(
      d2i_PKCS7(nullptr, &start, static_cast<long>(token.size())));
  if (!signed_data || !PKCS7_type_is_signed(signed_data.get()))
    return CommandError::message("its time stamp cannot be read");
  // The token's signature over its content, with the authority's certificate it carries; whether
  // that authority is one to believe is asked below, once the time is known.
  if (PKCS7_verify(signed_data.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) != 1)
    return CommandError::message("its time stamp's signature does not verify");
  std::unique_ptr<TS_TST_INFO, InfoFree> info(PKCS7_to_TS_TST_INFO(signed_data.get()));
  if (!info)
    return CommandError::message("its time stamp cannot be read");
  // The imprint, its algorithm and its digest are borrowed from `info` and must not be freed or
  // outlive it.
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const ASN1_OCTET_STRING* expected = TS_MSG_IMPRINT_get_msg(imprint);
  const EVP_MD* digest = EVP_get_digestbyobj(algorithm->algorithm);
  if (digest == nullptr)
    return CommandError::message("its time stamp uses a digest this launcher cannot check");
  unsigned char actual[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(stamped.data(), stamped.size(), actual, &length, digest, nullptr);
  // The lengths are compared first because the second view is built with `length`; a shorter
  // imprint would otherwise be read past its end.
  if (static_cast<int>(length) != ASN1_STRING_length(expected) ||
      std::string_view(reinterpret_cast<const char*>(actual), length) !=
          std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(expected)), length))
    return CommandError::message("its time stamp is for another signature");
  TimeStamp stamp{.time = asn1_seconds(TS_TST_INFO_get_time(info.get()))};
  stamp.trusted = authority_trusted(signed_data.get(), stamp.time);
  return stamp;
}

}  // namespace korvale::trust
