#include "trust/timestamp.h"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <memory>
#include <string>

#include "trust/asn1_time.h"

namespace korvale::trust {
namespace {

struct Pkcs7Free {
  void operator()(PKCS7* token) const { PKCS7_free(token); }
};
struct InfoFree {
  void operator()(TS_TST_INFO* info) const { TS_TST_INFO_free(info); }
};

}  // namespace

Result<std::time_t> timestamp_time(std::string_view token, std::string_view stamped) {
  const auto* start = reinterpret_cast<const unsigned char*>(token.data());
  std::unique_ptr<PKCS7, Pkcs7Free> signed_data(
      d2i_PKCS7(nullptr, &start, static_cast<long>(token.size())));
  if (!signed_data || !PKCS7_type_is_signed(signed_data.get()))
    return CommandError::message("its time stamp cannot be read");
  // The token's signature over its content, with the authority's certificate it carries; whose
  // certificate that is does not change the time the signer claims.
  if (PKCS7_verify(signed_data.get(), nullptr, nullptr, nullptr, nullptr, PKCS7_NOVERIFY) != 1)
    return CommandError::message("its time stamp's signature does not verify");
  std::unique_ptr<TS_TST_INFO, InfoFree> info(PKCS7_to_TS_TST_INFO(signed_data.get()));
  if (!info)
    return CommandError::message("its time stamp cannot be read");
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
  const ASN1_OCTET_STRING* expected = TS_MSG_IMPRINT_get_msg(imprint);
  const EVP_MD* digest = EVP_get_digestbyobj(algorithm->algorithm);
  if (digest == nullptr)
    return CommandError::message("its time stamp uses a digest this launcher cannot check");
  unsigned char actual[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(stamped.data(), stamped.size(), actual, &length, digest, nullptr);
  if (static_cast<int>(length) != ASN1_STRING_length(expected) ||
      std::string_view(reinterpret_cast<const char*>(actual), length) !=
          std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(expected)), length))
    return CommandError::message("its time stamp is for another signature");
  return asn1_seconds(TS_TST_INFO_get_time(info.get()));
}

}  // namespace korvale::trust
