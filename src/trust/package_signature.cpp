/*
 * Decides whether a package folder is unsigned, broken or signed, and reports on the signer. The
 * check lists the files, sets the signature file aside and follows the proof step by step: the
 * certificate's key covers the signed information, the digests of the signed parts come next, and
 * the Manifest's digests cover the files. The signer, trust and time stamp are looked at only
 * after that. A signature that does not hold gives a broken report, while a cancel or a failure to
 * read the package's files is returned as an error. The report can then be turned into JSON.
 */
#include "trust/package_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/platform.h"
#include "trust/certificate.h"
#include "trust/signature_document.h"
#include "trust/timestamp.h"

namespace korvale {
namespace {

namespace fs = std::filesystem;

// A signature file larger than this is no package's signature.
constexpr std::uintmax_t kMaxSignatureFile = 16 * 1024 * 1024;
// Also how much of a file is hashed between two looks at the cancel flag.
constexpr size_t kReadBlock = 1024 * 1024;
// File references a list may hold beyond the package's files: one that names a file the package
// lacks is reported as such, but thousands are no package's list.
constexpr size_t kExtraFileReferences = 8;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// To be called right after the failure, before another call can change errno. Callers set errno to
// 0 before opening, so a stdio failure that sets no code is reported as EIO.
CommandError errno_failure() {
  return platform::io_error(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

const EVP_MD* message_digest(trust::DigestAlgorithm algorithm) {
  switch (algorithm) {
    case trust::DigestAlgorithm::kSha1:
      return EVP_sha1();
    case trust::DigestAlgorithm::kSha256:
      return EVP_sha256();
    case trust::DigestAlgorithm::kSha384:
      return EVP_sha384();
    case trust::DigestAlgorithm::kSha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

// A null flag means the caller cannot cancel.
bool is_set(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

// The raw digest of the file `path`, read block by block; a cancel ends it between blocks.
Result<std::string> file_digest(const fs::path& path, trust::DigestAlgorithm algorithm,
                                std::vector<char>& block, const std::atomic<bool>* cancel) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(path, "rb"));
  if (!in)
    return errno_failure();
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  EVP_DigestInit_ex(context.get(), message_digest(algorithm), nullptr);
  for (;;) {
    if (is_set(cancel))
      return CommandError::cancelled();
    const size_t count = std::fread(block.data(), 1, block.size(), in.get());
    EVP_DigestUpdate(context.get(), block.data(), count);
    // A short read is either the end or an error, and ferror tells which. A file of 2.5 MiB is
    // read as 1, 1 and 0.5 MiB; one of exactly 1 MiB needs a second read that returns 0. `block`
    // must not be empty, or this test would never hold and the loop would not end.
    if (count < block.size()) {
      if (std::ferror(in.get()))
        return errno_failure();
      break;
    }
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), out, &length);
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Every file below `folder`, by its path inside it with "/" between folders, sorted.
Result<std::set<std::string>> package_files(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // The link itself is looked at, not its target, so a link to a folder is listed as an entry
    // instead of being skipped as a directory.
    const fs::file_status status = walk->symlink_status(error);
    if (error)
      break;
    if (!fs::is_directory(status))
      files.insert(generic_path_text(walk->path().lexically_relative(folder)));
  }
  // A failed increment also moves the iterator to the end, so without this test a half-read folder
  // would pass for a complete one.
  if (error)
    return platform::io_error(error);
  return files;
}

Result<std::string> read_signature_file(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error)
    return platform::io_error(error);
  // A plain message, unlike the I/O errors around it: check_package_signature() turns this kind
  // into a broken report.
  if (size > kMaxSignatureFile)
    return CommandError::message("it is larger than 16 MiB");
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> in(platform::open_file(file, "rb"));
  if (!in)
    return errno_failure();
  std::string text(static_cast<size_t>(size), '\0');
  // A file that shrank since its size was taken gives a short read and fails here, rather than
  // leaving zero bytes at the end of the text.
  if (std::fread(text.data(), 1, text.size(), in.get()) != text.size())
    return errno_failure();
  return text;
}

// Sets only the status and the problem, so anything already learned about the signer stays out of
// a broken report.
SignatureReport broken(std::string problem) {
  SignatureReport report;
  report.status = SignatureStatus::kBroken;
  report.problem = std::move(problem);
  return report;
}

SignatureReport mismatch(std::string_view what) {
  return broken(fmt::format("the package's signature does not match its contents: {}", what));
}

// The first mismatch between the files of `folder` (`files`) and the Manifest's references, in
// the Manifest's order, then the files it does not name; nothing when all match.
// A file's SHA-256 digests come from `written` when it is given.
Result<std::optional<std::string>> first_file_mismatch(const fs::path& folder,
                                                       const std::set<std::string>& files,
                                                       const trust::SignatureDocument& document,
                                                       const WrittenDigests* written,
                                                       const std::atomic<bool>* cancel) {
  // Serves twice: to catch a path listed twice, and at the end to find files the Manifest never
  // named.
  std::set<std::string> named;
  std::vector<char> block(kReadBlock);
  for (const trust::FileReference& reference : document.files) {
    if (is_set(cancel))
      return CommandError::cancelled();
    if (!named.insert(reference.path).second)
      return std::optional<std::string>(fmt::format("{} is listed twice", reference.path));
    if (!files.contains(reference.path))
      return std::optional<std::string>(fmt::format("{} is missing", reference.path));
    // `written` stands in for SHA-256 only; another algorithm means reading the file. at() finds
    // the path because it is in `files`, and the caller keeps `written` only when it names every
    // file there.
    auto actual =
        written != nullptr && reference.algorithm == trust::DigestAlgorithm::kSha256
            ? Result<std::string>(written->at(reference.path))
            : file_digest(folder / utf8_path(reference.path), reference.algorithm, block, cancel);
    if (!actual)
      return std::move(actual).error();
    if (*actual != reference.expected)
      return std::optional<std::string>(fmt::format("{} was changed", reference.path));
  }
  // With a.txt and b.txt in the folder and only a.txt in the Manifest, this reports that b.txt was
  // added.
  for (const std::string& file : files) {
    if (!named.contains(file))
      return std::optional<std::string>(fmt::format("{} was added", file));
  }
  // An empty optional inside a successful Result means that all files match, which keeps it apart
  // from both a mismatch and an error.
  return std::optional<std::string>();
}

// The warnings the certificate's validity calls for, given the time the signature was made
// (the time stamp's) or, without one, now.
void add_validity_warnings(SignatureReport& report) {
  const std::time_t from = report.valid_from.value_or(0);
  // An unreadable end date arrives as 0, so the certificate is treated as expired rather than as
  // valid without end.
  const std::time_t until = report.valid_until.value_or(0);
  if (report.timestamp) {
    // Both ends of the period count as valid. With a period of 1000 to 2000 and a stamp at 1500,
    // no warning is given even when the clock says 3000, since the return below skips the
    // comparison with now.
    if (*report.timestamp < from || *report.timestamp > until)
      report.warnings.push_back(fmt::format(
          "the signer's certificate was not valid when the package was signed ({}): the hosts "
          "may refuse it",
          utc_time_text(*report.timestamp)));
    return;
  }
  const std::time_t now = std::time(nullptr);
  // The first ten characters of the time text are its date.
  if (now > until)
    report.warnings.push_back(
        fmt::format("the signer's certificate expired on {} and the package has no time stamp: "
                    "the hosts may refuse it",
                    utc_time_text(until).substr(0, 10)));
  else if (now < from)
    report.warnings.push_back(
        fmt::format("the signer's certificate is valid only from {}: the hosts may refuse it",
                    utc_time_text(from).substr(0, 10)));
}

// Whether `written` names exactly the files found in the folder, `files`.
bool names_every_file(const WrittenDigests& written, const std::set<std::string>& files) {
  // The sizes are compared first because std::equal takes no end for `files` and would run past
  // it. The pairwise comparison relies on both being in the same order.
  return written.size() == files.size() &&
         std::equal(
             written.begin(), written.end(), files.begin(),
             [](const auto& digest, const std::string& file) { return digest.first == file; });
}

// The signature file among `files`, as the hosts find it: on Windows in any letter case.
std::optional<std::string> signature_file(const std::set<std::string>& files) {
  for (const std::string& file : files) {
    if (platform::compare_file_names(file, kSignaturePath) == 0)
      return file;
  }
  return std::nullopt;
}

}  // namespace

Result<SignatureReport> check_package_signature(const fs::path& folder,
                                                const WrittenDigests* written,
                                                const std::atomic<bool>* cancel) {
  auto files = package_files(folder);
  if (!files)
    return std::move(files).error();
  // Digests for a different set of files say nothing reliable about this folder, so they are
  // dropped and the files are read instead. This must come before the signature file is erased,
  // since `written` has to name that one too.
  if (written != nullptr && !names_every_file(*written, *files))
    written = nullptr;
  const std::optional<std::string> signature_path = signature_file(*files);
  // The signature cannot list itself; left in, it would be reported as an added file.
  if (signature_path)
    files->erase(*signature_path);
  // The status is not set here, so an unsigned package gets the report's default one.
  if (!signature_path) {
    SignatureReport report;
    report.file_count = files->size();
    report.warnings.emplace_back(kUnsignedWarning);
    return report;
  }

  auto text = read_signature_file(folder / utf8_path(*signature_path));
  // Only plain messages, such as the size limit, go on to become a broken report below; other
  // kinds are returned as errors.
  if (!text && text.error().kind() != ErrorKind::kMessage)
    return std::move(text).error();
  // The signature file is already out of the count, so 12 other files allow 20 references.
  const trust::DocumentLimits limits{.max_files = files->size() + kExtraFileReferences};
  auto document = text ? trust::read_signature_document(*text, limits)
                       : Result<trust::SignatureDocument>(std::move(text).error());
  if (!document)
    return broken(
        fmt::format("the package's signature cannot be read: {}", document.error().detail()));
  auto certificates = trust::Certificates::from_der(document->certificates);
  if (!certificates)
    return broken(
        fmt::format("the package's signature cannot be read: {}", certificates.error().detail()));

  // Comes before the digest comparisons: the expected digests mean something only once the key is
  // shown to have signed them.
  if (!certificates->verifies(document->signature_algorithm, document->signed_info,
                              document->signature_value))
    return mismatch("the signature was not made with its certificate's key");
  // Must pass before the files are compared, because the list of files they are checked against is
  // itself one of the signed parts.
  for (const trust::SignedReference& reference : document->signed_references) {
    if (reference.actual != reference.expected)
      return mismatch(reference.is_manifest ? "the list of signed files was changed"
                                            : fmt::format("its part {} was changed", reference.id));
  }
  auto file_mismatch = first_file_mismatch(folder, *files, *document, written, cancel);
  // Two layers: an error here means the comparison could not be finished, while a value inside the
  // optional is a mismatch that was found.
  if (!file_mismatch)
    return std::move(file_mismatch).error();
  if (*file_mismatch)
    return mismatch(**file_mismatch);

  // The contents match from here on. What follows adds facts and warnings, and only a time stamp
  // that fails can still make the result broken.
  SignatureReport report;
  report.status = SignatureStatus::kSigned;
  report.file_count = files->size();
  report.signer = certificates->signer();
  const bool code_signer = certificates->made_for_code_signing();
  // Trust needs both the right purpose and a chain to a system root; the chain is not checked when
  // the purpose is already wrong.
  report.trusted = code_signer && certificates->trusted();
  if (!code_signer)
    report.warnings.emplace_back(
        "the signer's certificate is not made for signing code: the hosts may refuse it");
  report.self_signed = certificates->self_signed();
  const trust::Validity validity = certificates->validity();
  report.valid_from = validity.not_before;
  report.valid_until = validity.not_after;
  // The stamp is checked against the signature value's element, tying it to this signature. A
  // failure there breaks the package, but a stamp from an untrusted authority only adds a warning
  // and leaves `timestamp` unset, so validity is then judged by the current time.
  if (document->timestamp_token) {
    auto stamped =
        trust::read_timestamp(*document->timestamp_token, document->signature_value_element);
    if (!stamped)
      return mismatch(stamped.error().detail());
    if (stamped->trusted)
      report.timestamp = stamped->time;
    else
      report.warnings.emplace_back(
          "the package's time stamp is not from an authority this system trusts, so it does not "
          "count");
  }
  // Has to come last, as it reads the validity period and time stamp set above.
  add_validity_warnings(report);
  return report;
}

std::string_view signature_status_name(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::kSigned:
      return "signed";
    case SignatureStatus::kUnsigned:
      return "unsigned";
    case SignatureStatus::kBroken:
      return "broken";
  }
  // Reached only by a value outside the enum, which must not pass for signed.
  return "broken";
}

std::string utc_time_text(std::time_t time) {
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &time);
#else
  gmtime_r(&time, &parts);
#endif
  // std::tm counts years from 1900 and months from 0, so time 0 becomes 1970-01-01T00:00:00Z.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

Json to_json(const SignatureReport& report) {
  // Missing values are written as null instead of being left out, so the object has the same keys
  // for every status.
  auto time_or_null = [](const std::optional<std::time_t>& time) {
    return time ? Json(utc_time_text(*time)) : Json(nullptr);
  };
  Json out = Json::object();
  out["status"] = signature_status_name(report.status);
  out["signer"] = report.signer ? Json(*report.signer) : Json(nullptr);
  out["trusted"] = report.trusted;
  out["selfSigned"] = report.self_signed;
  out["validFrom"] = time_or_null(report.valid_from);
  out["validUntil"] = time_or_null(report.valid_until);
  out["timestamp"] = time_or_null(report.timestamp);
  out["files"] = report.file_count;
  return out;
}

}  // namespace korvale
